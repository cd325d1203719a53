/*
 * Reads closed deals from history rows and answers questions about a period by looking keys up in
 * the stored reply. HistoryDeal::fromJson turns one row into a deal; HistoryPage holds the reply
 * as shared, immutable JSON plus a pointer to the summary inside it. Lookups run again on each
 * call, so no figure is cached. The plain Money getters give zero for a missing value, while net
 * and the ratios give an empty optional.
 */
#include "data/history.h"

#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/wire.h"

namespace ov {

namespace {

using Alias = std::string_view;

template <size_t N>
using Aliases = std::array<Alias, N>;

// Each table holds the keys under which one value is looked up. The count is part of the type: too
// many names do not compile, and too few leave an empty key at the end.
constexpr Aliases<1> kInstrument{"instrument"};
constexpr Aliases<5> kSymbol{"symbol", "instrument_symbol", "symbol_name", "name", "code"};
constexpr Aliases<3> kSide{"side", "direction", "type"};
constexpr Aliases<3> kLots{"lots", "volume_lots", "volume"};
constexpr Aliases<3> kOpenPrice{"open_price", "price_open", "entry_price"};
constexpr Aliases<3> kClosePrice{"close_price", "price_close", "exit_price"};
constexpr Aliases<1> kDigits{"digits"};
constexpr Aliases<5> kProfit{"profit", "gross_profit", "pnl", "realised_pnl", "realized_pnl"};
constexpr Aliases<9> kClosedAt{"closed_at",  "close_time", "closed",     "close_at",  "exit_time",
                               "time_close", "time",       "updated_at", "created_at"};

constexpr Aliases<2> kNet{"net", "net_profit"};
constexpr Aliases<1> kReconciles{"reconciles"};
constexpr Aliases<1> kWinRate{"win_rate"};
constexpr Aliases<1> kProfitFactor{"profit_factor"};
constexpr Aliases<2> kTrades{"trades", "count"};

constexpr int kMaxDigits = 10;

// Unsigned is tested first because is_number_integer is true for unsigned values as well, and one
// above 9223372036854775807 would wrap to a negative number. A float is refused even when it is
// whole, such as 100.0.
std::optional<qint64> wholeNumber(const Json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<quint64>();
        if (u > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(u);
    }
    if (v.is_number_integer()) return v.get<qint64>();
    return std::nullopt;
}

// Summary amounts may carry fractions of a minor unit: nearest whole unit, halves away from zero.
qint64 roundedMinor(const Json& v) {
    // Integers skip the path through double, which cannot hold every whole number above 2^53.
    if (std::optional<qint64> whole = wholeNumber(v)) return *whole;
    if (!v.is_number_float()) return 0;
    // 12.5 becomes 13 and -12.5 becomes -13.
    const double r = std::round(v.get<double>());
    // The limits are -2^63 and 2^63. The upper one is excluded because 2^63 does not fit a qint64,
    // and converting a double that is out of range is undefined behaviour.
    if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0) return 0;
    return qint64(r);
}

// One object shared by the pages that have no usable reply, so that the constructors never leave
// m_raw null.
const std::shared_ptr<const Json>& emptyObject() {
    static const std::shared_ptr<const Json> empty = std::make_shared<const Json>(Json::object());
    return empty;
}

}  // namespace

HistoryDeal HistoryDeal::fromJson(const Json& row, const QString& currency) {
    constexpr QStringView where = u"/history";
    asMap(row, where);
    // Only the symbol and the digits are also looked up in the nested instrument; prices, lots and
    // profit come from the row itself.
    const Json* inst = sub(&row, kInstrument);

    HistoryDeal d;
    d.symbol = str({inst, &row}, kSymbol, d.symbol);
    d.side = parseSide(pick({&row}, kSide));
    d.lots = numOrNull({&row}, kLots).value_or(0);
    d.openPrice = numOrNull({&row}, kOpenPrice);
    d.closePrice = numOrNull({&row}, kClosePrice);
    // Digits outside 0..10 are treated as not sent.
    const std::optional<qint64> digits = intOrNull({&row, inst}, kDigits);
    // The range is checked on the 64-bit value, before narrowing to int could change it.
    if (digits && *digits >= 0 && *digits <= kMaxDigits) d.digits = int(*digits);
    d.profit = money({&row}, kProfit, currency, where, true);
    d.closedAt = time({&row}, kClosedAt);
    return d;
}

HistoryPage::HistoryPage() : m_raw(emptyObject()) {}

HistoryPage::HistoryPage(QList<HistoryDeal> deals, Json reply, QString currency)
    : m_deals(std::move(deals))
    , m_raw(reply.is_object() ? std::make_shared<const Json>(std::move(reply)) : emptyObject())
    , m_currency(std::move(currency)) {
    // Points into the heap object owned by m_raw, not into the page. A copied page shares that
    // object, so the copied pointer stays valid for as long as the copy lives.
    m_summary = sub(m_raw.get(), {"summary"});
}

// A missing key and a value that is not a number both give zero, so callers cannot tell them from
// a real zero. A "swap" of -250.5 gives -251 minor units.
Money HistoryPage::amount(std::string_view key) const {
    const Json* v = pick({m_summary}, {key});
    return Money(v ? roundedMinor(*v) : 0, m_currency);
}

std::optional<Money> HistoryPage::net() const {
    const Json* v = pick({m_summary}, kNet);
    if (!v) return std::nullopt;
    // Unlike amount, nothing is rounded: 1500 is accepted, while 1500.5 and 1500.0 give no value.
    const std::optional<qint64> whole = wholeNumber(*v);
    if (!whole) return std::nullopt;
    return Money(*whole, m_currency);
}

// From here to maxDrawdown the getters only name their summary key; the rounding, the currency and
// the zero for a missing value come from amount.
Money HistoryPage::grossProfit() const {
    return amount("gross_profit");
}
Money HistoryPage::grossLoss() const {
    return amount("gross_loss");
}
Money HistoryPage::swap() const {
    return amount("swap");
}
Money HistoryPage::commission() const {
    return amount("commission");
}
Money HistoryPage::costs() const {
    return amount("costs");
}
Money HistoryPage::deposits() const {
    return amount("deposits");
}
Money HistoryPage::withdrawals() const {
    return amount("withdrawals");
}
Money HistoryPage::netFunding() const {
    return amount("net_funding");
}
Money HistoryPage::openingBalance() const {
    return amount("opening_balance");
}
Money HistoryPage::closingBalance() const {
    return amount("closing_balance");
}
Money HistoryPage::unexplained() const {
    return amount("unexplained");
}
Money HistoryPage::best() const {
    return amount("best");
}
Money HistoryPage::worst() const {
    return amount("worst");
}
Money HistoryPage::avgWin() const {
    return amount("avg_win");
}
Money HistoryPage::avgLoss() const {
    return amount("avg_loss");
}
Money HistoryPage::expectancy() const {
    return amount("expectancy");
}
Money HistoryPage::maxDrawdown() const {
    return amount("max_drawdown");
}

std::optional<bool> HistoryPage::reconciles() const {
    const Json* v = pick({m_summary}, kReconciles);
    // Keeps "not stated" apart from false; a text or a number counts as not stated.
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<double> HistoryPage::winRate() const {
    return numOrNull({m_summary}, kWinRate);
}

std::optional<double> HistoryPage::profitFactor() const {
    return numOrNull({m_summary}, kProfitFactor);
}

std::optional<qint64> HistoryPage::trades() const {
    return intOrNull({m_summary}, kTrades);
}

// Searches the top level of the reply, not the summary. Elements that are not objects are skipped,
// so the result can be shorter than the list. The elements are copied and may outlive the page.
std::vector<Json> HistoryPage::objects(std::string_view key) const {
    std::vector<Json> out;
    const Json* list = pick({m_raw.get()}, {key});
    if (!list || !list->is_array()) return out;
    for (const Json& e : *list)
        if (e.is_object()) out.push_back(e);
    return out;
}

std::vector<Json> HistoryPage::byDay() const {
    return objects("by_day");
}
std::vector<Json> HistoryPage::operations() const {
    return objects("operations");
}

bool HistoryPage::operator==(const HistoryPage& other) const {
    // Cheap tests come first: pages sharing one reply match by pointer, and only separate replies
    // are compared in depth. m_summary is left out because it follows from m_raw, and its address
    // would differ between equal replies.
    return m_currency == other.m_currency && m_deals == other.m_deals &&
           (m_raw == other.m_raw || *m_raw == *other.m_raw);
}

}  // namespace ov
