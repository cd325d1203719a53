// Feeds arbitrary bytes through JSON parsing and every reader of the service's replies.
#include <cstddef>
#include <cstdint>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/jsonread.h"
#include "core/wire.h"
#include "data/account.h"
#include "data/candle.h"
#include "data/history.h"
#include "data/quote.h"

namespace {

// The inner catch lets one bad row fail without ending the loop, so the rows after it are still
// read. The outer catch is for asList itself, which throws when the reply holds no usable list.
// Exceptions not derived from std::exception still escape and end the run.
template <typename Read>
void each(const ov::Json& reply, Read read) {
    try {
        for (const ov::Json* row : ov::asList(reply, u"/fuzz", {"rows"})) {
            try {
                read(*row);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
}

// A record, or the message of its failure.
template <typename Read>
std::pair<std::optional<ov::Quote>, QString> attempt(Read read) {
    // Folds a record or its failure into one pair, so that the caller can compare two readings
    // with a single inequality. WireError has its own handler because its text comes from
    // message() and not from what().
    try {
        return {read(), QString()};
    } catch (const ov::WireError& e) {
        return {std::nullopt, e.message()};
    } catch (const std::exception& e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

// Reading in place must give what reading the Json tree gives: rows, records and failures.
void compareInPlace(const ov::JsonDoc& doc, const ov::Json& reply) {
    if (ov::describeKeys(doc.root()) != ov::describeKeys(reply)) __builtin_trap();
    if (ov::scalarText(doc.root()) != ov::scalarText(reply)) __builtin_trap();
    std::vector<const ov::Json*> rows;
    std::vector<ov::DomNode> domRows;
    QString failure, domFailure;
    // A failed asList leaves its vector empty and its message set. When both sides fail alike, the
    // sizes are 0 and 0 and the loop below does nothing.
    try {
        rows = ov::asList(reply, u"/fuzz", {"rows"});
    } catch (const ov::WireError& e) {
        failure = e.message();
    }
    try {
        domRows = ov::asList(doc.root(), u"/fuzz", {"rows"});
    } catch (const ov::WireError& e) {
        domFailure = e.message();
    }
    // This must come before the loop, which indexes domRows by the size of rows.
    if (failure != domFailure || rows.size() != domRows.size()) __builtin_trap();
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto tree = attempt([&] { return ov::Quote::fromJson(*rows[i]); });
        const auto inPlace = attempt([&] { return ov::Quote::fromDom(domRows[i]); });
        if (tree != inPlace) __builtin_trap();
        if (ov::describeKeys(*rows[i]) != ov::describeKeys(domRows[i])) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // With exceptions switched off, malformed text such as "[1" gives a discarded value instead of
    // a throw.
    const ov::Json reply = ov::Json::parse(data, data + size, nullptr, false);
    // The fast reply parser must agree with the general one on every input.
    const std::optional<ov::Json> fast =
        ov::parseJson(std::string_view(reinterpret_cast<const char*>(data), size), 100000);
    // For "[1" the fast parser must return nothing; for "[1]" it must return an equal array.
    if (fast.has_value() != !reply.is_discarded() || (fast && *fast != reply)) __builtin_trap();
    // Checked in one direction only: a document must mean valid JSON, but input that gives no
    // document is not compared.
    if (const std::optional<ov::JsonDoc> doc = ov::JsonDoc::parse(
            std::string_view(reinterpret_cast<const char*>(data), size), 100000)) {
        if (reply.is_discarded()) __builtin_trap();
        compareInPlace(*doc, reply);
    }
    if (reply.is_discarded()) return 0;
    const QString usd = QStringLiteral("USD");
    try {
        (void)ov::Me::fromJson(reply);
    } catch (const std::exception&) {
    }
    each(reply, [](const ov::Json& r) { (void)ov::Quote::fromJson(r).snapLots(0.37); });
    each(reply, [&](const ov::Json& r) { (void)ov::Position::fromJson(r, usd); });
    each(reply, [](const ov::Json& r) { (void)ov::PendingOrder::fromJson(r); });
    each(reply, [](const ov::Json& r) { (void)ov::PriceAlert::fromJson(r); });
    each(reply, [](const ov::Json& r) { (void)ov::ServerInfo::fromJson(r); });
    each(reply, [](const ov::Json& r) { (void)ov::SessionInfo::fromJson(r); });
    each(reply, [&](const ov::Json& r) { (void)ov::HistoryDeal::fromJson(r, usd); });
    // One try spans the whole loop here, so the first bad bar ends it, unlike in each().
    try {
        if (reply.is_array())
            for (const ov::Json& bar : reply) (void)ov::Candle::fromWire(bar);
    } catch (const std::exception&) {
    }
    try {
        // The summaries run only when the constructor accepts the reply.
        const ov::HistoryPage page({}, reply, usd);
        (void)page.net();
        (void)page.maxDrawdown();
        (void)page.winRate();
        (void)page.byDay();
    } catch (const std::exception&) {
    }
    try {
        if (reply.is_object()) (void)ov::describeKeys(reply);
        (void)ov::nestedMaps(reply);
    } catch (const std::exception&) {
    }
    return 0;
}
