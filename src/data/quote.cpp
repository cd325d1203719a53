/*
 * Builds a Quote from one row of the quotes reply and works out its spread and permitted volumes.
 * Both entry points check the row and then run the same template reader, so a JSON tree and a row
 * read in place follow the same rules. Missing required fields throw, while optional ones stay
 * empty. The volume methods treat a step or limit that is not above zero as absent, and snapLots
 * builds on lotMin and lotDigits.
 */
#include "data/quote.h"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/jsonread.h"
#include "core/wire.h"

namespace ov {

namespace {

using Alias = std::string_view;

constexpr std::array<Alias, 1> kInstrument{"instrument"};
constexpr std::array<Alias, 1> kInstrumentId{"instrument_id"};
constexpr std::array<Alias, 1> kId{"id"};
constexpr std::array<Alias, 3> kSymbol{"symbol", "name", "code"};
constexpr std::array<Alias, 3> kDescription{"description", "display_name", "long_name"};
constexpr std::array<Alias, 3> kAssetClass{"asset_class", "category", "class"};
constexpr std::array<Alias, 1> kBid{"bid"};
constexpr std::array<Alias, 1> kAsk{"ask"};
constexpr std::array<Alias, 2> kDigits{"digits", "precision"};
constexpr std::array<Alias, 4> kChangePct{"change_pct", "change_percent", "pct_change",
                                          "day_change_pct"};
constexpr std::array<Alias, 2> kContractSize{"contract_size", "contract"};
constexpr std::array<Alias, 1> kCommission{"commission_per_lot"};
constexpr std::array<Alias, 1> kSwapLong{"swap_long"};
constexpr std::array<Alias, 1> kSwapShort{"swap_short"};
constexpr std::array<Alias, 1> kTradeMode{"trade_mode"};
constexpr std::array<Alias, 2> kMinLot{"min_lot", "volume_min"};
constexpr std::array<Alias, 2> kMaxLot{"max_lot", "volume_max"};
constexpr std::array<Alias, 2> kLotStep{"lot_step", "volume_step"};
constexpr std::array<Alias, 3> kSessionHigh{"session_high", "high", "day_high"};
constexpr std::array<Alias, 3> kSessionLow{"session_low", "low", "day_low"};

constexpr QStringView kWhere = u"/quotes";
constexpr int kMaxDigits = 10;
constexpr double kDefaultStep = 0.01;
constexpr double kDefaultMaxLot = 100;

// Decimals of the bid as sent: a text as it is, a number in its shortest form.
template <typename Node>
int digitsOfBid(Node row) {
    // Read as text because a double no longer knows how many decimals were sent.
    const std::optional<QString> text = strOrNull({row}, kBid);
    if (!text) return 0;
    // For "1.0845" the size is 6 and the dot is at 1, so 6 - 1 - 1 = 4 digits. Trailing zeros in a
    // text count: "1.10" gives 2.
    const qsizetype dot = text->indexOf(QLatin1Char('.'));
    if (dot < 0) return 0;
    // Noise such as 1.0845000000000001 would claim 16 digits; prices carry at most kMaxDigits.
    return int(std::min<qsizetype>(text->size() - dot - 1, kMaxDigits));
}

// An empty, zero or negative value gives the fallback, and so does NaN, because its comparison is
// false.
double positiveOr(const std::optional<double>& v, double fallback) {
    return v && *v > 0 ? *v : fallback;
}

// Reads an object row, from a Json tree or in place.
template <typename Node>
Quote readQuote(Node row) {
    const Node inst = sub(row, kInstrument);

    Quote q;
    std::optional<qint64> id = intOrNull({row}, kInstrumentId);
    // The general key "id" is tried only when instrument_id gave nothing.
    if (!id) id = intOrNull({inst, row}, kId);
    if (!id) throw WireError(QStringLiteral("/quotes: missing instrument_id/id"));
    q.id = *id;
    // Passing no default makes the symbol required, unlike the description and asset class below.
    q.symbol = str({inst, row}, kSymbol, std::nullopt, kWhere);
    q.description = strOrNull({inst, row}, kDescription).value_or(QString());
    q.assetClass = strOrNull({inst, row}, kAssetClass).value_or(QString());
    // Prices are read from the row alone, never from the nested instrument.
    q.bid = numReq({row}, kBid, kWhere);
    q.ask = numReq({row}, kAsk, kWhere);
    // Digits outside 0..10 are treated as not sent.
    const std::optional<qint64> digits = intOrNull({inst, row}, kDigits);
    // Digits of 12 with a bid of "1.0845" give 4, taken from the bid. A sent 0 is valid and is
    // kept.
    q.digits = digits && *digits >= 0 && *digits <= kMaxDigits ? int(*digits) : digitsOfBid(row);
    q.changePct = numOrNull({row}, kChangePct);
    q.contractSize = numOrNull({row, inst}, kContractSize);
    q.commissionPerLot = numOrNull({row, inst}, kCommission);
    q.swapLong = numOrNull({row, inst}, kSwapLong);
    q.swapShort = numOrNull({row, inst}, kSwapShort);
    // Assigned only when sent, so the member's default "full" otherwise remains.
    if (std::optional<QString> mode = strOrNull({row, inst}, kTradeMode)) q.tradeMode = *mode;
    q.minLot = numOrNull({row, inst}, kMinLot);
    q.maxLot = numOrNull({row, inst}, kMaxLot);
    q.lotStep = numOrNull({row, inst}, kLotStep);
    q.sessionHigh = numOrNull({row}, kSessionHigh);
    q.sessionLow = numOrNull({row}, kSessionLow);
    return q;
}

}  // namespace

Quote Quote::fromJson(const Json& row) {
    return readQuote(&asMap(row, kWhere));
}

Quote Quote::fromDom(const DomNode& row) {
    return readQuote(asMap(row, kWhere));
}

// Works on a copy and leaves this quote as it was; `mids` is taken by value so that it can be
// moved in.
Quote Quote::live(int tickDirection, QList<double> mids) const {
    Quote q = *this;
    q.tickDir = tickDirection;
    q.spark = std::move(mids);
    return q;
}

qint64 Quote::spreadPoints() const {
    double scale = 1;
    for (int i = 0; i < digits; ++i) scale *= 10;
    // Bid 1.08450 and ask 1.08462 with 5 digits give 12 points. Rounding matters because the
    // binary difference may fall just below a whole number, which truncation would turn into 11.
    // The result is negative when the ask is below the bid.
    return std::llround((ask - bid) * scale);
}

// Without a usable minimum, one step is the smallest volume: minLot 0 with lotStep 0.1 gives 0.1,
// and with no step either it is 0.01.
double Quote::lotMin() const {
    if (minLot && *minLot > 0) return *minLot;
    return positiveOr(lotStep, kDefaultStep);
}

int Quote::lotDigits() const {
    double v = positiveOr(lotStep, kDefaultStep);
    int count = 0;
    // A step of 0.01 goes to 0.1 and then 1, giving 2 digits; a step of 1 or more gives 0. The
    // limit of 4 ends the loop for very small steps.
    while (v < 1 && count < 4) {
        v *= 10;
        ++count;
    }
    return count;
}

double Quote::snapLots(double lots) const {
    // Above zero in every case, so the division below cannot be by zero.
    const double step = positiveOr(lotStep, kDefaultStep);
    // With a step of 0.05, 0.07 is 1.4 steps and becomes 0.05, while 0.08 is 1.6 steps and becomes
    // 0.1.
    double s = std::round(lots / step) * step;
    // Written with two decimals more than shown and read back, which drops the noise of the
    // multiplication (0.07 / 0.05 * 0.05 = 0.05000000000000000277).
    char buf[400];
    // Fixed notation of the largest double takes 309 digits before the point; with a sign, the
    // point and at most 6 decimals it still fits.
    const auto w =
        std::to_chars(buf, buf + sizeof buf, s, std::chars_format::fixed, lotDigits() + 2);
    // If writing fails, s keeps the unrounded product.
    if (w.ec == std::errc()) std::from_chars(buf, w.ptr, s);
    // The limits are applied after rounding, which can itself give 0. With no conditions sent,
    // 0.003 rounds to 0 and is raised to 0.01, and 250 is cut to 100.
    const double min = lotMin();
    if (s < min) return min;
    const double max = positiveOr(maxLot, kDefaultMaxLot);
    return s > max ? max : s;
}

}  // namespace ov
