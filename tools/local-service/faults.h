#pragma once

#include "errors.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace ov::ls {

// Switches that make the service misbehave on purpose, for tests of the terminal.
//
// A rule is written KIND:[METHOD@]PATH:RATE[:VALUE], for example
//   fail:POST@/api/t/v1/orders:0.5:503   half the order posts answer 503
//   drop:/api/t/v1/quotes:1              the connection is cut, the request not handled
//   drop-after:/api/t/v1/orders:1        handled, then the connection is cut
//   stall:/api/t/v1/me:1                 handled, never answered
//   unauthorized:*:0.2                   one call in five answers 401
//   malformed:/api/t/v1/quotes:1         the reply is cut JSON
//   hang-up:POST@/api/t/v1/positions:1   answered as if the connection stayed, then closed
//   delay:/api/t/v1/candles:1:1500       1.5 s more on bar requests
// PATH is a prefix of the request path ("*" or empty: every path); RATE is 0 to 1.
struct FaultRule {
    enum class Kind { Delay, Fail, Drop, DropAfter, Stall, Unauthorized, Malformed, HangUp };
    Kind kind = Kind::Fail;
    std::string method;  // empty: any
    std::string path;    // prefix; empty: any
    double rate = 1;
    int status = 503;
    int delayMs = 0;
    int times = -1;  // how many more times it may fire; -1: no limit

    bool matches(const std::string& method, const std::string& path) const;
    Json toJson() const;
    static FaultRule fromJson(const Json& value);  // throws ServiceError
    static std::optional<FaultRule> parse(const QString& text, QString* error);
};

class Faults {
public:
    explicit Faults(quint64 seed);

    int latencyMs = 0;
    std::vector<FaultRule> rules;

    // What happens to one request: added delay and the fault that fired, if any.
    struct Decision {
        int delayMs = 0;
        std::optional<FaultRule> fault;
    };
    Decision decide(const std::string& method, const std::string& path);

    Json toJson() const;

private:
    std::mt19937_64 m_rng;
};

const char* faultKindName(FaultRule::Kind kind);

}  // namespace ov::ls
