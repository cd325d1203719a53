/*
 * Reads fault rules from JSON or from colon-separated text, writes them back as JSON, and picks
 * what happens to a request. Both readers look kinds up in one table and refuse bad input,
 * fromJson() by throwing and parse() by returning nothing with an error text. decide() then walks
 * the rules in list order, adding up delays and keeping the first other fault that fires. It
 * changes the shared rule list as it goes, because a rule with a limited count is removed once
 * that count is used up.
 */
#include "faults.h"

#include "wire.h"

#include <QStringList>

namespace ov::ls {

namespace {

struct KindName {
    FaultRule::Kind kind;
    const char* name;
};
const KindName kKinds[] = {
    {FaultRule::Kind::Delay, "delay"},         {FaultRule::Kind::Fail, "fail"},
    {FaultRule::Kind::Drop, "drop"},           {FaultRule::Kind::DropAfter, "drop-after"},
    {FaultRule::Kind::Stall, "stall"},         {FaultRule::Kind::Unauthorized, "unauthorized"},
    {FaultRule::Kind::Malformed, "malformed"}, {FaultRule::Kind::HangUp, "hang-up"}};

std::optional<FaultRule::Kind> kindOf(const std::string& name) {
    for (const KindName& k : kKinds)
        if (name == k.name) return k.kind;
    // Accepted on input only: the table has no such name, so the rule is written back as
    // "unauthorized".
    if (name == "401") return FaultRule::Kind::Unauthorized;
    return std::nullopt;
}

// Splits "POST@/api/t/v1/orders" at the first '@' into method and path; without '@' the method is
// left alone, which means any.
void splitTarget(const std::string& target, FaultRule& rule) {
    const auto at = target.find('@');
    std::string path = target;
    if (at != std::string::npos) {
        rule.method = target.substr(0, at);
        path = target.substr(at + 1);
    }
    rule.path = path == "*" ? "" : path;
}

}  // namespace

const char* faultKindName(FaultRule::Kind kind) {
    for (const KindName& k : kKinds)
        if (k.kind == kind) return k.name;
    return "fail";
}

bool FaultRule::matches(const std::string& m, const std::string& p) const {
    if (!method.empty() && method != m) return false;
    // rfind from position 0 can match only at the start, so this is a prefix test:
    // "/api/t/v1/orders" also matches "/api/t/v1/orders/7".
    return path.empty() || p.rfind(path, 0) == 0;
}

Json FaultRule::toJson() const {
    Json j{{"kind", faultKindName(kind)}, {"method", method}, {"path", path}, {"rate", rate}};
    if (kind == Kind::Fail) j["status"] = status;
    if (kind == Kind::Delay) j["delay_ms"] = delayMs;
    if (times >= 0) j["times"] = times;
    return j;
}

FaultRule FaultRule::fromJson(const Json& value) {
    const FieldReader r(value, "body");
    FaultRule rule;
    const auto kind = kindOf(r.needText("kind", 20));
    if (!kind)
        throw r.error("kind",
                      "must be one of delay, fail, drop, drop-after, stall, unauthorized, "
                      "malformed, hang-up");
    rule.kind = *kind;
    rule.method = r.text("method", 10).value_or("");
    rule.path = r.text("path", 300).value_or("");
    if (rule.path == "*") rule.path.clear();
    rule.rate = r.number("rate", 0, 1).value_or(1);
    rule.status = static_cast<int>(r.integer("status", 100, 599).value_or(503));
    rule.delayMs = static_cast<int>(r.integer("delay_ms", 0, 600000).value_or(0));
    rule.times = static_cast<int>(r.integer("times", -1, 1000000).value_or(-1));
    // Zero must not get through: decide() counts down only from values above 0, so such a rule
    // would fire without limit.
    if (rule.times == 0) throw r.error("times", "must be at least 1 (or -1 for no limit)");
    return rule;
}

std::optional<FaultRule> FaultRule::parse(const QString& text, QString* error) {
    const QStringList parts = text.split(QLatin1Char(':'));
    auto fail = [&](const QString& why) -> std::optional<FaultRule> {
        if (error) *error = QStringLiteral("bad fault \"%1\": %2").arg(text, why);
        return std::nullopt;
    };
    // A colon always separates parts, so a path given in this form cannot contain one.
    if (parts.size() < 3 || parts.size() > 4)
        return fail(QStringLiteral("expected KIND:PATH:RATE[:VALUE]"));
    FaultRule rule;
    const auto kind = kindOf(parts[0].toStdString());
    if (!kind) return fail(QStringLiteral("unknown kind"));
    rule.kind = *kind;
    splitTarget(parts[1].toStdString(), rule);
    bool ok = false;
    rule.rate = parts[2].toDouble(&ok);
    if (!ok || rule.rate < 0 || rule.rate > 1) return fail(QStringLiteral("rate must be 0 to 1"));
    if (parts.size() == 4) {
        const int v = parts[3].toInt(&ok);
        if (!ok) return fail(QStringLiteral("value must be a whole number"));
        // The fourth part is a status for fail and milliseconds for delay.
        if (rule.kind == Kind::Fail) {
            if (v < 100 || v > 599) return fail(QStringLiteral("status must be 100 to 599"));
            rule.status = v;
        } else if (rule.kind == Kind::Delay) {
            if (v < 0 || v > 600000) return fail(QStringLiteral("delay must be 0 to 600000 ms"));
            rule.delayMs = v;
        } else {
            return fail(QStringLiteral("only fail and delay take a value"));
        }
    }
    return rule;
}

Faults::Faults(quint64 seed) : m_rng(seed ^ 0x5eedfa17ULL) {}

Faults::Decision Faults::decide(const std::string& method, const std::string& path) {
    Decision d;
    d.delayMs = latencyMs;
    std::uniform_real_distribution<double> roll(0.0, 1.0);
    for (auto it = rules.begin(); it != rules.end();) {
        FaultRule& rule = *it;
        bool fired = false;
        // Once a fault is chosen, later rules of other kinds are neither rolled nor counted down,
        // while delays still add up: a latency of 100 and a delay rule of 1500 give 1600.
        if (rule.matches(method, path) && (rule.kind == FaultRule::Kind::Delay || !d.fault)) {
            // Rates of 1 and 0 are settled without drawing a number, so such rules do not shift
            // the random sequence seen by the others.
            fired = rule.rate >= 1 || (rule.rate > 0 && roll(m_rng) < rule.rate);
            if (fired) {
                if (rule.kind == FaultRule::Kind::Delay)
                    d.delayMs += rule.delayMs;
                else
                    d.fault = rule;
            }
        }
        // With times 2 the first firing leaves 1 and the second reaches 0 and erases the rule; -1
        // is never counted. The decision holds its own copy, so erasing is harmless to it, and
        // erase() already yields the next rule.
        if (fired && rule.times > 0 && --rule.times == 0)
            it = rules.erase(it);
        else
            ++it;
    }
    return d;
}

Json Faults::toJson() const {
    Json list = Json::array();
    for (const FaultRule& r : rules) list.push_back(r.toJson());
    return Json{{"latency_ms", latencyMs}, {"faults", list}};
}

}  // namespace ov::ls
