#pragma once

#include <QCoro/QCoroTask>

#include <exception>

namespace ov {

// A request's failure, or none when it succeeded.
struct Outcome {
    std::exception_ptr failure;
};

// Awaits a request and gives its outcome instead of throwing.
inline QCoro::Task<Outcome> attempt(QCoro::Task<> request) {
    Outcome outcome;
    try {
        co_await std::move(request);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

}  // namespace ov
