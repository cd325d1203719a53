#pragma once

#include <exception>
#include <optional>
#include <utility>

namespace ov {

// The state of an asynchronous holder: loading, a value or a failure. A state that loads again
// or fails keeps the value (and a reload keeps the failure) it had, so a screen can go on
// showing the last result; isRefreshing/isReloading tell an invalidation from a change of
// something the holder watches.
template <typename T>
class Async {
public:
    Async() = default;  // loading, nothing before it

    static Async data(T value) {
        Async a;
        a.m_value.emplace(std::move(value));
        a.m_loading = false;
        return a;
    }
    static Async failure(std::exception_ptr error) {
        Async a;
        a.m_error = std::move(error);
        a.m_loading = false;
        return a;
    }

    bool isLoading() const { return m_loading; }
    bool hasValue() const { return m_value.has_value(); }
    bool hasError() const { return m_error != nullptr; }
    // Throws std::bad_optional_access without a value.
    const T& value() const { return m_value.value(); }
    const std::exception_ptr& error() const { return m_error; }

    // Loading again because the holder was invalidated, with an earlier result kept.
    bool isRefreshing() const { return m_loading && !m_reload && hasResult(); }
    // Loading again because something it watches changed, with an earlier result kept.
    bool isReloading() const { return m_loading && m_reload && hasResult(); }

    // This state loading again, keeping its value and failure.
    Async loadingAgain(bool reload) const {
        Async a = *this;
        a.m_loading = true;
        a.m_reload = reload;
        return a;
    }
    // This state failed with error, keeping its value.
    Async failedWith(std::exception_ptr error) const {
        Async a = *this;
        a.m_error = std::move(error);
        a.m_loading = false;
        a.m_reload = false;
        return a;
    }

private:
    bool hasResult() const { return hasValue() || hasError(); }

    std::optional<T> m_value;
    std::exception_ptr m_error;
    bool m_loading = true;
    bool m_reload = false;
};

// The value of an asynchronous state when it has one (also while it loads again or after a
// failure that kept it), otherwise nothing.
template <typename T>
std::optional<T> vo(const Async<T>& state) {
    if (!state.hasValue()) return std::nullopt;
    return state.value();
}

template <typename>
inline constexpr bool isAsync = false;
template <typename T>
inline constexpr bool isAsync<Async<T>> = true;

}  // namespace ov
