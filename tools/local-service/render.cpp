/*
 * Turns the broker's accounts, positions, orders, deals, alerts, sessions and bars into JSON for
 * the wire. The builders only read: facts come from the record passed in, from Market for
 * instruments and current prices, and from Broker for calculated amounts. The style's aliases flag
 * picks between two sets of keys, which differ in nesting and in the fields they carry, so a new
 * field has to be considered for both. Prices, lots and times go through WireStyle, which decides
 * their form, while money amounts such as profit, swap and balance are passed on unformatted.
 */
#include "render.h"

#include <QCryptographicHash>

namespace ov::ls {

namespace {

// Zero points stand for "not set", so a stop of 0 gives null and any other value gives the JSON
// passed in. The caller has already rendered that value by then; for an unset level it is simply
// dropped.
Json orNull(qint64 points, const Json& value) {
    return points ? value : Json(nullptr);
}

}  // namespace

// Lets the callers use the result without a null check: an id that Market does not know ends the
// whole rendering with a 500 instead of producing a row with gaps. The reference points at the
// instrument Market returned, not at a copy.
const Instrument& Render::instrument(qint64 id) const {
    const Instrument* in = m_broker.market().find(id);
    if (!in) throw ServiceError(500, "Unknown instrument in the account.");
    return *in;
}

// Wraps rows in an object with a single member, whose key follows the same flag as the row fields.
// The rows are taken by value and moved in, so a caller that is done with a long list should pass
// it with std::move.
Json Render::list(const char* key, const char* altKey, Json rows) const {
    return Json{{m_style.aliases ? altKey : key, std::move(rows)}};
}

Json Render::quote(const Instrument& in) const {
    const Market& m = m_broker.market();
    const WireStyle& s = m_style;
    // The number of lot decimals belongs to the instrument, so minimum, maximum and step are all
    // rendered with the same precision.
    const int ld = in.lotDecimals();
    // This shape gathers the identity fields in a nested "instrument" object and has no spread;
    // the flat shape below puts everything on one level.
    if (s.aliases) {
        return Json{{"instrument",
                     {{"id", s.id(in.id)},
                      {"code", in.symbol},
                      {"long_name", in.description},
                      {"category", in.assetClass},
                      {"precision", in.digits}}},
                    {"bid", s.price(m.bid(in.id), in.digits)},
                    {"ask", s.price(m.ask(in.id), in.digits)},
                    {"pct_change", s.real(m.changePct(in.id), 2)},
                    {"contract", s.real(in.contractSize, 4)},
                    {"commission_per_lot", s.real(in.commissionPerLot, 2)},
                    {"swap_long", s.real(in.swapLong, 6)},
                    {"swap_short", s.real(in.swapShort, 6)},
                    {"volume_min", s.lots(in.minLot, ld)},
                    {"volume_max", s.lots(in.maxLot, ld)},
                    {"volume_step", s.lots(in.lotStep, ld)},
                    {"trade_mode", in.tradeMode},
                    {"day_high", s.price(m.dayHigh(in.id), in.digits)},
                    {"day_low", s.price(m.dayLow(in.id), in.digits)}};
    }
    return Json{{"instrument_id", s.id(in.id)},
                {"symbol", in.symbol},
                {"description", in.description},
                {"asset_class", in.assetClass},
                {"bid", s.price(m.bid(in.id), in.digits)},
                {"ask", s.price(m.ask(in.id), in.digits)},
                {"digits", in.digits},
                {"spread", in.spread},
                {"change_pct", s.real(m.changePct(in.id), 2)},
                {"contract_size", s.real(in.contractSize, 4)},
                {"commission_per_lot", s.real(in.commissionPerLot, 2)},
                {"swap_long", s.real(in.swapLong, 6)},
                {"swap_short", s.real(in.swapShort, 6)},
                {"min_lot", s.lots(in.minLot, ld)},
                {"max_lot", s.lots(in.maxLot, ld)},
                {"lot_step", s.lots(in.lotStep, ld)},
                {"trade_mode", in.tradeMode},
                {"session_high", s.price(m.dayHigh(in.id), in.digits)},
                {"session_low", s.price(m.dayLow(in.id), in.digits)}};
}

// Combines what is stored in the position with two live values, the current price and the profit,
// so two calls for the same position can differ. Throws through instrument() when the instrument
// is unknown.
Json Render::position(const Account& a, const Position& p) const {
    const Instrument& in = instrument(p.instrumentId);
    const Market& m = m_broker.market();
    const WireStyle& s = m_style;
    const int ld = in.lotDecimals();
    // The current price is the one at which the position would be closed: a buy is closed by
    // selling at the bid, a sell by buying at the ask. With bid 100 and ask 102, a buy shows 100
    // and a sell shows 102.
    const qint64 current = p.side == Side::Buy ? m.bid(in.id) : m.ask(in.id);
    // Asked from the broker with the account rather than worked out here from the two prices, so
    // the amount shown is the broker's own figure.
    const qint64 profit = m_broker.profit(a, p);
    // Here the side is a number, 0 for buy and 1 for sell, and a missing stop or target is the
    // plain number 0, whereas the other shape sends null. Margin and trailing values are not part
    // of this shape.
    if (s.aliases) {
        return Json{{"ticket", s.id(p.id)},
                    {"instrument", {{"id", s.id(in.id)}, {"name", in.symbol}}},
                    {"type", p.side == Side::Buy ? 0 : 1},
                    {"volume", s.lots(p.lots, ld)},
                    {"price_open", s.price(p.openPrice, in.digits)},
                    {"price_current", s.price(current, in.digits)},
                    {"stop_loss", p.sl ? s.price(p.sl, in.digits) : Json(0)},
                    {"take_profit", p.tp ? s.price(p.tp, in.digits) : Json(0)},
                    {"pnl", profit},
                    {"storage", p.swap},
                    {"commissions", p.commission},
                    {"open_time", s.time(p.openedAt)},
                    {"order", s.id(p.orderId)}};
    }
    // Kept in a variable because the trailing fields may still be added before it is returned.
    Json row{{"id", s.id(p.id)},
             {"instrument_id", s.id(in.id)},
             {"symbol", in.symbol},
             {"side", sideName(p.side)},
             {"lots", s.lots(p.lots, ld)},
             {"open_price", s.price(p.openPrice, in.digits)},
             {"current_price", s.price(current, in.digits)},
             {"sl", orNull(p.sl, s.price(p.sl, in.digits))},
             {"tp", orNull(p.tp, s.price(p.tp, in.digits))},
             {"profit", profit},
             {"swap", p.swap},
             {"commission", p.commission},
             {"margin", p.margin},
             {"opened_at", s.time(p.openedAt)},
             {"order_id", s.id(p.orderId)}};
    // Without a trailing stop both keys are absent, not null, so a reader has to test for their
    // presence. The step is sent even when it is 0, as long as the distance is set.
    if (p.trailPoints) {
        row["trailing_points"] = p.trailPoints;
        row["trailing_step"] = p.trailStep;
    }
    return row;
}

// A waiting order has no profit or current price, so only the instrument is looked up, and its
// digits and lot decimals format the stored values.
Json Render::pending(const PendingOrder& o) const {
    const Instrument& in = instrument(o.instrumentId);
    const WireStyle& s = m_style;
    const int ld = in.lotDecimals();
    // Side and kind are joined into one word here, the side's name followed by "_limit" or
    // "_stop"; the other shape keeps them as two fields. The creation time is sent only in the
    // other shape.
    if (s.aliases) {
        return Json{{"ticket", s.id(o.id)},
                    {"instrument", {{"id", s.id(in.id)}, {"symbol", in.symbol}}},
                    {"order_type", std::string(sideName(o.side)) + (o.limit ? "_limit" : "_stop")},
                    {"volume", s.lots(o.lots, ld)},
                    {"trigger_price", s.price(o.price, in.digits)},
                    {"stop_loss", o.sl ? s.price(o.sl, in.digits) : Json(0)},
                    {"take_profit", o.tp ? s.price(o.tp, in.digits) : Json(0)}};
    }
    return Json{{"id", s.id(o.id)},
                {"instrument_id", s.id(in.id)},
                {"symbol", in.symbol},
                {"side", sideName(o.side)},
                {"type", o.limit ? "limit" : "stop"},
                {"lots", s.lots(o.lots, ld)},
                {"price", s.price(o.price, in.digits)},
                {"sl", orNull(o.sl, s.price(o.sl, in.digits))},
                {"tp", orNull(o.tp, s.price(o.tp, in.digits))},
                {"created_at", s.time(o.createdAt)}};
}

// Unlike positions and pending orders, a deal still renders when its instrument is no longer
// known. It carries its own symbol and digits, so prices are formatted from the record and not
// from Market.
Json Render::deal(const Deal& d) const {
    const WireStyle& s = m_style;
    const Instrument* in = m_broker.market().find(d.instrumentId);
    // Lot decimals are the one thing not stored in the deal, hence the lookup that may return
    // null. For an unknown instrument the lots are shown with 2 decimals.
    const int ld = in ? in->lotDecimals() : 2;
    if (s.aliases) {
        return Json{{"deal", s.id(d.id)},
                    {"instrument", {{"symbol", d.symbol}, {"digits", d.digits}}},
                    {"direction", sideName(d.side)},
                    {"volume_lots", s.lots(d.lots, ld)},
                    {"price_open", s.price(d.openPrice, d.digits)},
                    {"price_close", s.price(d.closePrice, d.digits)},
                    {"pnl", d.profit},
                    {"storage", d.swap},
                    {"commissions", d.commission},
                    {"time_open", s.time(d.openedAt)},
                    {"close_time", s.time(d.closedAt)},
                    {"reason", d.reason}};
    }
    // Only this shape carries the position id, the instrument id and the net result; the other
    // gives profit, swap and commission without a total.
    return Json{{"id", s.id(d.id)},
                {"position_id", s.id(d.positionId)},
                {"instrument_id", s.id(d.instrumentId)},
                {"symbol", d.symbol},
                {"side", sideName(d.side)},
                {"lots", s.lots(d.lots, ld)},
                {"open_price", s.price(d.openPrice, d.digits)},
                {"close_price", s.price(d.closePrice, d.digits)},
                {"digits", d.digits},
                {"profit", d.profit},
                {"swap", d.swap},
                {"commission", d.commission},
                {"net", d.net()},
                {"opened_at", s.time(d.openedAt)},
                {"closed_at", s.time(d.closedAt)},
                {"reason", d.reason}};
}

// A firedAt of 0 means the alert has not fired. Both the flag and the time are derived from that
// one field, so they cannot contradict each other: 0 gives false and null, any other value gives
// true and a time.
Json Render::alert(const Alert& al) const {
    const Instrument& in = instrument(al.instrumentId);
    const WireStyle& s = m_style;
    const char* way = al.above ? "above" : "below";
    if (s.aliases) {
        return Json{{"id", s.id(al.id)},
                    {"instrument", {{"id", s.id(in.id)}, {"name", in.symbol}}},
                    {"type", al.above ? ">" : "<"},
                    {"level", s.price(al.price, in.digits)},
                    {"fired", al.firedAt != 0},
                    {"fired_at", al.firedAt ? s.time(al.firedAt) : Json(nullptr)}};
    }
    // The same word is sent under "condition" and "direction", so a reader may use either key; a
    // change to the wording reaches both.
    return Json{{"id", s.id(al.id)},
                {"instrument_id", s.id(in.id)},
                {"symbol", in.symbol},
                {"condition", way},
                {"direction", way},
                {"price", s.price(al.price, in.digits)},
                {"triggered", al.firedAt != 0},
                {"triggered_at", al.firedAt ? s.time(al.firedAt) : Json(nullptr)},
                {"created_at", s.time(al.createdAt)}};
}

// Whether the row is the caller's own session is decided outside and passed in. The id is derived
// from the token alone, so it stays the same for as long as the token does. SHA-256 gives 64 hex
// characters, of which the first 12 are kept; code that finds a session by this id has to shorten
// the digest in the same way.
Json Render::session(const Session& ses, bool current) const {
    const WireStyle& s = m_style;
    // Never the token itself: a short digest names the session.
    const std::string id =
        QCryptographicHash::hash(QByteArray::fromStdString(ses.token), QCryptographicHash::Sha256)
            .toHex()
            .left(12)
            .toStdString();
    if (s.aliases)
        return Json{{"id", id},
                    {"user_agent", ses.device},
                    {"ip_address", ses.ip},
                    {"last_used", s.time(ses.lastSeen)},
                    {"is_current", current}};
    return Json{{"id", id},
                {"device", ses.device},
                {"ip", ses.ip},
                {"last_seen", s.time(ses.lastSeen)},
                {"created_at", s.time(ses.createdAt)},
                {"current", current}};
}

// Both shapes derive the "demo" or "live" word from the one demo flag; the second also sends the
// flag itself and nests the broker's name in an object.
Json Render::server(const ServerInfo& srv) const {
    if (m_style.aliases)
        return Json{{"server_code", srv.code},
                    {"display_name", srv.name},
                    {"broker_name", srv.broker},
                    {"environment", srv.demo ? "demo" : "live"}};
    return Json{{"code", srv.code},
                {"name", srv.name},
                {"broker", {{"name", srv.broker}}},
                {"kind", srv.demo ? "demo" : "live"},
                {"is_demo", srv.demo}};
}

// Describes the account together with its server and broker. The figures are fetched once, so
// balance, equity and margin values in one reply come from the same calculation. The read-only
// mark depends on the caller's argument, not on the account.
Json Render::me(const Account& a, bool readOnly) const {
    const Figures f = m_broker.figures(a);
    const ServerInfo* srv = m_broker.server(a.server);
    // The account's server may not be in the broker's list. Its code then serves as the name and
    // the broker name is left empty, so the reply still has all its keys.
    const std::string serverName = srv ? srv->name : a.server;
    const std::string brokerName = srv ? srv->broker : "";
    // The margin level is optional and becomes null when the broker gives none, which keeps it
    // distinct from a real level of 0.
    const Json level = f.level ? Json(*f.level) : Json(nullptr);
    static const char* kRisk =
        "Trading leveraged products carries a high level of risk and may not be suitable for all "
        "investors. Losses can exceed deposits.";
    if (m_style.aliases) {
        return Json{{"account",
                     {{"account_number", a.login},
                      {"name", a.name},
                      {"currency", a.currency},
                      {"leverage", a.leverage},
                      {"is_demo", a.demo},
                      {"investor", readOnly},
                      {"balance_minor", f.balance},
                      {"credit", f.credit},
                      {"equity_minor", f.equity},
                      {"floating_pl", f.floating},
                      {"used_margin", f.margin},
                      {"margin_free", f.freeMargin},
                      {"level", level},
                      {"margin_call_level", a.marginCall},
                      {"stop_out_level", a.stopOut}}},
                    {"server_name", serverName},
                    {"broker_name", brokerName},
                    {"group_name", a.group},
                    {"branding",
                     {{"display_name", brokerName},
                      {"license", "Test licence 000000"},
                      {"color", "#3D7BF7"},
                      {"risk_disclaimer", kRisk},
                      {"contact",
                       {{"support_email", "support@orvane.example"},
                        {"support_phone", "+44 20 0000 0000"},
                        {"website_url", "https://orvane.example"}}}}}};
    }
    // The server's kind is taken from the account's own demo flag, not from the server record, so
    // it is known even when the server lookup found nothing.
    return Json{
        {"login", a.login},
        {"currency", a.currency},
        {"leverage", a.leverage},
        {"group", a.group},
        {"is_demo", a.demo},
        {"read_only", readOnly},
        {"balance", f.balance},
        {"credit", f.credit},
        {"equity", f.equity},
        {"floating", f.floating},
        {"margin", f.margin},
        {"free_margin", f.freeMargin},
        {"margin_level", level},
        {"margin_call", a.marginCall},
        {"stop_out", a.stopOut},
        {"server", {{"code", a.server}, {"name", serverName}, {"kind", a.demo ? "demo" : "live"}}},
        {"broker",
         {{"name", brokerName},
          {"legal_name", brokerName + " Ltd"},
          {"website", "https://orvane.example"},
          {"email", "support@orvane.example"},
          {"phone", "+44 20 0000 0000"},
          {"address", "1 Example Street, London"},
          {"licence", "Test licence 000000"},
          {"colour", "#3D7BF7"},
          {"risk_warning", kRisk}}},
        {"trader", {{"name", a.name}}}};
}

// Bars keep the order in which they are passed in, and all of them use the digits of the one
// instrument. Their times go through barTime, not through the time call used for the other
// records.
Json Render::candles(const Instrument& in, const std::vector<Bar>& bars) const {
    const WireStyle& s = m_style;
    // Made an array from the start, so that no bars at all give an empty list and not null.
    Json rows = Json::array();
    for (const Bar& b : bars) {
        // Tested before the aliases flag, so it wins when both are set. Positions carry the
        // meaning here: time, open, high, low, close, volume; reordering them would change what a
        // reader sees without any key to show it.
        if (s.candleArrays) {
            rows.push_back(
                Json::array({s.barTime(b.t), s.price(b.o, in.digits), s.price(b.h, in.digits),
                             s.price(b.l, in.digits), s.price(b.c, in.digits), b.v}));
        } else if (s.aliases) {
            rows.push_back(Json{{"time", s.barTime(b.t)},
                                {"open", s.price(b.o, in.digits)},
                                {"high", s.price(b.h, in.digits)},
                                {"low", s.price(b.l, in.digits)},
                                {"close", s.price(b.c, in.digits)},
                                {"volume", b.v}});
        } else {
            rows.push_back(Json{{"t", s.barTime(b.t)},
                                {"o", s.price(b.o, in.digits)},
                                {"h", s.price(b.h, in.digits)},
                                {"l", s.price(b.l, in.digits)},
                                {"c", s.price(b.c, in.digits)},
                                {"v", b.v}});
        }
    }
    // The outer key depends on aliases alone, whatever the row form: with candleArrays and aliases
    // both set, the reply is "bars" holding six-item arrays.
    return list("candles", "bars", std::move(rows));
}

}  // namespace ov::ls
