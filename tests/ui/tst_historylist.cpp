// The history list and summary: entries by local day (also across a daylight-saving change),
// trades before money, day labels, the figures card, the curve scale and the summary's lines.

#include <QTest>

#include <nlohmann/json.hpp>

#include <ctime>

#include "ui/common/ovcontext.h"
#include "ui/history/historylist.h"

using namespace ov;

namespace {

// The profit is in minor units, so the default 100 is 1.00 USD. The other fields keep their
// defaults, which is enough for the listing: it needs the close time to choose the day and the
// symbol to name the row.
HistoryDeal deal(const QString& symbol, const QDateTime& closed, qint64 profit = 100) {
    HistoryDeal d;
    d.symbol = symbol;
    d.closedAt = closed;
    d.profit = Money(profit, QStringLiteral("USD"));
    return d;
}

// Reads the wall clock in the process's zone, so the result is Berlin time only once initTestCase
// has set TZ.
QDateTime local(int y, int m, int d, int h, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

// Converting to UTC first makes Qt end the text with a Z, so the instant is unambiguous: 18:00 in
// Berlin on 6 May 2024 becomes 2024-05-06T16:00:00Z.
std::string iso(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODate).toStdString();
}

// The rows as text: day labels and the entries' symbols or titles.
QStringList rows(const HistoryPage& page, const HistoryList& list) {
    // A row holds only an index into list.entries, and a deal entry in turn holds an index into
    // page.deals(). The page passed here must therefore be the one the list was built from. A
    // day's net is added only when the row has one, with its plus or minus sign.
    QStringList out;
    for (const HistoryRow& r : list.rows) {
        if (r.kind == HistoryRow::Kind::day)
            out << r.label + (r.dayNet ? QLatin1Char(' ') + r.dayNet->format(true) : QString());
        else if (r.kind == HistoryRow::Kind::deal)
            out << page.deals()[list.entries[r.entry].deal].symbol;
        else
            out << list.entries[r.entry].move.title;
    }
    return out;
}

}  // namespace

// Qt Test calls each private slot as a test, and one with a matching _data slot runs once per row
// of that table. The tests share no data, only the process-wide time zone.
class TestHistoryList : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. Expected days and times such as 18:05 are Berlin wall
    // clock, so without this they would depend on the machine. tzset makes the C library read the
    // changed variable.
    void initTestCase() {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    // Summer time starts on 30 March 2025: that day has 23 hours.
    void daysAcrossADaylightSavingChange() {
        // Labels have to be worked out on dates, not by taking off 24 hours: from midnight on the
        // 31st that would land at 23:00 on the 29th and skip the short day.
        const QDate today(2025, 3, 31);
        QCOMPARE(dayLabel(QStringLiteral("2025-03-31"), today), QStringLiteral("TODAY"));
        QCOMPARE(dayLabel(QStringLiteral("2025-03-30"), today), QStringLiteral("YESTERDAY"));
        QCOMPARE(dayLabel(QStringLiteral("2025-03-29"), today), QStringLiteral("2025-03-29"));
        // The opposite change: 26 October 2025 has 25 hours in Berlin.
        QCOMPARE(dayLabel(QStringLiteral("2025-10-26"), QDate(2025, 10, 27)),
                 QStringLiteral("YESTERDAY"));

        // A deal at 00:30 local on the 31st (22:30 UTC on the 30th) is listed under the 31st.
        const QList<HistoryDeal> deals = {deal("A", local(2025, 3, 31, 0, 30)),
                                          deal("B", local(2025, 3, 30, 23, 50)),
                                          deal("C", local(2025, 3, 29, 12))};
        // Nets are minor units and may carry a fraction: 250.4 is rounded to 250 and shown as
        // +2.50. A net of 0 leaves the label bare, as does a day without an item, here the 29th.
        // The deals' own profit of 1.00 each is not added up for the label.
        Json reply = {{"by_day", Json::array({{{"day", "2025-03-30"}, {"net", 250.4}},
                                              {{"day", "2025-03-31"}, {"net", 0}}})}};
        const HistoryPage page(deals, reply, QStringLiteral("USD"));
        const HistoryList list = buildHistoryList(page, QStringLiteral("all"), today);
        QCOMPARE(rows(page, list),
                 (QStringList{"TODAY", "A", "YESTERDAY +2.50", "B", "2025-03-29", "C"}));
    }

    // The day of each half hour of a year, looked up per stretch between transitions, is the
    // day a full conversion gives, here and in a zone whose changes fall on half hours.
    void localDaysMatchTheFullConversion_data() {
        // An empty name selects the system zone, which initTestCase has set to Berlin.
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("system (Berlin)") << QByteArray();
        QTest::newRow("St Johns") << QByteArray("America/St_Johns");
        // Lord Howe moves its clocks by half an hour instead of a full one, so an offset counted
        // in whole hours would fail here.
        QTest::newRow("Lord Howe") << QByteArray("Australia/Lord_Howe");
        QTest::newRow("UTC") << QByteArray("UTC");
    }
    void localDaysMatchTheFullConversion() {
        QFETCH(QByteArray, zone);
        // One object serves both loops, so whatever stretch it has looked up is carried from one
        // sample to the next, including over the transitions.
        LocalDays days(zone.isEmpty() ? QTimeZone::systemTimeZone() : QTimeZone(zone));
        const qint64 start = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        int mismatches = 0;
        // The extra 7 ms per step let the samples drift off the exact half hour, to 00:30:00.007,
        // 01:00:00.014 and so on. The LL suffix matters because 366 days in milliseconds do not
        // fit in 32 bits.
        for (qint64 ms = start; ms < start + 366LL * 86400000; ms += 30 * 60000 + 7)
            if (days.day(ms) != days.plainDay(ms)) ++mismatches;
        // Random order too.
        for (qint64 k = 0; k < 2000; ++k) {
            // Each step goes on by 7919 minutes, about five and a half days, and wraps at 366
            // days, first at k = 67. The lookup thus has to move to earlier stretches as well as
            // later ones.
            const qint64 ms = start + (k * 7919 * 60000) % (366LL * 86400000);
            if (days.day(ms) != days.plainDay(ms)) ++mismatches;
        }
        QCOMPARE(mismatches, 0);
        // The loops only show that the two methods agree. This checks against a known date: 00:30
        // on the 31st is still 22:30 on the 30th in UTC.
        if (zone.isEmpty())
            QCOMPARE(QDate::fromJulianDay(
                         days.day(QDateTime(QDate(2025, 3, 31), QTime(0, 30), Qt::LocalTime)
                                      .toMSecsSinceEpoch())),
                     QDate(2025, 3, 31));
    }

    void tradesBeforeMoneyAndFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        // The newest day comes first, and within a day the later trade: EURUSD closed at 11:00,
        // GBPUSD at 9:00. The bonus at 18:00 is later than both but still follows them, as money
        // comes after trades.
        QTest::newRow("all") << "all"
                             << QStringList{"2024-05-06", "EURUSD",     "GBPUSD", "Bonus credit",
                                            "Movement",   "2024-05-05", "Deposit"};
        // The label for 5 May goes too, since that day holds only a deposit: a day left empty by
        // the filter gets no row.
        QTest::newRow("trades") << "trades" << QStringList{"2024-05-06", "EURUSD", "GBPUSD"};
        QTest::newRow("money") << "money"
                               << QStringList{"2024-05-06", "Bonus credit", "Movement",
                                              "2024-05-05", "Deposit"};
    }
    void tradesBeforeMoneyAndFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        const QList<HistoryDeal> deals = {deal("GBPUSD", local(2024, 5, 6, 9)),
                                          deal("EURUSD", local(2024, 5, 6, 11)),
                                          HistoryDeal()};  // no close time: not listed
        Json ops = Json::array();
        ops.push_back({{"direction", "in"},
                       {"amount", 5000},
                       {"kind", "bonus_credit"},
                       {"at", iso(local(2024, 5, 6, 18))}});
        // With no kind to name it, this entry is titled "Movement".
        ops.push_back({{"direction", "out"}, {"amount", -100}, {"at", iso(local(2024, 5, 6, 12))}});
        ops.push_back({{"direction", "in"},
                       {"amount", 100000},
                       {"kind", "deposit"},
                       {"method", "card"},
                       {"at", iso(local(2024, 5, 5, 8))}});
        // An operation whose time can't be read, or is absent as in the next one, has no day to go
        // under and is left out without disturbing the rest.
        ops.push_back({{"direction", "in"}, {"amount", 1}, {"at", "not a time"}});
        ops.push_back({{"direction", "in"}, {"amount", 1}});
        // The reply has no by_day, so the expected labels carry no net.
        const HistoryPage page(deals, Json{{"operations", ops}}, QStringLiteral("USD"));
        const HistoryList list = buildHistoryList(page, filter, QDate(2024, 6, 1));
        QCOMPARE(rows(page, list), expected);
    }

    void moneyTiles() {
        const QDateTime at = local(2024, 5, 6, 18, 5);
        // Takes the operation by value so it can add the time, then dereferences the optional
        // result. That holds only because the time is always valid here; the case without an entry
        // calls moneyEntry directly.
        auto tile = [&](Json op) {
            op["at"] = iso(at);
            return moneyEntry(op, QStringLiteral("USD"))->move;
        };
        // The amount is in minor units and rounds to the nearest one: 1234.6 becomes 1235.
        MoneyMove m = tile({{"direction", "in"}, {"counterparty", "Bank"}, {"amount", 1234.6}});
        QVERIFY(m.in);
        QCOMPARE(m.title, QStringLiteral("Movement"));
        QCOMPARE(m.subline, QStringLiteral("18:05 · Bank → this account"));
        QCOMPARE(m.amount.minor(), qint64(1235));
        // Going out turns the arrow round, and a counterparty takes precedence over the method in
        // the subline.
        m = tile({{"direction", "out"}, {"counterparty", "Bank"}, {"method", "wire"}});
        QCOMPARE(m.subline, QStringLiteral("18:05 · this account → Bank"));
        // Only "in" counts as incoming, so an unknown direction does not. Without a counterparty
        // the subline falls back to the method.
        m = tile({{"direction", "sideways"}, {"method", "wire"}, {"kind", "fee"}});
        QVERIFY(!m.in);
        QCOMPARE(m.title, QStringLiteral("Fee"));
        QCOMPARE(m.subline, QStringLiteral("18:05 · wire"));
        // A time that is a number instead of text gives no entry at all.
        QVERIFY(!moneyEntry(Json{{"at", 5}}, QStringLiteral("USD")));
    }

    void dealLines_data() {
        QTest::addColumn<int>("side");  // 0 buy, 1 sell
        QTest::addColumn<double>("open");
        // 0 means the deal has no close price.
        QTest::addColumn<double>("close");
        QTest::addColumn<int>("digits");  // -1: none
        QTest::addColumn<QString>("prices");
        QTest::addColumn<QString>("points");
        // A sell gains when the price falls: 0.001 down at five digits is 100 points, with a plus
        // sign.
        QTest::newRow("sell down") << 1 << 1.1 << 1.099 << 5 << "1.10000 → 1.09900"
                                   << "+100 pts";
        // Without digits, prices and points are worked out at five decimals, so a fall of 0.0004
        // is 40 points lost on a buy.
        QTest::newRow("buy down") << 0 << 1.1 << 1.0996 << -1 << "1.10000 → 1.09960"
                                  << "−40 pts";
        // At two digits a point is 0.01, so a rise of 1.18 is 118 points.
        QTest::newRow("gold") << 0 << 2300.0 << 2301.18 << 2 << "2300.00 → 2301.18"
                              << "+118 pts";
        QTest::newRow("one price") << 0 << 1.1 << 0.0 << 5 << "—"
                                   << "";
    }
    void dealLines() {
        QFETCH(int, side);
        QFETCH(double, open);
        QFETCH(double, close);
        QFETCH(int, digits);
        QFETCH(QString, prices);
        QFETCH(QString, points);
        HistoryDeal d;
        d.side = side ? Side::sell : Side::buy;
        d.openPrice = open;
        // The price and the digits are left unset, not set to 0 or -1, so that the formatting sees
        // them as absent.
        if (close > 0) d.closePrice = close;
        if (digits >= 0) d.digits = digits;
        QCOMPARE(dealPrices(d), prices);
        QCOMPARE(dealPoints(d), points);
    }

    void figuresAndTradesLine() {
        const OvColors& c = OvContext::colors();
        Json summary = {{"net", -500},
                        {"gross_profit", 1000},
                        {"gross_loss", 1500},
                        {"swap", 0},
                        {"commission", -250},
                        {"deposits", 100000},
                        {"trades", 1},
                        {"win_rate", 58.26},
                        {"profit_factor", 1.4249},
                        {"closing_balance", 1250000}};
        HistoryPage page({}, Json{{"summary", summary}}, QStringLiteral("USD"));
        // One trade takes the singular. The win rate arrives as a percentage and is rounded to one
        // decimal, the profit factor to two.
        QCOMPARE(tradesLine(page), QStringLiteral("1 trade · 58.3% won · profit factor 1.42"));
        const QList<FigureCell> cells = figureCells(page, c);
        // The cells are checked by position, so a new or moved figure shifts these indexes. The
        // gross loss arrives as a positive 1500 and is shown with a minus.
        QCOMPARE(cells[1].amount, QStringLiteral("−15.00"));
        QCOMPARE(cells[2].amount, QStringLiteral("−5.00"));
        QCOMPARE(cells[2].colour, c.down);
        QCOMPARE(cells[3].colour, c.text2);  // no swap
        QCOMPARE(cells[4].colour, c.warning);
        QCOMPARE(cells[6].colour, c.accentText);
        QCOMPARE(cells[4].amount, QStringLiteral("−2.50"));
        // A balance is where the account stands, not a change.
        QCOMPARE(cells[8].label, QStringLiteral("BALANCE"));
        QCOMPARE(cells[8].amount, QStringLiteral("12,500.00"));
        // A page without a summary still gives a line, with the win rate and profit factor left
        // out.
        QCOMPARE(tradesLine(HistoryPage()), QStringLiteral("0 trades"));
    }

    // Commission is a cost wherever it shows: the pinned figures and the summary's line carry
    // the minus sign whichever sign the service sent it with, as the statement and the costs
    // report do; costs are the service's charge, commission less swap.
    void costFigures_data() {
        QTest::addColumn<qint64>("commission");
        QTest::addColumn<qint64>("swap");
        QTest::addColumn<qint64>("costs");
        QTest::addColumn<QString>("commissionText");
        QTest::addColumn<QString>("swapText");
        QTest::addColumn<QString>("costsText");
        // Costs are 1707 - (-333) = 2040, shown as −20.40 because a charge is money lost.
        QTest::newRow("charged as a positive amount, swap paid")
            << qint64(1707) << qint64(-333) << qint64(2040) << "−17.07"
            << "−3.33"
            << "−20.40";
        QTest::newRow("sent as a deduction")
            << qint64(-1707) << qint64(0) << qint64(1707) << "−17.07"
            << "0.00"
            << "−17.07";
        // The swap outweighs the commission, 100 - 250 = -150, so the costs turn into a gain and
        // show a plus.
        QTest::newRow("a swap earned beyond the commission")
            << qint64(100) << qint64(250) << qint64(-150) << "−1.00"
            << "+2.50"
            << "+1.50";
        QTest::newRow("nothing charged") << qint64(0) << qint64(0) << qint64(0) << "0.00"
                                         << "0.00"
                                         << "0.00";
    }
    void costFigures() {
        QFETCH(qint64, commission);
        QFETCH(qint64, swap);
        QFETCH(qint64, costs);
        const OvColors& c = OvContext::colors();
        const Json summary = {{"commission", commission}, {"swap", swap}, {"costs", costs}};
        const HistoryPage page({}, Json{{"summary", summary}}, QStringLiteral("USD"));
        const QList<FigureCell> cells = figureCells(page, c);
        QCOMPARE(cells[3].label, QStringLiteral("SWAP"));
        // QTEST compares directly with the named column of the current row, which is why the text
        // columns are not fetched above.
        QTEST(cells[3].amount, "swapText");
        QCOMPARE(cells[4].label, QStringLiteral("COMMISSION"));
        QTEST(cells[4].amount, "commissionText");
        QCOMPARE(cells[5].label, QStringLiteral("COSTS"));
        QTEST(cells[5].amount, "costsText");
        const HistorySummary s = historySummary(page, QStringLiteral("Today"), QDate(2025, 3, 14),
                                                QDate(2025, 3, 14), c);
        QCOMPARE(s.trading[1].label, QStringLiteral("Swap"));
        QTEST(s.trading[1].amount, "swapText");
        QCOMPARE(s.trading[2].label, QStringLiteral("Commission"));
        QTEST(s.trading[2].amount, "commissionText");
    }

    void curveScale_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        // With no spread in the values the top is set to 1, so the scale never has a height of
        // zero to divide by.
        QTest::newRow("all zero") << QList<double>{0, 0} << 0.0 << 1.0;
        // The range takes in zero even when no value is near it: 5 and 10 give 0 to 10, not 5 to
        // 10.
        QTest::newRow("only positive") << QList<double>{5, 10} << 0.0 << 10.0;
        QTest::newRow("only negative") << QList<double>{-5, -10} << -10.0 << 0.0;
        QTest::newRow("both") << QList<double>{-5, 10} << -5.0 << 10.0;
    }
    void curveScale() {
        QFETCH(QList<double>, values);
        QFETCH(double, lo);
        QFETCH(double, hi);
        // The namespace is needed because this slot has the same name and would hide the function.
        const CurveScale s = ov::curveScale(values);
        QCOMPARE(s.lo, lo);
        QCOMPARE(s.hi, hi);
        if (lo == 0 && hi == 1) QCOMPARE(s.y(0, 58), 55.0);  // flat at the bottom
    }

    void summaryLines_data() {
        QTest::addColumn<qint64>("profit");
        QTest::addColumn<qint64>("loss");
        QTest::addColumn<qint64>("net");
        QTest::addColumn<QString>("profitText");
        QTest::addColumn<double>("swapFraction");
        // The trades' result is what they made less what they lost, so that with the swap and
        // the commission it adds up to the net result.
        QTest::newRow("loss larger")
            << qint64(50000) << qint64(80000) << qint64(-30000) << "−300.00" << 0.0;
        // The result is 0.00, yet the test expects a full bar for it, since money was made and
        // lost.
        QTest::newRow("equal") << qint64(80000) << qint64(80000) << qint64(0) << "0.00" << 0.0;
        // The result is 100000 - 20000 = 80000, and the swap of -5000 brings the net to 75000. The
        // swap's bar is 5000 of the 100000 gross profit, 0.05, not a share of the 80000 result.
        QTest::newRow("swap bar") << qint64(100000) << qint64(20000) << qint64(75000) << "+800.00"
                                  << 0.05;
        QTest::newRow("no trades") << qint64(0) << qint64(0) << qint64(0) << "0.00" << 0.0;
    }
    void summaryLines() {
        QFETCH(qint64, profit);
        QFETCH(qint64, loss);
        QFETCH(qint64, net);
        QFETCH(QString, profitText);
        QFETCH(double, swapFraction);
        const OvColors& c = OvContext::colors();
        // The swap is derived from the expected bar: only the row with a fraction has one, of
        // -50.00.
        Json summary = {{"gross_profit", profit},
                        {"gross_loss", loss},
                        {"net", net},
                        {"swap", swapFraction > 0 ? -5000 : 0},
                        {"deposits", 500000},
                        {"reconciles", false},
                        {"unexplained", -1234}};
        const HistoryPage page({}, Json{{"summary", summary}}, QStringLiteral("USD"));
        const HistorySummary s = historySummary(page, QStringLiteral("Today"), QDate(2025, 3, 14),
                                                QDate(2025, 3, 14), c);
        QCOMPARE(s.periodLine, QStringLiteral("Today · 2025-03-14 to 2025-03-14"));
        QCOMPARE(s.trading[0].amount, profitText);
        QCOMPARE(s.trading[0].fraction, profit || loss ? 1.0 : 0.0);
        // The colour goes by the sign of the period's net, and a net of 0 keeps the plain text
        // colour.
        QCOMPARE(s.trading[0].tone, net < 0 ? c.down : net > 0 ? c.up : c.text);
        QCOMPARE(s.trading[1].fraction, swapFraction);
        if (swapFraction > 0) QCOMPARE(s.trading[1].tone, c.warning);
        // 500000 would be five times the 100000 scale in the swap row, so the bar is capped at
        // full. Without trades there is no scale, and the bar stays empty despite the deposit.
        QCOMPARE(s.moved[0].fraction, profit || loss ? 1.0 : 0.0);  // deposits beyond the scale
        // Comparing with a filled optional tells "does not reconcile" apart from "not stated".
        QCOMPARE(s.reconciles, std::optional<bool>(false));
        QCOMPARE(s.unaccounted, QStringLiteral("−12.34 is unaccounted for in this period."));
    }
};

// Supplies main. The class is declared in a .cpp file, so the moc output has to be included below
// it for Q_OBJECT to link.
QTEST_MAIN(TestHistoryList)
#include "tst_historylist.moc"
