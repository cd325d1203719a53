/*
 * Computes period statements, cost totals and currency exposure from an account's records, and
 * writes statements as JSON, CSV or PDF. The period reports share one path: dealsIn picks and
 * orders the deals, totalsOf folds them, and balanceAt replays the ledger up to each end of the
 * period. The CSV and PDF forms are both laid out from one text table, whose totals come from the
 * JSON statement, so the three formats agree. Money stays in integer minor units of the account
 * currency until it is turned into text. Nothing is kept between calls, and the account is read
 * but not changed.
 */
#include "reports.h"

#include "clock.h"
#include "market.h"
#include "wire.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace ov::ls {

namespace {

// grossProfit and grossLoss add up the price result alone, while winSum, lossSum, best and worst
// use the net result. grossLoss is held as a positive amount, lossSum as a negative one.
struct Totals {
    qint64 trades = 0, wins = 0, grossProfit = 0, grossLoss = 0, swap = 0, commission = 0;
    qint64 net = 0, best = 0, worst = 0, winSum = 0, lossSum = 0, losses = 0, lots = 0;
    qint64 maxDrawdown = 0;
};

// Expects the deals in closing order, as dealsIn returns them, because the drawdown depends on the
// sequence. An empty list gives zeros throughout.
Totals totalsOf(const std::vector<const Deal*>& deals) {
    Totals t;
    qint64 cum = 0, peak = 0;
    for (const Deal* d : deals) {
        const qint64 net = d->net();
        ++t.trades;
        // The sign of the price result decides here, the sign of the net result below. A deal with
        // profit 100 and net -20 therefore adds to grossProfit and still counts as a loss.
        if (d->profit > 0) t.grossProfit += d->profit;
        if (d->profit < 0) t.grossLoss += -d->profit;
        t.swap += d->swap;
        t.commission += d->commission;
        t.net += net;
        t.lots += d->lots;
        // The first deal sets both extremes. Starting from 0 instead would report a best of 0 for
        // a period in which every deal lost.
        if (t.trades == 1 || net > t.best) t.best = net;
        if (t.trades == 1 || net < t.worst) t.worst = net;
        // A net of exactly zero is neither a win nor a loss, but it is in trades and so lowers the
        // win rate.
        if (net > 0) {
            ++t.wins;
            t.winSum += net;
        } else if (net < 0) {
            ++t.losses;
            t.lossSum += net;
        }
        // Nets of 100, -30, -50 and 40 run to 100, 70, 20 and 60, so the largest fall from the
        // peak is 80. The peak starts at 0, so a loss on the very first deal already counts as
        // drawdown.
        cum += net;
        peak = std::max(peak, cum);
        t.maxDrawdown = std::max(t.maxDrawdown, peak - cum);
    }
    return t;
}

// The result points into a.deals, so it must not be used after that list changes. The period
// includes start and excludes end, which keeps a deal on the border out of two adjoining periods.
std::vector<const Deal*> dealsIn(const Account& a, qint64 start, qint64 end) {
    std::vector<const Deal*> out;
    for (const Deal& d : a.deals)
        if (d.closedAt >= start && d.closedAt < end) out.push_back(&d);
    // Deals closed in the same millisecond keep their stored order, so repeated reports list them
    // alike and give the same drawdown.
    std::stable_sort(out.begin(), out.end(),
                     [](const Deal* x, const Deal* y) { return x->closedAt < y->closedAt; });
    return out;
}

// The balance just before t, built up from zero over the account's whole record. With t at the
// start of a period its first moment is left out, and with t at the end the whole period is in,
// which matches the bounds of dealsIn.
qint64 balanceAt(const Account& a, qint64 t) {
    qint64 b = 0;
    for (const Operation& op : a.operations)
        if (op.at < t) b += op.amount;
    for (const Deal& d : a.deals)
        if (d.closedAt < t) b += d.net();
    return b;
}

// Scales, rounds to a whole number and scales back: 66.666 at one decimal becomes 667 and then
// 66.7.
double rounded(double v, int decimals) {
    const double p = pow10(decimals);
    return static_cast<double>(roundHalfAway(static_cast<long double>(v) * p)) / p;
}

// A percentage, or null when there is nothing to divide by, so that no trades is told apart from
// no wins. Two wins in three trades give 66.7 at one decimal.
Json rate(qint64 part, qint64 whole, int decimals) {
    if (whole <= 0) return nullptr;
    return rounded(static_cast<double>(part) * 100.0 / static_cast<double>(whole), decimals);
}

// Null when there are no losses, since the ratio then has no finite value. A gain of 300 against a
// loss of 200 gives 1.5.
Json factor(qint64 gain, qint64 loss) {
    if (loss <= 0) return nullptr;
    return rounded(static_cast<double>(gain) / static_cast<double>(loss), 2);
}

std::string major(qint64 minor, const std::string& currency) {
    return fixed(minor, minorDigits(currency));
}

// A text cell of a CSV file: quoted when needed, and never read as a formula by a spreadsheet.
std::string csvText(const std::string& s) {
    // The apostrophe goes in before the quoting test, so it ends up inside the quotes: =1,2 is
    // written as "'=1,2".
    std::string v = s;
    if (!v.empty() &&
        (v[0] == '=' || v[0] == '+' || v[0] == '-' || v[0] == '@' || v[0] == '\t' || v[0] == '\r'))
        v.insert(0, "'");
    // Text without a comma, quote or line break goes out bare. Otherwise it is wrapped in quotes
    // and inner quotes are doubled, so a"b becomes "a""b".
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Lots are stored in ten-thousandths. With two lot decimals the divisor is 100, so 1500 prints as
// 0.15, while 1550 leaves a remainder and prints with four decimals as 0.1550, losing nothing. An
// instrument the market no longer knows is treated as having two decimals.
std::string lotsText(const Broker& broker, const Deal& d) {
    const Instrument* in = broker.market().find(d.instrumentId);
    const int ld = in ? in->lotDecimals() : 2;
    qint64 div = 1;
    for (int i = ld; i < 4; ++i) div *= 10;
    return d.lots % div == 0 ? fixed(d.lots / div, ld) : fixed(d.lots, 4);
}

// Relies on the fixed layout of the text below: the date fills the first ten characters and the
// minutes end five after position 11, giving 2024-03-04 12:00.
std::string isoShort(qint64 ms) {
    std::string s = isoTime(ms);  // 2024-03-04T12:00:00Z
    return s.substr(0, 10) + " " + s.substr(11, 5);
}

}  // namespace

Json historyReply(const Account& a, const Render& render, qint64 start, qint64 end, int tzMinutes) {
    const std::vector<const Deal*> deals = dealsIn(a, start, end);
    const Totals t = totalsOf(deals);

    Json rows = Json::array();
    // The totals needed the oldest deal first, the reply lists the newest first, so the same list
    // is walked backwards.
    for (auto it = deals.rbegin(); it != deals.rend(); ++it) rows.push_back(render.deal(**it));

    qint64 deposits = 0, withdrawals = 0;
    Json operations = Json::array();
    // Operations are shown in reverse of their stored order, without sorting, and are filtered by
    // the same bounds as the deals.
    for (auto it = a.operations.rbegin(); it != a.operations.rend(); ++it) {
        const Operation& op = *it;
        if (op.at < start || op.at >= end) continue;
        // The sign moves into the direction and the amount is sent as a magnitude. Zero counts as
        // incoming.
        if (op.amount >= 0)
            deposits += op.amount;
        else
            withdrawals += -op.amount;
        operations.push_back(Json{{"id", op.id},
                                  {"direction", op.amount >= 0 ? "in" : "out"},
                                  {"amount", op.amount >= 0 ? op.amount : -op.amount},
                                  {"kind", op.kind},
                                  {"counterparty", op.counterparty},
                                  {"method", op.method},
                                  {"at", isoTime(op.at)}});
    }

    // The map sorts by its date text, which for year-month-day is also time order, and the running
    // sum below needs that. A day without a closed deal gets no row.
    std::map<std::string, qint64> byDay;
    for (const Deal* d : deals) byDay[dateKey(d->closedAt, tzMinutes)] += d->net();
    Json days = Json::array();
    qint64 cumulative = 0;
    for (const auto& [day, net] : byDay) {
        cumulative += net;
        days.push_back(Json{{"day", day}, {"net", net}, {"cumulative", cumulative}});
    }

    const qint64 opening = balanceAt(a, start);
    const qint64 closing = balanceAt(a, end);
    const qint64 netFunding = deposits - withdrawals;
    // What the deals and operations do not account for. An opening of 1000, funding of 500, a net
    // of 20 and a closing of 1520 leave 0. The balances and the sums select their records
    // separately, so a change to the period bounds in one place has to be made in the others too.
    const qint64 unexplained = closing - opening - netFunding - t.net;
    const WireStyle& s = render.style();
    // Either figure may be null, so both stay Json, and the style is applied below to real
    // numbers, as reading a double from null would throw.
    const Json winRate = rate(t.wins, t.trades, 1);
    const Json pf = factor(t.grossProfit, t.grossLoss);
    // Swap is signed, so a charge raises the costs: commission 30 and swap -5 give 35. The
    // averages fall back to 0 when their count is 0, which also avoids dividing by it.
    Json summary{
        {"net", t.net},
        {"gross_profit", t.grossProfit},
        {"gross_loss", t.grossLoss},
        {"swap", t.swap},
        {"commission", t.commission},
        {"costs", t.commission - t.swap},
        {"deposits", deposits},
        {"withdrawals", withdrawals},
        {"net_funding", netFunding},
        {"opening_balance", opening},
        {"closing_balance", closing},
        {"unexplained", unexplained},
        {"reconciles", unexplained == 0},
        {"best", t.best},
        {"worst", t.worst},
        {"avg_win", t.wins ? roundHalfAway(static_cast<long double>(t.winSum) / t.wins) : 0},
        {"avg_loss", t.losses ? roundHalfAway(static_cast<long double>(t.lossSum) / t.losses) : 0},
        {"expectancy", t.trades ? roundHalfAway(static_cast<long double>(t.net) / t.trades) : 0},
        {"max_drawdown", t.maxDrawdown},
        {"trades", t.trades},
        {"win_rate", winRate.is_null() ? winRate : s.real(winRate.get<double>(), 1)},
        {"profit_factor", pf.is_null() ? pf : s.real(pf.get<double>(), 2)}};
    // The list call creates the reply object, so it comes before the other members are attached.
    Json reply = render.list("trades", "deals", std::move(rows));
    reply["operations"] = std::move(operations);
    reply["by_day"] = std::move(days);
    reply["summary"] = std::move(summary);
    reply["currency"] = a.currency;
    return reply;
}

// Trades run oldest first here, and no wire style is applied. Prices and lots are sent as decimal
// numbers, money in minor units.
Json statementJson(const Broker& broker, const Account& a, qint64 start, qint64 end) {
    const std::vector<const Deal*> deals = dealsIn(a, start, end);
    const Totals t = totalsOf(deals);
    const qint64 opening = balanceAt(a, start), closing = balanceAt(a, end);
    // The server may be unknown to the broker. The reply then carries the code stored with the
    // account and an empty broker name.
    const ServerInfo* srv = broker.server(a.server);
    Json trades = Json::array();
    for (const Deal* d : deals) {
        trades.push_back(
            Json{{"id", d->id},
                 {"symbol", d->symbol},
                 {"side", sideName(d->side)},
                 {"lots", static_cast<double>(d->lots) / kLotScale},
                 {"open_price", static_cast<double>(d->openPrice) / pow10(d->digits)},
                 {"close_price", static_cast<double>(d->closePrice) / pow10(d->digits)},
                 {"opened_at", isoTime(d->openedAt)},
                 {"closed_at", isoTime(d->closedAt)},
                 {"profit", d->profit},
                 {"swap", d->swap},
                 {"commission", d->commission},
                 {"net", d->net()}});
    }
    // The end is exclusive, so one millisecond is taken off to name the last day covered: midnight
    // of 1 April is shown as 31 March.
    return Json{
        {"account",
         {{"login", a.login},
          {"name", a.name},
          {"broker", srv ? srv->broker : ""},
          {"server", srv ? srv->name : a.server},
          {"currency", a.currency}}},
        {"period", {{"start", dateKey(start)}, {"end", dateKey(end - 1)}}},
        {"balance", {{"opening", opening}, {"closing", closing}, {"change", closing - opening}}},
        {"stats",
         {{"trades", t.trades},
          {"net", t.net},
          {"win_rate", rate(t.wins, t.trades, 1)},
          {"profit_factor", factor(t.grossProfit, t.grossLoss)},
          {"gross_win", t.grossProfit},
          {"gross_loss", t.grossLoss},
          {"best", t.best},
          {"worst", t.worst},
          {"commission", t.commission},
          {"swap", t.swap},
          {"lots", rounded(static_cast<double>(t.lots) / kLotScale, 4)}}},
        {"trades", std::move(trades)}};
}

namespace {

// The deal rows are made from the stored integers rather than from the JSON numbers, so prices and
// amounts do not pass through floating point on their way to text.
std::vector<std::vector<std::string>> statementTable(const Broker& broker, const Account& a,
                                                     qint64 start, qint64 end) {
    const Json st = statementJson(broker, a, start, end);
    const std::string& c = a.currency;
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"OrvaneTrader account statement"});
    rows.push_back({"Account", a.login});
    rows.push_back({"Holder", a.name});
    rows.push_back({"Server", st["account"]["server"].get<std::string>()});
    rows.push_back({"Currency", c});
    rows.push_back({"Period", dateKey(start), dateKey(end - 1)});
    rows.push_back({"Opening balance", major(st["balance"]["opening"].get<qint64>(), c)});
    rows.push_back({"Closing balance", major(st["balance"]["closing"].get<qint64>(), c)});
    rows.push_back({"Change", major(st["balance"]["change"].get<qint64>(), c)});
    rows.push_back({"Trades", std::to_string(st["stats"]["trades"].get<qint64>())});
    rows.push_back({"Net result", major(st["stats"]["net"].get<qint64>(), c)});
    rows.push_back({});
    // Twelve cells mark the header and the deal rows, and statementPdf tells them from the other
    // rows by that number. A new column must be added in both rows here and in that test.
    rows.push_back({"Deal", "Symbol", "Side", "Lots", "Opened (UTC)", "Open price", "Closed (UTC)",
                    "Close price", "Profit", "Swap", "Commission", "Net"});
    for (const Deal* d : dealsIn(a, start, end)) {
        rows.push_back({std::to_string(d->id), d->symbol, sideName(d->side), lotsText(broker, *d),
                        isoShort(d->openedAt), fixed(d->openPrice, d->digits),
                        isoShort(d->closedAt), fixed(d->closePrice, d->digits), major(d->profit, c),
                        major(d->swap, c), major(d->commission, c), major(d->net(), c)});
    }
    return rows;
}

}  // namespace

QByteArray statementCsv(const Broker& broker, const Account& a, qint64 start, qint64 end) {
    const auto rows = statementTable(broker, a, start, end);
    std::string out;
    // The texts a person typed (the holder's name) are the only free text here.
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) out += ',';
            // Numbers bypass csvText, which would put an apostrophe before a negative amount such
            // as -12.50. The test looks at characters alone, so plain dates and all-digit logins
            // pass as well.
            const bool number =
                !row[i].empty() && row[i].find_first_not_of("-0123456789.") == std::string::npos;
            out += number ? row[i] : csvText(row[i]);
        }
        out += "\r\n";
    }
    return QByteArray::fromStdString(out);
}

QByteArray statementPdf(const Broker& broker, const Account& a, qint64 start, qint64 end) {
    const auto rows = statementTable(broker, a, start, end);
    std::vector<std::string> lines;
    char buf[256];
    for (const auto& row : rows) {
        if (row.size() == 12) {
            // Each column has a width and an equal cut-off, so long text cannot push the others
            // aside and a line of 81 characters fits the buffer. The closing time comes before the
            // two prices, and the opening time, profit, swap and commission are left out for
            // space.
            std::snprintf(buf, sizeof buf,
                          "%-8.8s %-7.7s %-4.4s %7.7s %-16.16s %11.11s %11.11s %10.10s",
                          row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str(),
                          row[6].c_str(), row[5].c_str(), row[7].c_str(), row[11].c_str());
            lines.push_back(buf);
        } else {
            // Joins the first two cells with a colon and later ones with "to", as in "Period:
            // 2024-03-01 to 2024-03-31". The empty row becomes a blank line.
            std::string line;
            for (size_t i = 0; i < row.size(); ++i)
                line += (i ? (i == 1 ? ": " : " to ") : "") + row[i];
            lines.push_back(line);
        }
    }
    return pdfOfLines(lines);
}

QByteArray pdfOfLines(const std::vector<std::string>& lines) {
    constexpr size_t kPerPage = 60;
    // Rounds up, so 61 lines take two pages. No lines still give one empty page.
    const size_t pages = std::max<size_t>(1, (lines.size() + kPerPage - 1) / kPerPage);
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;  // of objects 1..n
    // An object gets its number from the order of the calls, and its offset is noted before its
    // text is added. The references written below count on that order, so moving a call breaks
    // them.
    auto object = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    // 1 catalog, 2 pages, 3 font, then a page and its content per page.
    std::string kids;
    // Page p is object 4 + 2p and its content 5 + 2p, so two pages are listed as "4 0 R 6 0 R".
    for (size_t p = 0; p < pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    for (size_t p = 0; p < pages; ++p) {
        std::string text = "BT\n/F1 8 Tf\n11 TL\n40 800 Td\n";
        for (size_t i = p * kPerPage; i < std::min(lines.size(), (p + 1) * kPerPage); ++i) {
            std::string esc;
            // Works on bytes, so a letter of two UTF-8 bytes becomes two question marks.
            // Parentheses and the backslash are escaped because they have a meaning inside a PDF
            // string.
            for (unsigned char c : lines[i]) {
                if (c == '(' || c == ')' || c == '\\') esc += '\\';
                esc += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
            }
            text += "(" + esc + ") Tj T*\n";
        }
        text += "ET";
        object(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 "
            "3 0 R >> >> /Contents " +
            std::to_string(5 + 2 * p) + " 0 R >>");
        // The length covers the text alone, without the line break before endstream.
        object("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
               "\nendstream");
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    char entry[32];
    for (size_t off : offsets) {
        // A cross-reference entry must be exactly 20 bytes, including the space before the line
        // break, because readers find entries by multiplying.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return QByteArray::fromStdString(pdf);
}

Json costReport(const Broker& broker, const Account& a, int months) {
    const qint64 now = broker.clock().now();
    // From the first day of the month (months - 1) back.
    const std::string thisMonth = dateKey(now).substr(0, 7);
    int y = std::stoi(thisMonth.substr(0, 4)), m = std::stoi(thisMonth.substr(5, 2));
    // For six months seen from March 2024, m becomes 3 - 5 = -2, and one step of the loop makes it
    // October 2023.
    m -= months - 1;
    while (m < 1) {
        m += 12;
        --y;
    }
    char first[32];
    std::snprintf(first, sizeof first, "%04d-%02d-01", y, m);
    const qint64 from = parseDateKey(first).value_or(0);

    struct Month {
        qint64 trades = 0, gross = 0, spread = 0, commission = 0, swap = 0, net = 0;
    };
    std::map<std::string, Month> byMonth;
    Month total;
    for (const Deal& d : a.deals) {
        if (d.closedAt < from) continue;
        // A month appears with its first deal, so there may be fewer rows than months_covered
        // says.
        Month& mo = byMonth[dateKey(d.closedAt).substr(0, 7)];
        for (Month* x : {&mo, &total}) {
            ++x->trades;
            // The spread is already inside the profit, so it is added back: a profit of 80 with a
            // spread of 20 is a gross of 100.
            x->gross += d.profit + d.spreadCost;
            x->spread += d.spreadCost;
            x->commission += d.commission;
            x->swap += d.swap;
            x->net += d.net();
        }
    }
    Json monthsJson = Json::array();
    for (auto it = byMonth.rbegin(); it != byMonth.rend(); ++it) {
        const Month& mo = it->second;
        monthsJson.push_back(Json{{"month", it->first},
                                  {"trades", mo.trades},
                                  {"gross", mo.gross},
                                  {"spread", mo.spread},
                                  {"commission", mo.commission},
                                  {"swap", mo.swap},
                                  {"net", mo.net}});
    }
    Json totalJson{{"trades", total.trades}, {"gross", total.gross},
                   {"spread", total.spread}, {"commission", total.commission},
                   {"swap", total.swap},     {"net", total.net},
                   {"spread_unknown", 0},    {"avg_slippage_points", 0.0}};
    // Without a positive gross a share would mean nothing, so the member is left out. Spread 20,
    // commission 10 and swap -5 on a gross of 100 give 0.35.
    if (total.gross > 0)
        totalJson["cost_share"] =
            rounded(static_cast<double>(total.spread + total.commission - total.swap) /
                        static_cast<double>(total.gross),
                    4);
    return Json{{"currency", a.currency},
                {"months_covered", months},
                {"total", totalJson},
                {"months", monthsJson}};
}

Json exposureReport(const Broker& broker, const Account& a) {
    const Market& market = broker.market();
    const Figures f = broker.figures(a);
    std::map<std::string, long double> net;
    Json positions = Json::array();
    int unpriced = 0;
    const bool hasCushion = f.margin > 0;
    // How far equity may fall before the stop-out level. Equity 100000, margin 20000 and a level
    // of 50 leave 100000 - 10000 = 90000. Without margin in use there is no such level.
    const qint64 cushion = hasCushion ? f.equity - f.margin * a.stopOut / 100 : 0;
    for (const Position& p : a.positions) {
        const Instrument* in = market.find(p.instrumentId);
        if (!in) continue;
        const auto rate = market.rate(in->quote, a.currency);
        Json row{{"symbol", in->symbol},
                 {"side", sideName(p.side)},
                 {"lots", static_cast<double>(p.lots) / kLotScale},
                 {"margin", p.margin}};
        // A position whose quote currency cannot be converted is still listed, but it is counted
        // as unpriced and stays out of the exposures.
        if (!rate) {
            ++unpriced;
        } else {
            const long double notional = static_cast<long double>(p.lots) / kLotScale *
                                         in->contractSize * market.mid(in->id) * *rate *
                                         pow10(minorDigits(a.currency));
            const long double sign = p.side == Side::Buy ? 1 : -1;
            // Buying holds the base currency and owes the quote currency for the same value, so
            // the two entries cancel out and a sale reverses both signs.
            net[in->base] += sign * notional;
            net[in->quote] -= sign * notional;
            // Assumes that this position alone moves: a cushion of 90000 at 50 per point is 1800
            // points.
            const long double perPoint = broker.pointValue(a, *in, p.lots);
            if (hasCushion && perPoint > 0)
                row["points_to_stop_out"] = rounded(static_cast<double>(cushion / perPoint), 1);
        }
        positions.push_back(std::move(row));
    }
    std::vector<std::pair<std::string, qint64>> lines;
    // Rounding waits until the sums are complete, so that small errors do not add up. The largest
    // exposure of either sign then comes first, with ties in currency order.
    for (const auto& [ccy, v] : net) lines.emplace_back(ccy, roundHalfAway(v));
    std::stable_sort(lines.begin(), lines.end(),
                     [](auto& x, auto& y) { return std::llabs(x.second) > std::llabs(y.second); });
    Json exposures = Json::array();
    for (const auto& [ccy, v] : lines) exposures.push_back(Json{{"currency", ccy}, {"net", v}});
    Json out{{"currency", a.currency}, {"stop_out_level", a.stopOut}};
    if (f.level) out["margin_level"] = *f.level;
    if (hasCushion) out["cushion"] = cushion;
    out["exposures"] = std::move(exposures);
    out["positions"] = std::move(positions);
    out["unpriced"] = unpriced;
    return out;
}

}  // namespace ov::ls
