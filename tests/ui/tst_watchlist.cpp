// The watchlist's rules: USD estimates and trading terms, grouping, order and filters, and the
// list model's repaint-or-reset decision.

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

#include "core/formats.h"
#include "ui/alerts/alertssheet.h"
#include "ui/assets/symbolterms.h"
#include "ui/assets/watchlist.h"
#include "ui/assets/watchmodel.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/pipprice.h"
#include "ui/common/sparkpainter.h"
#include "ui/common/textroles.h"

using namespace ov;

namespace {

// Builds a quote with just the fields these tests vary; contract size, trade mode, day change,
// session range, tick direction and sparkline stay at the defaults of Quote, and several tests
// count on those being unset.
Quote quote(const QString& symbol, double bid, double ask, int digits = 5,
            const QString& category = QStringLiteral("forex")) {
    Quote q;
    // Ids come from one counter for the whole run, so two quotes never share an id. Their values
    // depend on which tests ran before, so a test should read the id from the quote instead of
    // writing a number.
    static qint64 next = 1;
    q.id = next++;
    q.symbol = symbol;
    q.bid = bid;
    q.ask = ask;
    q.digits = digits;
    q.assetClass = category;
    return q;
}

// Flattens the headers to "TITLE:count", so one string list comparison covers titles, counts and
// group order together. Rows are skipped.
QStringList headers(const WatchView& v) {
    QStringList out;
    for (const WatchItem& i : v.items)
        if (i.kind == WatchItem::Kind::header)
            out << i.title + QLatin1Char(':') + QString::number(i.count);
    return out;
}

// A row item holds an index into the quote list, not a quote, so pass the very list the view was
// built from, in the same order. With another list the names would be wrong or the index out of
// range.
QStringList symbols(const WatchView& v, const QList<Quote>& quotes) {
    QStringList out;
    for (const WatchItem& i : v.items)
        if (i.kind == WatchItem::Kind::row) out << quotes[i.quote].symbol;
    return out;
}

QString row(const SymbolTerms& t, const QString& label) {
    for (const TermRow& r : t.rows)
        if (r.label == label) return r.value;
    return QStringLiteral("<none>");
}

}  // namespace

// Qt Test runs the private slots one after another. Where a slot has a partner ending in _data,
// that partner fills a table first and the slot then runs once per table row, fetching columns by
// name with QFETCH. The name and type in QFETCH must match the addColumn call, or the test aborts.
class TestWatchlist : public QObject {
    Q_OBJECT

private slots:
    void usdConversion_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QList<Quote>>("quotes");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("usd");
        // Bid and ask straddle round mids, 1.1 for EURUSD and 150 for USDJPY, so a conversion that
        // used one side of the price would drift from the expected text.
        const QList<Quote> quotes = {quote("EURUSD", 1.0999, 1.1001),
                                     quote("USDJPY", 149.99, 150.01), quote("usdchf", 0.8, 0.8)};
        QTest::newRow("USD as it is") << "USD" << QList<Quote>() << 12.5 << "$12.50";
        // A pair with USD second multiplies by the mid: 1000 × (1.0999 + 1.1001) / 2 = 1100.
        QTest::newRow("direct pair") << "EUR" << quotes << 1000.0 << "$1100.00";
        // A pair with USD first divides by the mid: 100 / 150 = 0.67 after rounding.
        QTest::newRow("inverse pair") << "JPY" << quotes << 100.0 << "$0.67";
        QTest::newRow("lower-case symbol") << "CHF" << quotes << 8.0 << "$10.00";
        QTest::newRow("none") << "GBP" << quotes << 1.0 << "—";
        // An inverse rate of 0 would mean dividing by zero, so the quote counts as absent and the
        // text is the dash.
        QTest::newRow("inverse at 0 skipped")
            << "CAD" << QList<Quote>{quote("USDCAD", 0, 0)} << 1.0 << "—";
        // USDEUR stands first and gives 1 / 0.5 = 2.00; the direct EURUSD would give 1.10. List
        // order decides, with no preference for the direct pair.
        QTest::newRow("the first in the list wins")
            << "EUR" << QList<Quote>{quote("USDEUR", 0.5, 0.5), quote("EURUSD", 1.1, 1.1)} << 1.0
            << "$2.00";
    }
    void usdConversion() {
        QFETCH(QString, currency);
        QFETCH(QList<Quote>, quotes);
        QFETCH(double, amount);
        QFETCH(QString, usd);
        // Comparing the formatted text checks the rounding and the dash for a missing rate in one
        // step, and avoids comparing doubles.
        QCOMPARE(usdText(toUsd(currency, quotes, amount)), usd);
    }

    void tradingTerms() {
        const OvColors& c = OvContext::colors();
        Quote eur = quote("EURUSD", 1.0999, 1.1001);
        eur.contractSize = 100000;
        // At 1:100 one lot of 100,000 EUR needs 1000 EUR, which is $1100.00 at the mid of 1.1. One
        // point is 0.00001, so on one lot it is worth 1 USD. The spread is 0.0002 / 0.00001 = 20
        // points.
        SymbolTerms t = symbolTerms(eur, {eur}, 100, c);
        QCOMPARE(row(t, "Margin for 1 lot"), QStringLiteral("≈ $1100.00"));
        QCOMPARE(row(t, "1 point on 1 lot"), QStringLiteral("≈ $1.00"));
        QCOMPARE(row(t, "Contract size"), QStringLiteral("100,000"));
        QCOMPARE(row(t, "Spread"), QStringLiteral("20 points"));
        QCOMPARE(row(t, "Today's range"), QStringLiteral("—"));
        QCOMPARE(row(t, "Commission per lot"), QStringLiteral("—"));
        QCOMPARE(row(t, "Category"), QStringLiteral("Forex"));
        QCOMPARE(row(t, "Trading"), QStringLiteral("Full"));
        QVERIFY(t.notice.isEmpty());
        QVERIFY(t.footnote.endsWith(QStringLiteral("The server's figure at execution is final.")));

        Quote jpy = quote("USDJPY", 149.99, 150.01, 3);
        jpy.contractSize = 100000;
        // Without a leverage the terms fall back to 1:100. The base currency is USD here, so the
        // margin is 100,000 / 100 = $1000.00 whatever the price. A point is 0.001 × 100,000 = 100
        // JPY, and 100 / 150 gives $0.67.
        t = symbolTerms(jpy, {jpy}, std::nullopt, c);
        QCOMPARE(row(t, "Your leverage"), QStringLiteral("1:100"));
        QCOMPARE(row(t, "Margin for 1 lot"), QStringLiteral("≈ $1000.00"));
        QCOMPARE(row(t, "1 point on 1 lot"), QStringLiteral("≈ $0.67"));

        // No size from the service (0 counts as none): the standard size, marked as estimated.
        Quote gold = quote("XAUUSD", 2300, 2301, 2, QStringLiteral("metal"));
        gold.contractSize = 0;
        // The commission is held in hundredths of a dollar: 750 must read $7.50.
        gold.commissionPerLot = 750;
        gold.tradeMode = QStringLiteral("close_only");
        t = symbolTerms(gold, {gold}, 100, c);
        QCOMPARE(row(t, "Contract size"), QStringLiteral("≈ 100"));
        QCOMPARE(row(t, "Commission per lot"), QStringLiteral("$7.50"));
        QVERIFY(t.footnote.startsWith(QStringLiteral("Contract size is the standard")));
        QCOMPARE(row(t, "Trading"), QStringLiteral("Close only"));
        // This looks the row up by position, not by label, so adding or removing a row before
        // index 12 means changing the number here.
        QCOMPARE(t.rows[12].colour, std::optional<QColor>(kPausedColour));
        QVERIFY(t.notice.startsWith(QStringLiteral("New XAUUSD orders are paused")));

        // A pair without a quote against USD: the estimates read "—".
        Quote gbpjpy = quote("GBPJPY", 190, 190.02, 3);
        // The list holds just GBPJPY, so neither GBP nor JPY has a way to USD. The "≈" stays in
        // front of the dash because the sign belongs to the row, not to the number.
        t = symbolTerms(gbpjpy, {gbpjpy}, 100, c);
        QCOMPARE(row(t, "Margin for 1 lot"), QStringLiteral("≈ —"));
        // A currency code at the end of the symbol is taken, as in DE40EUR. US500 ends in digits
        // and X is too short to hold a code, so both fall back to USD.
        QCOMPARE(quoteCurrency(QStringLiteral("US500")), QStringLiteral("USD"));
        QCOMPARE(quoteCurrency(QStringLiteral("DE40EUR")), QStringLiteral("EUR"));
        QCOMPARE(quoteCurrency(QStringLiteral("X")), QStringLiteral("USD"));
        // Decimals appear when there is a fraction to show: 1234.5 gets two places, 5000 gets
        // none.
        QCOMPARE(numText(1234.5), QStringLiteral("1,234.50"));
        QCOMPARE(numText(5000), QStringLiteral("5,000"));
    }

    void estimatedSizes_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("category");
        QTest::addColumn<double>("size");
        // Silver shares the metal category with gold but has its own size, 5000 against the 100
        // expected for XAUUSD above, so the symbol counts as well as the category.
        QTest::newRow("silver") << "XAGUSD"
                                << "metal" << 5000.0;
        QTest::newRow("gas") << "NATGAS"
                             << "commodity" << 10000.0;
        QTest::newRow("oil") << "UKOIL"
                             << "commodity" << 1000.0;
        QTest::newRow("index") << "US500"
                               << "index" << 1.0;
        QTest::newRow("crypto") << "BTCUSD"
                                << "crypto" << 1.0;
        // The category is empty and the symbol lower case, so the size of 100,000 has to come from
        // recognising two currency codes, whatever the case.
        QTest::newRow("pair") << "eurgbp"
                              << "" << 100000.0;
        QTest::newRow("other") << "AAPL"
                               << "equity" << 1.0;
    }
    void estimatedSizes() {
        QFETCH(QString, symbol);
        QFETCH(QString, category);
        QFETCH(double, size);
        // The helper leaves the service's contract size unset, which is what sends contractSize()
        // to its estimate; hence the flag is expected in all the rows.
        const ContractSize s = contractSize(quote(symbol, 1, 1, 2, category));
        QCOMPARE(s.size, size);
        QVERIFY(s.estimated);
    }

    void categoriesInOrder() {
        // Crypto comes first in the input but forex must come first in the output, so known
        // categories follow a fixed order, not that of the quotes. A quote without a category adds
        // no entry.
        const QList<Quote> quotes = {quote("BTCUSD", 1, 1, 2, "crypto"), quote("EURUSD", 1, 1),
                                     quote("COFFEE", 1, 1, 2, "soft_commodity"),
                                     quote("NOCAT", 1, 1, 2, "")};
        QCOMPARE(watchCategories(quotes), (QStringList{"forex", "crypto", "soft_commodity"}));
        QCOMPARE(categoryTitle(QStringLiteral("soft_commodity")), QStringLiteral("Soft commodity"));
        WatchInput in;
        in.quotes = quotes;
        const WatchView v = buildWatch(in);
        QCOMPARE(v.filter, QStringLiteral("all"));
        // Header titles are the category titles in capitals. The counts add up to three for four
        // quotes, since NOCAT has no category and gets no header.
        QCOMPARE(headers(v), (QStringList{"FOREX:1", "CRYPTO:1", "SOFT COMMODITY:1"}));
    }

    void filtersAndGroups_data() {
        QTest::addColumn<QStringList>("favourites");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("filter");  // empty: none chosen
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("collapsed");
        QTest::addColumn<QString>("effective");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("rows");
        // With no filter chosen, having a favourite makes "fav" the effective filter. A view of a
        // single filter carries no headers, hence the empty group list.
        QTest::newRow("favourites first")
            << QStringList{"GBPUSD"} << QStringList{} << ""
            << "" << QStringList{} << "fav" << QStringList{} << QStringList{"GBPUSD"};
        QTest::newRow("none: all")
            << QStringList{} << QStringList{} << ""
            << "" << QStringList{} << "all" << QStringList{"FOREX:3", "METALS:1"}
            << QStringList{"EURUSD", "GBPUSD", "EURGBP", "XAUUSD"};
        // A favourite moves out of its category's group instead of being listed twice: FOREX drops
        // from 3 to 2.
        QTest::newRow("favourite only under FAVOURITES")
            << QStringList{"EURUSD"} << QStringList{} << "all"
            << "" << QStringList{} << "all" << QStringList{"FAVOURITES:1", "FOREX:2", "METALS:1"}
            << QStringList{"EURUSD", "GBPUSD", "EURGBP", "XAUUSD"};
        // The collapsed set holds the group's key, "fav", not its title. The count still says 1
        // although the row is gone, so it counts members, not visible rows.
        QTest::newRow("collapsed keeps header and count")
            << QStringList{"EURUSD"} << QStringList{} << "all"
            << "" << QStringList{"fav"} << "all"
            << QStringList{"FAVOURITES:1", "FOREX:2", "METALS:1"}
            << QStringList{"GBPUSD", "EURGBP", "XAUUSD"};
        QTest::newRow("hidden left out")
            << QStringList{} << QStringList{"GBPUSD"} << "forex"
            << "" << QStringList{} << "forex" << QStringList{} << QStringList{"EURUSD", "EURGBP"};
        // Choosing "hidden" with nothing hidden falls back to "all", and the view reports the
        // filter in effect, not the one asked for.
        QTest::newRow("hidden without any: all")
            << QStringList{} << QStringList{} << "hidden"
            << "" << QStringList{} << "all" << QStringList{"FOREX:3", "METALS:1"}
            << QStringList{"EURUSD", "GBPUSD", "EURGBP", "XAUUSD"};
        // The search is trimmed and ignores case. XAUUSD matches through its description, and
        // EURGBP shows although hidden. The effective filter stays "metal", so the chip remains
        // chosen while the search overrides it.
        QTest::newRow("search ignores the chip and the hidden list")
            << QStringList{} << QStringList{"EURGBP"} << "metal"
            << " eur " << QStringList{} << "metal" << QStringList{}
            << QStringList{"EURUSD", "EURGBP", "XAUUSD"};
        // Under "hidden" the search narrows the hidden list instead of ignoring it: EURUSD matches
        // "eur" but is not hidden, and GBPUSD is hidden but does not match.
        QTest::newRow("search under hidden")
            << QStringList{} << QStringList{"EURGBP", "GBPUSD"} << "hidden"
            << "eur" << QStringList{} << "hidden" << QStringList{} << QStringList{"EURGBP"};
    }
    void filtersAndGroups() {
        QFETCH(QStringList, favourites);
        QFETCH(QStringList, hidden);
        QFETCH(QString, filter);
        QFETCH(QString, search);
        QFETCH(QStringList, collapsed);
        QFETCH(QString, effective);
        QFETCH(QStringList, groups);
        QFETCH(QStringList, rows);
        WatchInput in;
        Quote gold = quote("XAUUSD", 2300, 2301, 2, "metal");
        gold.description = QStringLiteral("Gold vs Euro");  // found by its description
        in.quotes = {quote("EURUSD", 1.1, 1.1), quote("GBPUSD", 1.2, 1.2),
                     quote("EURGBP", 0.8, 0.8), gold};
        in.favourites = favourites;
        in.hidden = hidden;
        // An empty column leaves the filter untouched, so the default choice between "fav" and
        // "all" is what gets tested.
        if (!filter.isEmpty()) in.filter = filter;
        in.search = search;
        in.collapsed = QSet<QString>(collapsed.begin(), collapsed.end());
        const WatchView v = buildWatch(in);
        QCOMPARE(v.filter, effective);
        QCOMPARE(headers(v), groups);
        QCOMPARE(symbols(v, in.quotes), rows);
    }

    void emptyNotes() {
        WatchInput in;
        in.quotes = {quote("EURUSD", 1, 1)};
        // EURUSD is in the list, so the emptiness comes from the search alone, and the note must
        // say so.
        in.search = QStringLiteral("zzz");
        QCOMPARE(watchEmptyText(buildWatch(in)), QStringLiteral("Nothing matches."));
        in.search.clear();
        // Unlike "hidden", an explicit "fav" gets its own note when empty, telling the user there
        // are no favourites yet.
        in.filter = QStringLiteral("fav");
        QVERIFY(watchEmptyText(buildWatch(in)).startsWith(QStringLiteral("No favourites yet.\n")));
        in.filter = QStringLiteral("metal");
        QCOMPARE(watchEmptyText(buildWatch(in)), QStringLiteral("Nothing here."));
    }

    void rowTexts() {
        const OvColors& c = OvContext::colors();
        // One quote is changed step by step, so the order of the checks matters: later ones rely
        // on fields set earlier.
        Quote q = quote("EURUSD", 1.1, 1.1);
        QCOMPARE(dayChangeText(q), QStringLiteral("today —"));
        QCOMPARE(trendColour(c, q), c.up);  // fewer than two mids
        // With no day change, the sparkline decides: from 1.2 to 1.1 is down.
        q.spark = {1.2, 1.1};
        QCOMPARE(trendColour(c, q), c.down);
        // Once a day change is known it takes precedence over the falling sparkline, and exactly 0
        // counts as up.
        q.changePct = 0;
        QCOMPARE(trendColour(c, q), c.up);
        q.changePct = -1.234;
        // The sign is the typographic minus, not the keyboard hyphen, so keep the character when
        // editing the text. The value is rounded to two places.
        QCOMPARE(dayChangeText(q), QStringLiteral("today −1.23%"));
        // The tick colour ignores the negative day change: with no tick direction it stays the
        // plain text colour.
        QCOMPARE(tickColour(c, q), c.text);
        q.tickDir = 1;
        QCOMPARE(tickColour(c, q), c.up);
        QVERIFY(sessionRangeText(q).isEmpty());
        q.sessionLow = 1.08;
        q.sessionHigh = 1.09;
        // Both ends are written with the quote's own digits, five here, so 1.08 reads 1.08000.
        QCOMPARE(sessionRangeText(q), QStringLiteral("L 1.08000   H 1.09000"));
    }

    void openPositionsCount() {
        WatchInput in;
        in.quotes = {quote("EURUSD", 1, 1)};
        Position p;
        p.id = QStringLiteral("1");
        p.symbol = QStringLiteral("EURUSD");
        // The same position twice gives 2: the count goes by entries in the list, without removing
        // equal ids.
        in.positions = {p, p};
        const WatchView v = buildWatch(in);
        // The items are the FOREX header and then the row, so the last one is the row that carries
        // the count.
        QCOMPARE(v.items.last().open, 2);
    }

    // A row in the wide terminal's left pane at its narrowest, default and widest width (the
    // list's 10-pixel scroll bar taken off): the trade mode's pill first, then the symbol whole,
    // then the open count and the spread; the sparkline at the default width.
    void rowLayout_data() {
        QTest::addColumn<int>("pane");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("open");
        QTest::addColumn<bool>("favourite");
        QTest::addColumn<QStringList>("pills");
        QTest::addColumn<bool>("whole");  // the symbol is not shortened
        QTest::addColumn<bool>("spark");
        const QString full = QStringLiteral("full"), closeOnly = QStringLiteral("close_only"),
                      disabled = QStringLiteral("disabled");
        const QString pts = QStringLiteral("12 pts"), two = QStringLiteral("2 open"),
                      paused = QStringLiteral("CLOSE ONLY"), off = QStringLiteral("DISABLED");
        QTest::newRow("560 all") << 560 << "EURUSD" << closeOnly << 2 << true
                                 << QStringList{paused, pts, two} << true << true;
        QTest::newRow("560 full") << 560 << "EURUSD" << full << 0 << false << QStringList{pts}
                                  << true << true;
        // Beside a long name there is no room for all three pills, and the spread is the one
        // dropped, so the open count outranks it.
        QTest::newRow("560 long name: whole before its pills")
            << 560 << "BITCOINCASH" << disabled << 2 << false << QStringList{off, two} << true
            << true;
        // At this width the sparkline takes the room the spread pill would need. At 340 the
        // sparkline goes and "12 pts" comes back.
        QTest::newRow("360 full") << 360 << "EURUSD" << full << 0 << false << QStringList{} << true
                                  << true;
        QTest::newRow("360 yen cross")
            << 360 << "EURJPY" << full << 0 << false << QStringList{} << true << true;
        QTest::newRow("360 yen cross starred")
            << 360 << "EURJPY" << full << 0 << true << QStringList{} << true << true;
        QTest::newRow("360 franc cross starred")
            << 360 << "EURCHF" << full << 0 << true << QStringList{} << true << true;
        QTest::newRow("360 silver")
            << 360 << "XAGUSD" << full << 0 << false << QStringList{} << true << true;
        QTest::newRow("360 silver starred, open")
            << 360 << "XAGUSD" << full << 1 << true << QStringList{} << true << true;
        QTest::newRow("360 close only: the pill before the sparkline")
            << 360 << "EURUSD" << closeOnly << 0 << false << QStringList{paused} << true << false;
        // The trade mode's pill stays even when the symbol has to be shortened for it, and the
        // open count is left out.
        QTest::newRow("360 disabled")
            << 360 << "XPTUSD" << disabled << 1 << true << QStringList{off} << false << false;
        QTest::newRow("340 full: no room for the sparkline")
            << 340 << "EURUSD" << full << 0 << false << QStringList{pts} << true << false;
        QTest::newRow("340 close only: the symbol shortened")
            << 340 << "EURUSD" << closeOnly << 2 << false << QStringList{paused} << false << false;
        // A four-letter name leaves enough room for the pill at the same width where EURUSD has to
        // be cut.
        QTest::newRow("340 short name")
            << 340 << "US30" << disabled << 0 << false << QStringList{off} << true << false;
    }
    void rowLayout() {
        QFETCH(int, pane);
        QFETCH(QString, symbol);
        QFETCH(QString, mode);
        QFETCH(int, open);
        QFETCH(bool, favourite);
        // The prices as the service quotes them: yen crosses and silver with three digits.
        const bool three =
            symbol.contains(QLatin1String("JPY")) || symbol == QLatin1String("XAGUSD");
        const double bid = symbol == QLatin1String("EURJPY")   ? 162.100
                           : symbol == QLatin1String("XAGUSD") ? 23.150
                           : symbol == QLatin1String("EURCHF") ? 0.95600
                                                               : 1.08412;
        const int digits = three ? 3 : 5;
        // The ask lies 12 points above the bid at either precision, 0.00012 with five digits and
        // 0.012 with three, so the pill reads "12 pts" for every symbol.
        Quote q = quote(symbol, bid, bid + 12 / std::pow(10.0, digits), digits);
        q.tradeMode = mode;
        q.description = QStringLiteral("Euro vs US dollar");
        q.changePct = -0.29;
        WatchItem item;
        item.open = open;
        item.favourite = favourite;
        // The pane less the scroll bar is what a row gets: a pane of 360 leaves 350.
        const QRectF row(0, 0, pane - 10, WatchModel::kRowHeight);
        const WatchRowLayout at = watchRowLayout(row, item, q, false, OvContext::colors());
        QStringList pills;
        for (const WatchRowLayout::Tag& t : at.tags) {
            pills << t.text;
            // The pills must lie between the end of the symbol and the end of the left block, so
            // they cover neither the name nor the prices.
            QVERIFY(t.box.right() <= at.leftEnd);
            QVERIFY(t.box.left() >= at.symbol.right());
        }
        QTEST(pills, "pills");
        QTEST(at.symbolText == symbol, "whole");
        // Whole means painted whole: the symbol's advance fits the rectangle it is drawn in.
        if (at.symbolText == symbol)
            QVERIFY(QFontMetricsF(text::rowStrong(QColor()).font).horizontalAdvance(symbol) <=
                    at.symbol.width());
        // A shortened symbol keeps no pill but the trade mode's, and three letters at least.
        if (at.symbolText != symbol) {
            for (const WatchRowLayout::Tag& t : at.tags)
                QVERIFY(t.text == QLatin1String("CLOSE ONLY") ||
                        t.text == QLatin1String("DISABLED"));
            QVERIFY(at.symbolText.size() >= 4);
        }
        QTEST(bool(at.spark), "spark");
        // The bid is aligned to the right, so its text starts at the right edge less the painted
        // width. The sparkline has to end before that point and start after the left block.
        if (at.spark)
            QVERIFY(at.spark->right() <
                        at.bid.right() - pipPriceWidth(fmtPrice(q.bid, q.digits), 18) &&
                    at.spark->left() >= at.leftEnd);
        // Whatever the left block holds, at least 50 pixels before the bid's right edge stay free
        // of it.
        QVERIFY(at.leftEnd <= at.bid.right() - 50);
        // The day's change is never cut.
        QVERIFY(at.leftEnd - at.left >= textWidth(ov::ov(QColor(), 11.5, 600), dayChangeText(q)));
        // The ask ends 16 pixels inside the row at any width, so the prices line up down the list.
        QCOMPARE(at.ask.right(), row.right() - 16);
    }

    // A poll with the same rows only repaints; a new row order resets the model.
    void aTickRepaintsInPlace() {
        WatchModel model;
        WatchInput in;
        in.quotes = {quote("EURUSD", 1.1, 1.1), quote("GBPUSD", 1.2, 1.2)};
        model.show(buildWatch(in), in.quotes, false);
        QCOMPARE(model.resets(), 1);
        int changed = 0;
        // Connected after the first show, so the counter sees just the later updates.
        connect(&model, &QAbstractItemModel::dataChanged, this, [&] { ++changed; });
        in.quotes[0].bid = 1.2;
        in.quotes[1].tickDir = -1;
        model.show(buildWatch(in), in.quotes, false);
        QCOMPARE(model.resets(), 1);
        QCOMPARE(model.repaints(), 1);
        // Two quotes changed, yet one signal is expected: the update is announced as a single
        // range, not row by row.
        QCOMPARE(changed, 1);
        // Model row 0 is the FOREX header, so row 1 is EURUSD. It must return the new bid, which
        // shows that the repaint also replaced the stored quotes.
        QCOMPARE(model.quoteAt(1).bid, 1.2);
        // After the swap the view has the same shape, a header and two rows, so the model has to
        // notice that different instruments stand in the rows.
        std::swap(in.quotes[0], in.quotes[1]);
        model.show(buildWatch(in), in.quotes, false);
        QCOMPARE(model.resets(), 2);
        model.show(buildWatch(in), in.quotes, true);  // compact rows change their height
        QCOMPARE(model.resets(), 3);
    }

    // The list's sparkline covers the same pixels as the shared painter's, joins aside.
    void fastSparklineMatchesThePlainOne() {
        // Sixty points on 48 pixels put more than one point in a column, a dense case where a
        // faster painter could easily differ from the plain one.
        QList<double> values;
        for (int i = 0; i < 60; ++i) values << std::sin(i * 0.4) + i * 0.01;
        auto draw = [&](bool fast) {
            QImage image(48, 26, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            if (fast)
                paintSparkFast(p, QSizeF(48, 26), values, Qt::red);
            else
                SparkPainter(values, Qt::red).paint(p, QSizeF(48, 26));
            return image;
        };
        const QImage plain = draw(false);
        const QImage fast = draw(true);
        int inked = 0;
        int apart = 0;
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 48; ++x) {
                // Both images start transparent and use one opaque colour, so alpha alone tells
                // how much of a pixel the line covers.
                const int a = qAlpha(plain.pixel(x, y));
                const int b = qAlpha(fast.pixel(x, y));
                if (a > 0) ++inked;
                // Up to 96 of 255 is accepted as a difference in edge smoothing; above that the
                // pixel counts as drawn differently.
                if (std::abs(a - b) > 96) ++apart;
            }
        // Guards the next check: two blank images would otherwise agree with each other.
        QVERIFY(inked > 100);
        // Fewer than one pixel in twenty of the inked ones may differ. With 300 inked, 14 pass
        // (280 < 300) and 15 do not.
        QVERIFY2(apart * 20 < inked,
                 qPrintable(QString::number(apart) + " of " + QString::number(inked)));
        QImage empty(48, 26, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        QPainter p(&empty);
        // A single value makes no line, so nothing may be drawn.
        paintSparkFast(p, QSizeF(48, 26), {1.0}, Qt::red);
        // Painting is finished before the image is read.
        p.end();
        QCOMPARE(empty.pixel(10, 10), qRgba(0, 0, 0, 0));
    }

    void alertPrices_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("price");  // 0: refused
        QTest::newRow("zero") << "0" << 0.0;
        QTest::newRow("negative") << "-1" << 0.0;
        QTest::newRow("empty") << "  " << 0.0;
        QTest::newRow("letters") << "abc" << 0.0;
        // Spaces around the number are dropped and a comma works as the decimal point.
        QTest::newRow("comma") << " 1,2345 " << 1.2345;
        QTest::newRow("dot") << "2300.5" << 2300.5;
    }
    void alertPrices() {
        QFETCH(QString, text);
        QFETCH(double, price);
        // A refused text comes back without a value and is turned into 0 to match the table.
        QCOMPARE(alertPrice(text).value_or(0), price);
    }

    void alertInstrumentFollowsTheChart() {
        const QList<Quote> quotes = {quote("EURUSD", 1, 1), quote("GBPUSD", 1, 1)};
        QCOMPARE(alertInstrument(quotes, quotes[1].id)->symbol, QStringLiteral("GBPUSD"));
        // An id that is not in the list, or no id at all, falls back to the first quote. The
        // number is far above what the counter in quote() reaches in this run.
        QCOMPARE(alertInstrument(quotes, 999999)->symbol, QStringLiteral("EURUSD"));
        QCOMPARE(alertInstrument(quotes, std::nullopt)->symbol, QStringLiteral("EURUSD"));
        // With no quotes there is nothing to fall back to, so the result is empty even though an
        // id was given. Callers have to check before using it.
        QVERIFY(!alertInstrument({}, 1));
    }
};

// Supplies main() with the application object that fonts and pixel painting need. The .moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestWatchlist)
#include "tst_watchlist.moc"
