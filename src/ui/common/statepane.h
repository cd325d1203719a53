#pragma once

// The one skeleton of a screen with asynchronous data: which of spinner, failure and content a
// holder's state shows, a pane that shows it, and a view that follows one holder with it.

#include <QPointer>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <optional>

#include "reactive/reactive.h"
#include "ui/common/screentext.h"

class QStackedLayout;

namespace ov {

enum class Shown { spinner, failure, value };

// What stays shown while a holder with a result loads again: the spinner; the value if there is
// one, else the spinner; the last result as if settled; the value if there is one, else the
// last result.
enum class WhileLoading { spinner, value, result, valueFirst };

// What a screen shows of a holder's state. Before the first result it is always the spinner.
struct ShowRule {
    // A failure settled beside a kept value is shown instead of the value.
    bool failureOverValue = true;
    // While fetched again after an invalidation, and after a change of something it watches.
    WhileLoading onRefresh = WhileLoading::result;
    WhileLoading onReload = WhileLoading::spinner;
};

// The journal's rule: an invalidation keeps the last result (failure or value) shown until the
// new one arrives; a change of what it watches shows the spinner.
inline constexpr ShowRule kShowLastResult{};
// The limits' rule: as the journal's, but an invalidation after a failed refresh shows the
// value kept until the new result arrives.
inline constexpr ShowRule kShowValueWhileRefreshing{true, WhileLoading::valueFirst,
                                                    WhileLoading::spinner};
// The lists' rule: a value, once there, stays through every reload and failed refresh; a
// failure shows only while there is nothing to show instead.
inline constexpr ShowRule kKeepValue{false, WhileLoading::value, WhileLoading::value};
// As the lists' rule, but a failure stays shown while it is retried.
inline constexpr ShowRule kKeepResult{false, WhileLoading::result, WhileLoading::result};
// A failure shows over the value; loading again keeps the value shown.
inline constexpr ShowRule kFailureOverValue{true, WhileLoading::value, WhileLoading::value};

template <typename T>
Shown shownOf(const Async<T>& state, ShowRule rule = kShowLastResult) {
    auto settled = [&] {
        if (state.hasError() && (rule.failureOverValue || !state.hasValue())) return Shown::failure;
        return state.hasValue() ? Shown::value : Shown::spinner;
    };
    if (!state.isLoading()) return settled();
    const WhileLoading kept = state.isRefreshing()  ? rule.onRefresh
                              : state.isReloading() ? rule.onReload
                                                    : WhileLoading::spinner;
    if (kept == WhileLoading::valueFirst && state.hasValue()) return Shown::value;
    if (kept == WhileLoading::result || kept == WhileLoading::valueFirst) return settled();
    if (kept == WhileLoading::value && state.hasValue()) return Shown::value;
    return Shown::spinner;
}

// A pane holding one of: a centred spinner, an error with "Try again", or content. The spinner
// and the failure are named `<name>Spinner` and `<name>Error`.
class StatePane : public QWidget {
public:
    explicit StatePane(const QString& name, QWidget* parent = nullptr, int spinnerSize = 24,
                       qreal spinnerStroke = 2);
    void showSpinner();
    void showFailure(const QString& text, std::function<void()> retry);
    // Takes ownership; replaces what was shown. `as` is what the content stands for: a screen's
    // own failure form.
    void showContent(QWidget* content, Shown as = Shown::value);
    // Shows a page the pane keeps (owned from the first time): hidden, not deleted, when
    // something else is shown. `as` is what the page stands for: a screen's own spinner or
    // failure form.
    void showKept(QWidget* page, Shown as = Shown::value);
    // Takes a page to keep before it is first shown; the pane is as large as its largest page.
    void keep(QWidget* page);
    QWidget* current() const { return m_current; }
    bool spinnerShown() const { return m_shown == Shown::spinner; }
    // The failure's text while the pane's own failure is shown, empty otherwise.
    QString failureShown() const;

private:
    void replace(QWidget* next, bool kept);
    QStackedLayout* m_stack;
    QString m_name;
    int m_size;
    qreal m_stroke;
    QPointer<QWidget> m_current;
    bool m_currentKept = false;
    std::optional<Shown> m_shown;
};

// A view of one asynchronous holder by a rule: a spinner, the failure with a retry, or content
// built from the value (built again only when the value changes).
template <typename T>
class AsyncView : public QWidget {
public:
    AsyncView(Scope& scope, const QString& name, ShowRule rule = kShowLastResult,
              qreal spinnerStroke = 2)
        : QWidget(nullptr)
        , m_scope(scope)
        , m_pane(new StatePane(name, this, 24, spinnerStroke))
        , m_rule(rule) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(m_pane);
    }
    StatePane* pane() const { return m_pane; }

protected:
    virtual QWidget* content(const T& value) = 0;
    virtual void retry() = 0;

    // Shows the holder from now on, in place of the one before.
    template <typename P>
    void follow(const P& holder) {
        m_sub = m_scope.listen(holder, [this](const Async<T>& state) { show(state); });
        show(m_scope.read(holder));
    }
    void show(const Async<T>& state) {
        const Shown shown = shownOf(state, m_rule);
        if (shown == Shown::spinner) {
            if (m_showing != Shown::spinner) m_pane->showSpinner();
        } else if (shown == Shown::failure) {
            m_pane->showFailure(errorText(state.error()), [this] { retry(); });
        } else if (m_showing != Shown::value || !(state.value() == m_value)) {
            m_value = state.value();
            m_pane->showContent(content(m_value));
        }
        m_showing = shown;
    }
    // The value last shown, while the content shows one.
    const T* shownValue() const { return m_showing == Shown::value ? &m_value : nullptr; }

    Scope& m_scope;

private:
    StatePane* m_pane;
    ShowRule m_rule;
    Subscription m_sub;
    std::optional<Shown> m_showing;
    T m_value{};
};

}  // namespace ov
