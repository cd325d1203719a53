/*
 * Turns JSON replies about accounts, positions, pending orders, alerts, servers and sessions into
 * plain value types. The alias tables list the accepted spellings of each field, and the wire
 * readers look those up in one or more candidate objects, so a reader mostly decides which objects
 * to search and what an absent value becomes. The account reader does the most: it settles the
 * currency first, then derives missing figures from those already read. Required values that are
 * missing raise WireError, whereas the session reader falls back to defaults. The objects found
 * inside a reply are borrowed pointers, so the reply must outlive the call that reads it.
 */
#include "data/account.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "core/wire.h"

namespace ov {

namespace {

using Alias = std::string_view;

// N has to equal the number of texts listed. Too many fail to compile, but too few leave empty
// keys at the end without a warning. Keys stores only pointers into these arrays, which works
// because they live at namespace scope for the whole run.
template <size_t N>
using Aliases = std::array<Alias, N>;

// Nested objects.
constexpr Aliases<1> kInstrument{"instrument"};
constexpr Aliases<1> kAccountObj{"account"};
constexpr Aliases<1> kServerObj{"server"};
constexpr Aliases<2> kBrokerObj{"broker", "branding"};
constexpr Aliases<1> kGroupObj{"group"};
constexpr Aliases<4> kFiguresObj{"summary", "live", "figures", "equity"};
constexpr Aliases<3> kBrokerContactObj{"contact", "support", "company"};
constexpr Aliases<2> kReplyContactObj{"contact", "support"};
constexpr Aliases<4> kTraderObj{"trader", "client", "user", "profile"};

// Account figures.
constexpr Aliases<1> kCurrency{"currency"};
// The three spellings are read alike, as minor units; the suffix in a name causes no conversion.
constexpr Aliases<3> kBalance{"balance", "balance_minor", "balance_cents"};
constexpr Aliases<1> kCredit{"credit"};
constexpr Aliases<2> kEquity{"equity", "equity_minor"};
constexpr Aliases<6> kFloating{"floating",       "floating_pl",    "floating_pnl",
                               "unrealised_pnl", "unrealized_pnl", "profit"};
constexpr Aliases<3> kMargin{"margin", "margin_used", "used_margin"};
constexpr Aliases<2> kFreeMargin{"free_margin", "margin_free"};
constexpr Aliases<2> kMarginLevel{"margin_level", "level"};
constexpr Aliases<3> kServerName{"name", "display_name", "code"};
constexpr Aliases<2> kServerText{"server", "server_name"};
constexpr Aliases<4> kServerKind{"kind", "environment", "mode", "server_type"};
constexpr Aliases<3> kBrokerName{"name", "display_name", "broker_name"};
constexpr Aliases<1> kBrokerNameText{"broker_name"};
constexpr Aliases<5> kLogin{"login", "account_number", "account_login", "login_id", "number"};
constexpr Aliases<2> kGroupName{"name", "display_name"};
constexpr Aliases<3> kGroupText{"group", "group_name", "account_type"};
constexpr Aliases<1> kLeverage{"leverage"};
constexpr Aliases<2> kIsDemo{"is_demo", "demo"};
constexpr Aliases<3> kReadOnly{"read_only", "investor", "is_investor"};
constexpr Aliases<3> kMarginCall{"margin_call", "margin_call_level", "margin_call_pct"};
constexpr Aliases<3> kStopOut{"stop_out", "stop_out_level", "stop_out_pct"};
constexpr Aliases<2> kLogoUrl{"logo_url", "logo"};
constexpr Aliases<4> kTraderName{"name", "full_name", "trader_name", "display_name"};

// Broker information entries, in the order they are filled.
constexpr Aliases<4> kInfoName{"legal_name", "company_name", "name", "display_name"};
constexpr Aliases<4> kInfoWebsite{"website", "website_url", "url", "site"};
constexpr Aliases<3> kInfoAddress{"registered_address", "address", "company_address"};
constexpr Aliases<3> kInfoEmail{"support_email", "email", "contact_email"};
constexpr Aliases<4> kInfoPhone{"support_phone", "phone", "contact_phone", "telephone"};
constexpr Aliases<4> kInfoLicence{"licence", "license", "regulator", "registration_number"};
constexpr Aliases<3> kInfoColour{"colour", "color", "brand_colour"};
constexpr Aliases<2> kInfoLogo{"logo", "logo_url"};
constexpr Aliases<2> kInfoRisk{"risk_warning", "risk_disclaimer"};

// Rows of positions, orders and alerts.
constexpr Aliases<6> kPositionId{"id", "position_id", "ticket", "ticket_id", "position", "deal"};
constexpr Aliases<1> kInstrumentId{"instrument_id"};
// Serves both an alert's own id and the id inside a nested instrument object; the object passed
// with it decides which one is meant.
constexpr Aliases<1> kId{"id"};
constexpr Aliases<5> kSymbol{"symbol", "instrument_symbol", "symbol_name", "name", "code"};
constexpr Aliases<3> kSide{"side", "direction", "type"};
constexpr Aliases<3> kLots{"lots", "volume_lots", "volume"};
constexpr Aliases<4> kOpenPrice{"open_price", "price_open", "entry_price", "open"};
constexpr Aliases<4> kCurrentPrice{"current_price", "price_current", "market_price", "close_price"};
constexpr Aliases<2> kSl{"sl", "stop_loss"};
constexpr Aliases<2> kTp{"tp", "take_profit"};
constexpr Aliases<1> kTrailing{"trailing_points"};
constexpr Aliases<5> kProfit{"profit", "pnl", "floating", "unrealised_pnl", "unrealized_pnl"};
constexpr Aliases<3> kSwap{"swap", "storage", "rollover"};
constexpr Aliases<2> kCommission{"commission", "commissions"};
constexpr Aliases<3> kOpenedAt{"opened_at", "open_time", "created_at"};
constexpr Aliases<3> kOrderId{"order_id", "deal_id", "order"};

constexpr Aliases<3> kOrderType{"order_type", "kind", "type"};
constexpr Aliases<4> kOrderId2{"id", "order_id", "ticket", "ticket_id"};
// "type" is left out here, unlike in kSide, because in an order row that key also names the order
// type. The order reader turns to the type text for the side only when neither of these keys is
// found.
constexpr Aliases<2> kOrderSide{"side", "direction"};
constexpr Aliases<4> kOrderPrice{"price", "trigger_price", "open_price", "level"};

constexpr Aliases<3> kCondition{"condition", "direction", "type"};
constexpr Aliases<2> kFiredAt{"triggered_at", "fired_at"};
constexpr Aliases<2> kAlertSymbol{"symbol", "name"};
constexpr Aliases<3> kAlertPrice{"price", "level", "target"};
constexpr Aliases<2> kFired{"triggered", "fired"};

// "code" comes last, so a row that carries nothing but a code still gets a name, and the code
// field then holds the same text.
constexpr Aliases<4> kServerRowName{"name", "display_name", "server_name", "code"};
constexpr Aliases<1> kBrokerRowObj{"broker"};
constexpr Aliases<2> kBrokerRowName{"name", "display_name"};
constexpr Aliases<3> kBrokerRowText{"broker_name", "company", "broker"};
constexpr Aliases<5> kServerRowKind{"kind", "environment", "mode", "server_type", "type"};
constexpr Aliases<3> kServerCode{"code", "server_code", "slug"};

constexpr Aliases<4> kDevice{"device", "user_agent", "client", "platform"};
constexpr Aliases<2> kIp{"ip", "ip_address"};
constexpr Aliases<4> kLastSeen{"last_seen", "last_used", "updated_at", "created_at"};
constexpr Aliases<3> kCurrent{"current", "is_current", "this_device"};

const QString kDash = QStringLiteral("—");

// With the default fallback an absent value and an empty text look the same to the caller. Fields
// that must tell them apart, such as the account's group, use strOrNull directly.
QString textOr(Maps maps, Keys keys, const QString& fallback = QString()) {
    return strOrNull(maps, keys).value_or(fallback);
}

// The substring tests for "demo", "limit" and "below" are case-sensitive and written in lower
// case, so they depend on this conversion.
QString lowerText(Maps maps, Keys keys) {
    return textOr(maps, keys).toLower();
}

// A zero or negative number counts as not set: a stop loss sent as 0 becomes an absent one, not a
// level at price 0.
std::optional<double> positive(Maps maps, Keys keys) {
    const std::optional<double> v = numOrNull(maps, keys);
    return v && *v > 0 ? v : std::nullopt;
}

// An amount only when the JSON holds a whole number (a number in text does not count).
std::optional<qint64> wholeNumber(const Json* v) {
    if (!v) return std::nullopt;
    // Unsigned has to be tested first, because is_number_integer() is true for unsigned values as
    // well. Without the range check 9223372036854775808 would wrap to a negative amount; here it
    // counts as absent.
    if (v->is_number_unsigned()) {
        const auto u = v->get<quint64>();
        if (u > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(u);
    }
    if (v->is_number_integer()) return v->get<qint64>();
    // Fractions end up here even when their value is whole, so 12.0 is absent while 12 is
    // accepted.
    return std::nullopt;
}

// Turns an overflow into the WireError that callers of Me::fromJson already expect, so derived
// amounts fail in the same way as amounts that were read.
Money minus(const Money& a, const Money& b) {
    try {
        return a - b;
    } catch (const std::overflow_error&) {
        throw WireError(QStringLiteral("/me: amounts out of range"));
    }
}

// equity x 100 / margin, cut toward zero; nothing when it does not fit.
std::optional<qint64> levelPercent(qint64 equity, qint64 margin) {
    // Equity times 100 can leave the 64-bit range once equity passes about 9.2e16, so the product
    // is formed in 128 bits and the quotient is checked before narrowing. The margin must not be
    // zero; the caller only asks when it is above 0. For example, 105250 and 20000 give 526, and
    // -50 and 30 give -166.
    __extension__ using Wide = __int128;
    const Wide level = Wide(equity) * 100 / margin;
    if (level > std::numeric_limits<qint64>::max() || level < std::numeric_limits<qint64>::min())
        return std::nullopt;
    return qint64(level);
}

// Like an optional `money`, but a value that is not whole minor units is 0 too.
Money softMoney(Maps maps, Keys keys, const QString& currency, QStringView where) {
    try {
        return money(maps, keys, currency, where, true);
    } catch (const WireError&) {
        return Money(0, currency);
    }
}

BrokerInfo brokerInfoOf(const Json* broker, const Json& reply) {
    struct Entry {
        const char16_t* key;
        Keys aliases;
    };
    // The row order becomes the order of entries(), and equality of two BrokerInfo values depends
    // on it too. Each row's Keys views a namespace-scope array, so keeping it in the table is
    // valid.
    const Entry table[] = {
        {u"name", kInfoName},     {u"website", kInfoWebsite}, {u"address", kInfoAddress},
        {u"email", kInfoEmail},   {u"phone", kInfoPhone},     {u"licence", kInfoLicence},
        {u"colour", kInfoColour}, {u"logo", kInfoLogo},       {u"risk", kInfoRisk},
    };
    const Json* contact = sub(broker, kBrokerContactObj);
    const Json* replyContact = sub(&reply, kReplyContactObj);
    std::vector<BrokerInfo::Entry> entries;
    for (const Entry& e : table) {
        // The broker object is searched before its contact block, and the contact block of the
        // whole reply comes last.
        const std::optional<QString> text = strOrNull({broker, contact, replyContact}, e.aliases);
        if (!text) continue;
        QString value = text->trimmed();
        // A text that is blank after trimming adds no entry, so contains() is false for its key
        // just as when the field is absent.
        if (!value.isEmpty()) entries.emplace_back(QString::fromUtf16(e.key), std::move(value));
    }
    return BrokerInfo(std::move(entries));
}

// "sell" may stand anywhere in the text, so "Sell Limit" is a sell. "s" and "short" must be the
// whole text; a substring test for "s" would turn "buy stop" into a sell.
Side sideOfText(const QString& text) {
    const QString t = text.toLower();
    return t.contains(QLatin1String("sell")) || t == QLatin1String("s") ||
                   t == QLatin1String("short")
               ? Side::sell
               : Side::buy;
}

}  // namespace

Side parseSide(const Json* value) {
    // The word "null" matches none of the sell forms, so an absent value becomes buy, as does a
    // JSON null, which is dumped to the same word below.
    if (!value) return sideOfText(QStringLiteral("null"));
    if (value->is_number_integer()) {
        // Signed and unsigned numbers are read in their own type so that a large unsigned value is
        // not narrowed before the comparison. 0 is buy, while 1 and -1 are sell.
        const bool zero =
            value->is_number_unsigned() ? value->get<quint64>() == 0 : value->get<qint64>() == 0;
        return zero ? Side::buy : Side::sell;
    }
    // Fractions are judged as text, so 1.0 becomes "1.0" and is a buy, unlike the integer 1.
    if (std::optional<QString> text = scalarText(*value)) return sideOfText(*text);
    // Objects and lists have no scalar text, so their whole JSON dump is searched: a list holding
    // "sell" counts as a sell.
    return sideOfText(QString::fromStdString(value->dump()));
}

QString sideName(Side side) {
    return side == Side::sell ? QStringLiteral("sell") : QStringLiteral("buy");
}

QString BrokerInfo::value(QStringView key) const {
    const Entry* e = find(key);
    return e ? e->second : QString();
}

// The first entry with the key wins. The pointer leads into m_entries and is valid only while this
// object is alive and unchanged.
const BrokerInfo::Entry* BrokerInfo::find(QStringView key) const {
    for (const Entry& e : m_entries)
        if (e.first == key) return &e;
    return nullptr;
}

Me Me::fromJson(const Json& reply) {
    constexpr QStringView where = u"/me";
    const Json& r = asMap(reply, where);
    const Json* account = sub(&r, kAccountObj);
    const Json* server = sub(&r, kServerObj);
    const Json* broker = sub(&r, kBrokerObj);
    const Json* group = sub(&r, kGroupObj);
    const Json* figures = sub(&r, kFiguresObj);

    // The order sets the priority: the figures object, then the account, then the reply itself,
    // and last the maps nested in it, which catch figures sent under an unlisted parent.
    std::vector<const Json*> sources{figures, account, &r};
    const std::vector<const Json*> nested = nestedMaps(r);
    sources.insert(sources.end(), nested.begin(), nested.end());
    // Made only after the last insert, because Maps keeps raw pointers into the vector and growing
    // it may move the elements. The vector must also outlive every use of figureMaps.
    const Maps figureMaps(sources);

    // Balance is the one figure that must be present. Testing for it here lets the message
    // describe the keys that did arrive.
    if (!pick(figureMaps, kBalance))
        throw WireError(where.toString() + QLatin1String(": no balance field. Response shape: ") +
                        describeKeys(r));

    Me me;
    // Read before the amounts, since each of them is built with this currency.
    me.currency = textOr({account, &r, figures}, kCurrency, QStringLiteral("USD"));
    const QString& cur = me.currency;
    me.balance = money(figureMaps, kBalance, cur, where);
    me.credit = money(figureMaps, kCredit, cur, where, true);
    const std::optional<qint64> equity = wholeNumber(pick(figureMaps, kEquity));
    me.equity = equity ? Money(*equity, cur) : me.balance;
    const std::optional<qint64> floating = wholeNumber(pick(figureMaps, kFloating));
    // Without a sent value, floating is what equity holds beyond balance and credit: equity
    // 105250, balance 100000 and credit 5000 give 250. Equity, balance and credit must therefore
    // be set by now.
    me.floating = floating ? Money(*floating, cur) : minus(minus(me.equity, me.balance), me.credit);
    me.margin = money(figureMaps, kMargin, cur, where, true);
    const std::optional<qint64> free = wholeNumber(pick(figureMaps, kFreeMargin));
    // With equity 105250 and margin 20000 the derived free margin is 85250.
    me.freeMargin = free ? Money(*free, cur) : minus(me.equity, me.margin);

    // Also keeps levelPercent from dividing by zero. A sent level below 1 is ignored and worked
    // out from equity and margin instead.
    if (me.margin.minor() > 0) {
        const std::optional<qint64> sent = intOrNull(figureMaps, kMarginLevel);
        me.marginLevel =
            sent && *sent >= 1 ? sent : levelPercent(me.equity.minor(), me.margin.minor());
    }

    // A nested server object, when present, is the only source of the name; the flat keys are read
    // only when there is none. The broker and group fields below follow the same pattern.
    me.server = server ? textOr({server}, kServerName) : textOr({account, &r}, kServerText);
    const QString kind = lowerText({server, account, &r}, kServerKind);
    me.broker = broker ? textOr({broker}, kBrokerName) : textOr({&r, account}, kBrokerNameText);
    me.login = textOr(figureMaps, kLogin);
    me.group = group ? strOrNull({group}, kGroupName) : strOrNull({account, &r}, kGroupText);
    me.leverage = intOrNull({account, group, &r}, kLeverage);
    // One sign is enough: the flag, the kind text or the server name, so a false flag does not
    // overrule a name such as "Main-Demo2". me.server has to be filled before this test.
    me.isDemo = boolOr({account, server, &r}, kIsDemo) || kind.contains(QLatin1String("demo")) ||
                me.server.toLower().contains(QLatin1String("demo"));
    me.readOnly = boolOr({&r, account}, kReadOnly);
    // The group's limits come before the account's, and those before the reply's. 100 and 50
    // percent apply when no limit is found.
    me.marginCall = intOrNull({group, account, &r}, kMarginCall).value_or(100);
    me.stopOut = intOrNull({group, account, &r}, kStopOut).value_or(50);
    me.brokerInfo = brokerInfoOf(broker, r);
    me.logoUrl = strOrNull({broker}, kLogoUrl);
    me.traderName = strOrNull({account, sub(&r, kTraderObj)}, kTraderName);
    return me;
}

Position Position::fromJson(const Json& row, const QString& currency) {
    constexpr QStringView where = u"/positions";
    asMap(row, where);
    const Json* inst = sub(&row, kInstrument);

    Position p;
    p.id = str({&row}, kPositionId, std::nullopt, where);
    // Positions are keyed by id (pins, mutes, closes): an empty one is as good as none.
    if (p.id.isEmpty())
        throw WireError(where.toString() + QLatin1String(": missing ") +
                        Keys(kPositionId).joined());
    // The row's own "id" identifies the position, so a plain "id" is accepted as the instrument's
    // only inside the nested object. -1 stands for no instrument id.
    std::optional<qint64> instrumentId = intOrNull({&row}, kInstrumentId);
    if (!instrumentId) instrumentId = intOrNull({inst}, kId);
    p.instrumentId = instrumentId.value_or(-1);
    p.symbol = str({inst, &row}, kSymbol, kDash);
    p.side = parseSide(pick({&row}, kSide));
    p.lots = numOrNull({&row}, kLots).value_or(0);
    p.openPrice = numOrNull({&row}, kOpenPrice).value_or(0);
    // Stays absent when not sent, unlike the open price, which becomes 0; callers can tell a
    // missing quote from a real number.
    p.currentPrice = numOrNull({&row}, kCurrentPrice);
    p.sl = positive({&row}, kSl);
    p.tp = positive({&row}, kTp);
    p.trailing = positive({&row}, kTrailing);
    // An unreadable profit rejects the whole row, while an unreadable swap or commission only
    // becomes 0.
    p.profit = money({&row}, kProfit, currency, where, true);
    p.swap = softMoney({&row}, kSwap, currency, where);
    p.commission = softMoney({&row}, kCommission, currency, where);
    p.openedAt = time({&row}, kOpenedAt);
    p.orderId = strOrNull({&row}, kOrderId);
    return p;
}

PendingOrder PendingOrder::fromJson(const Json& row) {
    constexpr QStringView where = u"/orders/pending";
    asMap(row, where);
    const Json* inst = sub(&row, kInstrument);

    // One text can supply both side and kind: "SELL_LIMIT" gives sell and limit when the row has
    // no side key.
    const QString type = lowerText({&row}, kOrderType);
    PendingOrder o;
    o.id = str({&row}, kOrderId2, std::nullopt, where);
    o.symbol = str({inst, &row}, kSymbol, kDash);
    const Json* side = pick({&row}, kOrderSide);
    o.side = side ? parseSide(side) : sideOfText(type);
    // Any type without "limit" in it is filed as a stop, including an absent one; "stop_limit" is
    // filed as a limit.
    o.kind =
        type.contains(QLatin1String("limit")) ? QStringLiteral("limit") : QStringLiteral("stop");
    o.lots = numOrNull({&row}, kLots).value_or(0);
    o.price = numOrNull({&row}, kOrderPrice).value_or(0);
    o.sl = positive({&row}, kSl);
    o.tp = positive({&row}, kTp);
    return o;
}

PriceAlert PriceAlert::fromJson(const Json& row) {
    constexpr QStringView where = u"/alerts";
    asMap(row, where);
    const Json* inst = sub(&row, kInstrument);

    const QString condition = lowerText({&row}, kCondition);
    PriceAlert a;
    a.firedAt = time({&row}, kFiredAt);
    a.id = str({&row}, kId, std::nullopt, where);
    a.symbol = textOr({inst, &row}, kAlertSymbol);
    // Only "below" or a "<" makes the alert wait for a fall, so "<=" counts as below, and an
    // absent or unknown condition means above.
    a.above = !(condition.contains(QLatin1String("below")) || condition.contains(QLatin1Char('<')));
    a.price = numOrNull({&row}, kAlertPrice).value_or(0);
    // A trigger time alone marks the alert as fired, even when the flag is missing or false.
    a.fired = a.firedAt.has_value() || boolOr({&row}, kFired);
    return a;
}

ServerInfo ServerInfo::fromJson(const Json& row) {
    constexpr QStringView where = u"/servers";
    asMap(row, where);

    ServerInfo s;
    s.name = str({&row}, kServerRowName, std::nullopt, where);
    if (const Json* broker = sub(&row, kBrokerRowObj))
        s.broker = textOr({broker}, kBrokerRowName);
    else
        s.broker = textOr({&row}, kBrokerRowText);
    const QString kind = lowerText({&row}, kServerRowKind);
    // The name serves as the code when the row has none, so it must be read first.
    s.code = textOr({&row}, kServerCode, s.name);
    s.isDemo = kind.contains(QLatin1String("demo")) || boolOr({&row}, kIsDemo) ||
               s.name.toLower().contains(QLatin1String("demo"));
    return s;
}

SessionInfo SessionInfo::fromJson(const Json& row) {
    SessionInfo s;
    // A row that is not an object gives the default session, "Unknown device" with no address or
    // time, instead of an error.
    if (!row.is_object()) return s;
    s.device = textOr({&row}, kDevice, s.device);
    s.ip = textOr({&row}, kIp);
    try {
        s.lastSeen = time({&row}, kLastSeen);
    } catch (const WireError&) {
        // A time outside the supported dates is no time; this reader never fails.
    }
    s.current = boolOr({&row}, kCurrent);
    return s;
}

}  // namespace ov
