// The margin calculator's sheet, the costs and exposure reports in words, the demo opening and
// trade sound sheets, and the pages and sheets on a scripted service.

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>
#include <set>

#include "core/sounds.h"
#include "prefsfixture.h"
#include "scriptserver.h"
#include "shots.h"
#include "state/live.h"
#include "state/prefs.h"
#include "ui/account/accountpages.h"
#include "ui/account/costreports.h"
#include "ui/account/demosheet.h"
#include "ui/account/margincalcsheet.h"
#include "ui/account/soundsheet.h"
#include "ui/chart/chartsettingsscreen.h"
#include "ui/common/navigator.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovswitch.h"
#include "ui/common/scopeof.h"
#include "ui/common/segmented.h"
#include "widgettheme.h"

using namespace ov;
using ov::test::shot;
using namespace ov::test;

namespace {

// t() puts /api/t/v1 in front, because the server records whole paths and requestsTo() compares
// them for equality.
const QString kQuotes = t(QStringLiteral("/quotes"));
const QString kMe = t(QStringLiteral("/me"));
const QString kPrefs = t(QStringLiteral("/preferences"));

// The two instruments differ in digits, and in each the bid differs from the ask, so a row showing
// the wrong side or precision gives another text. EURUSD comes first, which lets a test that
// selects id 5 prove that the picker did not merely take the first entry.
Json quotesReply() {
    return Json{{"quotes", Json::array({Json{{"id", 1},
                                             {"symbol", "EURUSD"},
                                             {"bid", 1.0999},
                                             {"ask", 1.1001},
                                             {"digits", 5},
                                             {"asset_class", "forex"}},
                                        Json{{"id", 5},
                                             {"symbol", "XAUUSD"},
                                             {"bid", 1999.5},
                                             {"ask", 2000},
                                             {"digits", 2},
                                             {"asset_class", "metal"}}})}};
}

// Money is in hundredths: 1000000 stands for 10,000.00. With margin at 0, the margin in use after
// a trade is just the margin of that trade. The currency can be changed so that account and quote
// figures no longer share one.
Json meReply(const char* currency = "USD") {
    return Json{{"login", "1"}, {"currency", currency},   {"balance", 1000000}, {"equity", 1000000},
                {"margin", 0},  {"free_margin", 1000000}, {"margin_call", 100}, {"leverage", 200}};
}

}  // namespace

// The tests fall into two groups. Those of soundSummary(), costReportView() and exposureView()
// feed JSON straight to a function and need no window. The others script the service, call
// signIn() or repeat its steps, open a sheet or page over m_window, and then check both what it
// shows and which requests reached the server.
class TestAccountCalc : public QObject {
    Q_OBJECT

    StateFixture f;
    // The window is given a plain pointer to f.scope, so it has to go before the Scope does.
    // Declaring it after f gives that order on destruction, and cleanup() keeps to it between
    // tests.
    std::unique_ptr<QWidget> m_window;

    // Replies particular to a test must be scripted before this call, since the Scope starts here
    // and its holders may ask at once. It returns a bool because QVERIFY leaves with a bare return
    // and so can't be used in a function that has a result.
    bool signIn() {
        f.server->on("GET", kPrefs).json(200, Json{{"mobile", Json{{"chart", Json::object()}}}});
        f.server->on("PATCH", kPrefs).json(200, Json::object());
        if (!f.signedIn(account(QStringLiteral("S"), QStringLiteral("1")))) return false;
        m_window = std::make_unique<QWidget>();
        // Sheets and screens are opened with nothing but a widget, so the window has to carry the
        // Scope before the first one opens.
        setScope(m_window.get(), f.scope.get());
        m_window->setGeometry(100, 100, 700, 900);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }
    // Looks at the last entry of the open sheets. The result is null when no sheet is open or when
    // its content is of another type, so callers check it before use.
    template <typename T>
    T* sheetContent() {
        const QList<OvSheet*> sheets = OvSheet::openSheets(m_window.get());
        return sheets.isEmpty() ? nullptr : dynamic_cast<T*>(sheets.last()->content());
    }
    // Gives the bodies of the matching requests in the order the server lists them. A GET counts
    // as an entry too, so the size of the list is the number of requests made.
    QStringList requestsTo(const QString& method, const QString& path) {
        QStringList out;
        for (const RecordedRequest& r : f.server->requests())
            if (r.method == method && r.path == path) out << QString::fromUtf8(r.body);
        return out;
    }

private slots:
    // Qt Test calls this before every test function and again for each data row, so request counts
    // start from zero on a new server each time.
    void init() { f.reset(); }
    // Runs after a failed test as well. The order matters: first the window with its sheets, then
    // a turn of the event loop for what they left waiting, and only then the Scope.
    void cleanup() {
        m_window.reset();
        // Sheet coroutines resume on the next turn after their window went.
        QCoreApplication::processEvents();
        // Coroutines that resumed in the turn above may still have used the Scope, so it can't be
        // dropped any earlier.
        f.scope.reset();
        // Sounds is shared by the whole process. Without this, the output installed by
        // soundSheet() would stay in place for the tests that follow.
        Sounds::reset();
        Sounds::setPlatform([] { return std::make_unique<EffectSoundOutput>(); },
                            std::make_shared<DesktopAudioSession>());
    }

    // The sounds flag decides first: in the "off" row sounds_silent is true and the text is still
    // plain "Off".
    void summary_data() {
        QTest::addColumn<bool>("sounds");
        QTest::addColumn<QString>("chart");
        QTest::addColumn<QString>("text");
        QTest::newRow("off") << false << R"({"sounds_silent":true})"
                             << "Off";
        QTest::newRow("on") << true << R"({})"
                            << "On";
        QTest::newRow("also on silent") << true << R"({"sounds_silent":true})"
                                        << "On · also on silent";
        QTest::newRow("false") << true << R"({"sounds_silent":false})"
                               << "On";
        // Only a JSON true counts. The string "true" is treated as if the key were absent.
        QTest::newRow("not a truth value") << true << R"({"sounds_silent":"true"})"
                                           << "On";
    }
    // The chart map is a named local because copyWith() is handed its address.
    void summary() {
        QFETCH(bool, sounds);
        QFETCH(QString, chart);
        QFETCH(QString, text);
        const Json map = Json::parse(chart.toStdString());
        QCOMPARE(soundSummary(UiPrefs().copyWith({.sounds = sounds, .chart = &map})), text);
    }

    // Checks the step from reply to wording: amounts in hundredths become signed text, numbers are
    // rounded for display, and the sign and tone of a row depend on what kind of figure it is.
    void costReport() {
        // The figures agree with each other: 10000 − 1250 − 700 + 300 = 8350, and the net is sent
        // as 8349.6 so that it must be rounded to reach +83.50. The share 0.1234 becomes 12%. The
        // second month sends its trades as text, "6", which has to read as a number.
        const Json reply = Json::parse(R"({"currency":"USD","total":{"trades":40,
            "cost_share":0.1234,"spread_unknown":3,"avg_slippage_points":0.25,"gross":"10000",
            "spread":1250,"commission":700,"swap":300,"net":8349.6},
            "months":[{"month":"2026-11","net":-500,"trades":4,"gross":200,"spread":50,"swap":-7},
                      {"month":"2026-12","net":0,"trades":"6","gross":0,"spread":0,"swap":0}]})");
        const CostReportView v = costReportView(reply);
        QVERIFY(!v.empty);
        QCOMPARE(v.headline, QStringLiteral("Costs took 12% of your gross"));
        QCOMPARE(v.subline, QStringLiteral("40 closed trades"));
        QCOMPARE(v.rows.size(), 5);
        const QStringList labels{"Gross", "Spread", "Commission", "Swap", "Net"};
        // Spread and commission arrive positive and are shown as deductions, while swap keeps its
        // own sign: 1250 gives −12.50 but 300 gives +3.00. The minus is the typographic one, so an
        // ASCII hyphen would fail the comparison.
        const QStringList amounts{"+100.00", "−12.50", "−7.00", "+3.00", "+83.50"};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(v.rows[i].label, labels[i]);
            QCOMPARE(v.rows[i].amount, amounts[i]);
            QCOMPARE(v.rows[i].bold, i == 0 || i == 4);
        }
        // A cost has the losing tone, whereas a swap credit stays in the neutral text tone
        // although its amount has a plus.
        QCOMPARE(v.rows[1].tone, FigureTone::down);
        QCOMPARE(v.rows[3].tone, FigureTone::text);
        // Commission sent as a deduction is the same cost.
        const CostReportView deducted =
            costReportView(Json::parse(R"({"total":{"trades":1,"commission":-700}})"));
        // 700 and -700 both end as −7.00, so the size of the commission counts and not the sign it
        // was sent with.
        QCOMPARE(deducted.rows[2].amount, QStringLiteral("−7.00"));
        QCOMPARE(deducted.rows[2].tone, FigureTone::down);
        QVERIFY(v.spreadNote.startsWith("Spread was not recorded on 3 of these trades"));
        // 0.25 lies exactly halfway between two tenths and must go up to 0.3. Rounding half to
        // even would print 0.2.
        QCOMPARE(v.slippageNote, QStringLiteral("Average slippage 0.3 points against you at "
                                                "entry."));
        QCOMPARE(v.months.size(), 2);
        QCOMPARE(v.months[0].month, QStringLiteral("2026-11"));
        // The months are in hundredths as well: -500 is −5.00, and in the detail a spread of 50 is
        // −0.50 and a swap of -7 is −0.07.
        QCOMPARE(v.months[0].net, QStringLiteral("−5.00"));
        QCOMPARE(v.months[0].tone, FigureTone::down);
        QCOMPARE(v.months[0].detail,
                 QStringLiteral("4 trades · gross +2.00 · spread −0.50 · swap −0.07"));
        // Zero has neither plus nor minus, and its tone is that of a gain.
        QCOMPARE(v.months[1].net, QStringLiteral("0.00"));
        QCOMPARE(v.months[1].tone, FigureTone::up);
        QCOMPARE(v.months[1].detail,
                 QStringLiteral("6 trades · gross 0.00 · spread 0.00 · swap 0.00"));
    }

    // A report is empty when the reply is not an object, has no total, or counts no trades, even
    // if a net of 5 is sent along. Without a cost share the headline falls back to the number of
    // trades instead of claiming 0%.
    void costReportEdges_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("spreadNote");
        QTest::newRow("not an object") << R"([1,2])" << true << ""
                                       << "";
        QTest::newRow("no total") << R"({"months":[]})" << true << ""
                                  << "";
        QTest::newRow("no trades") << R"({"total":{"trades":0,"net":5}})" << true << ""
                                   << "";
        QTest::newRow("no cost share")
            << R"({"total":{"trades":40,"spread_unknown":0}})" << false << "Across 40 closed trades"
            << "";
        QTest::newRow("trades as text")
            << R"({"total":{"trades":"2"}})" << false << "Across 2 closed trades"
            << "";
    }
    void costReportEdges() {
        QFETCH(QString, reply);
        QFETCH(bool, empty);
        QFETCH(QString, headline);
        QFETCH(QString, spreadNote);
        const CostReportView v = costReportView(Json::parse(reply.toStdString()));
        QCOMPARE(v.empty, empty);
        QCOMPARE(v.headline, headline);
        QCOMPARE(v.spreadNote, spreadNote);
        // Holds for every row, the array reply included: a report that names no currency is in
        // dollars.
        QCOMPARE(v.currency, QStringLiteral("USD"));
    }

    // Covers a full reply and, in its second position, a sparse one: the side in capitals, the
    // lots as text and no distance to the stop-out.
    void exposureReport() {
        // Money is in hundredths, so the cushion of -123456 is −1,234.56. The margin level 512.4
        // and the distance 1234.4 are rounded to whole numbers, 512% and 1234 pts.
        const Json reply = Json::parse(R"({"currency":"EUR","margin_level":512.4,
            "stop_out_level":50,"cushion":-123456,"exposures":[{"currency":"EUR","net":250000},
            {"currency":"USD","net":-275000}],"positions":[{"symbol":"EURUSD","side":"buy",
            "lots":0.5,"margin":54321,"points_to_stop_out":1234.4},{"symbol":"GBPJPY",
            "side":"SELL","lots":"2","margin":100}],"unpriced":1})");
        const ExposureView v = exposureView(reply);
        QVERIFY(!v.empty);
        // A cushion below zero keeps the same sentence and carries the minus in the amount.
        QCOMPARE(v.headline, QStringLiteral("Equity can fall −1,234.56 EUR before a stop-out"));
        QCOMPARE(v.subline, QStringLiteral("Margin level 512% · stop-out at 50%"));
        QCOMPARE(v.exposures.size(), 2);
        // The US dollar's exposure, valued in euros: the amount names its currency.
        QCOMPARE(v.exposures[1].currency, QStringLiteral("USD"));
        QCOMPARE(v.exposures[0].net, QStringLiteral("+2,500.00 EUR"));
        QCOMPARE(v.exposures[0].tone, FigureTone::up);
        QCOMPARE(v.exposures[1].net, QStringLiteral("−2,750.00 EUR"));
        QCOMPARE(v.exposures[1].tone, FigureTone::down);
        QCOMPARE(v.positions.size(), 2);
        QCOMPARE(v.positions[0].detail, QStringLiteral("Buy 0.5 · margin 543.21 EUR"));
        QCOMPARE(v.positions[0].points, QStringLiteral("1234 pts"));
        QCOMPARE(v.positions[1].symbol, QStringLiteral("GBPJPY"));
        QCOMPARE(v.positions[1].detail, QStringLiteral("Sell 2 · margin 1.00 EUR"));
        // A missing distance is a dash, because 0 pts would say that the position is at its
        // stop-out.
        QCOMPARE(v.positions[1].points, QStringLiteral("—"));
        // One position is worded in the singular here. The plural is checked in exposureEdges()
        // with a count of 2.
        QVERIFY(v.unpricedNote.startsWith("1 position left out: no conversion rate"));
    }

    // The view is empty when the reply is not an object or both lists have no entries. A single
    // position without any exposure is enough to make it a report.
    void exposureEdges_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("subline");
        QTest::addColumn<QString>("unpriced");
        QTest::newRow("not an object") << R"("x")" << true << ""
                                       << ""
                                       << "";
        QTest::newRow("nothing open") << R"({"exposures":[],"positions":[]})" << true << ""
                                      << ""
                                      << "";
        // With no cushion or margin level sent, the headline says that no margin is in use, and
        // the missing stop-out level reads as 0%.
        QTest::newRow("one position, no exposures")
            << R"({"positions":[{"symbol":"XAUUSD","side":"buy","lots":1,"margin":100}],
                   "unpriced":2})"
            << false << "No margin in use"
            << "Stop-out at 0%"
            << "2 positions left out: no conversion rate, so the totals above are partial "
               "rather than wrong.";
    }
    void exposureEdges() {
        QFETCH(QString, reply);
        QFETCH(bool, empty);
        QFETCH(QString, headline);
        QFETCH(QString, subline);
        QFETCH(QString, unpriced);
        const ExposureView v = exposureView(Json::parse(reply.toStdString()));
        QCOMPARE(v.empty, empty);
        QCOMPARE(v.headline, headline);
        QCOMPARE(v.subline, subline);
        QCOMPARE(v.unpricedNote, unpriced);
    }

    // Every amount names the report's currency, so a line labelled EUR never reads as euros
    // when the report is in dollars; the distance stays in points as sent, whole.
    void exposureAmountsNameTheirCurrency_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("net");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("points");
        // 9995855 hundredths are 99,958.55, and the EUR line's 2164320 are +21,643.20 in dollars.
        // The distance 48572.6 is not money: it isn't divided by 100, only rounded to 48573.
        QTest::newRow("dollar report, euro line")
            << R"({"currency":"USD","cushion":9995855,"exposures":[{"currency":"EUR",
                   "net":2164320}],"positions":[{"symbol":"EURUSD","side":"buy","lots":0.2,
                   "margin":4333,"points_to_stop_out":48572.6}]})"
            << "Equity can fall 99,958.55 USD before a stop-out"
            << "EUR"
            << "+21,643.20 USD"
            << "Buy 0.2 · margin 43.33 USD"
            << "48573 pts";
        // The yen has no minor unit, so 1500000 stays 1,500,000 where a dollar report would show
        // 15,000.00. The distance comes as text, and its half goes up: "1234.5" gives 1235.
        QTest::newRow("yen report")
            << R"({"currency":"JPY","cushion":1500000,"exposures":[{"currency":"USD",
                   "net":-250000}],"positions":[{"symbol":"USDJPY","side":"sell","lots":1,
                   "margin":70000,"points_to_stop_out":"1234.5"}]})"
            << "Equity can fall 1,500,000 JPY before a stop-out"
            << "USD"
            << "−250,000 JPY"
            << "Sell 1 · margin 70,000 JPY"
            << "1235 pts";
        // The line's own GBP must not stand in for the missing report currency. A net of zero has
        // no plus.
        QTest::newRow("no currency is dollars")
            << R"({"exposures":[{"currency":"GBP","net":0}],"positions":[{"symbol":"GBPUSD",
                   "side":"buy","lots":1,"margin":0}]})"
            << "No margin in use"
            << "GBP"
            << "0.00 USD"
            << "Buy 1 · margin 0.00 USD"
            << "—";
    }
    void exposureAmountsNameTheirCurrency() {
        QFETCH(QString, reply);
        QFETCH(QString, headline);
        QFETCH(QString, label);
        QFETCH(QString, net);
        QFETCH(QString, detail);
        QFETCH(QString, points);
        const ExposureView v = exposureView(Json::parse(reply.toStdString()));
        QCOMPARE(v.headline, headline);
        // The size is compared before the element is read: a failed QCOMPARE leaves the test, so
        // an empty list is never indexed.
        QCOMPARE(v.exposures.size(), 1);
        QCOMPARE(v.exposures[0].currency, label);
        QCOMPARE(v.exposures[0].net, net);
        QCOMPARE(v.positions.size(), 1);
        QCOMPARE(v.positions[0].detail, detail);
        QCOMPARE(v.positions[0].points, points);
    }

    // The sheet through the quote and account polls of a scripted service.
    void marginSheet() {
        f.server->on("GET", kQuotes).json(200, quotesReply());
        f.server->on("GET", kMe).json(200, meReply());
        useAppTheme(QStringLiteral("dark"));
        QVERIFY(signIn());
        // Id 5 is the second quote, so finding XAUUSD in the picker shows that the chart's symbol
        // was used.
        f.scope->notifier(chartSymbolProvider).set(5);
        // As in the terminal, the account figures are polled before the sheet opens.
        const Subscription figures = f.scope->listen(meProvider, [](const auto&) {});
        // The subscription lives to the end of the test and keeps the account figures watched.
        // Waiting for a value here means that the leverage of 200 is known by the time the sheet
        // fills in its field.
        QTRY_VERIFY(f.scope->read(meProvider).hasValue());
        showMarginCalcSheet(m_window.get());
        auto* sheet = sheetContent<MarginCalcSheet>();
        QVERIFY(sheet);
        QTRY_VERIFY(!sheet->waitingForQuotes());
        // 10,000.00 free less the 1,000.00 required leaves 9,000.00. The level checked below is
        // equity over margin, 10,000 / 1,000 = 1000%.
        QTRY_COMPARE(sheet->valueOf("Free margin after"), QStringLiteral("≈ 9,000.00 USD"));
        // The chart's symbol first, the account's leverage once.
        QCOMPARE(sheet->symbolPicker()->currentText(), QStringLiteral("XAUUSD"));
        QCOMPARE(sheet->leverageField()->text(), QStringLiteral("200"));
        QCOMPARE(sheet->valueOf("Price (ask)"), QStringLiteral("2000.00"));
        QCOMPARE(sheet->valueOf("Margin required"), QStringLiteral("≈ 1,000.00 USD"));
        QCOMPARE(sheet->valueOf("Margin level after"), QStringLiteral("1000%"));
        shot(m_window.get(), "margin-calc-dark");

        sheet->symbolPicker()->setCurrentIndex(0);
        // In Qt, setCurrentIndex() does not emit activated(), which is kept for a choice made by
        // the user. The signal is sent by hand to act as that choice.
        emit sheet->symbolPicker()->activated(0);
        // The second segment is the selling side, so the price row changes its label to the bid.
        // It is written with the symbol's five digits, hence 1.09990.
        QTest::mouseClick(sheet->sideChoice()->segment(1), Qt::LeftButton);
        QCOMPARE(sheet->valueOf("Price (bid)"), QStringLiteral("1.09990"));
        QCOMPARE(sheet->valueOf("Margin required"), QStringLiteral("≈ 550.00 USD"));
        // A third decimal is not a volume the sheet accepts. The rows go to dashes instead of
        // using 1.00 or 1.01 without saying so.
        sheet->lotsField()->setText(QStringLiteral("1.005"));
        QCOMPARE(sheet->valueOf("Margin required"), QStringLiteral("—"));
        QCOMPARE(sheet->valueOf("Free margin after"), QStringLiteral("—"));
        QCOMPARE(sheet->valueOf("Notional"), QStringLiteral("—"));
        // 25 × 550.00 = 13,750.00, more than the 10,000.00 available. The shortfall appears as
        // −3,750.00 and is not cut off at zero.
        sheet->lotsField()->setText(QStringLiteral("25"));
        QCOMPARE(sheet->valueOf("Margin required"), QStringLiteral("≈ 13,750.00 USD"));
        QCOMPARE(sheet->valueOf("Free margin after"), QStringLiteral("≈ −3,750.00 USD"));
        useAppTheme(QStringLiteral("light"));
        shot(m_window.get(), "margin-calc-light-negative");
        // Nothing was sent.
        for (const RecordedRequest& r : f.server->requests())
            QVERIFY2(r.method == "GET" || r.path.endsWith("/login"), r.path.toUtf8());
    }

    // Two cases in one run: quotes that fail at first and arrive later, and an account whose
    // currency is not that of the margin.
    void marginSheetWaitsAndKeepsCurrencies() {
        f.server->on("GET", kQuotes).json(503, Json{{"detail", "down"}});
        f.server->on("GET", kMe).json(200, meReply("EUR"));
        useAppTheme(QStringLiteral("dark"));
        QVERIFY(signIn());
        showMarginCalcSheet(m_window.get());
        auto* sheet = sheetContent<MarginCalcSheet>();
        QVERIFY(sheet);
        QTRY_VERIFY(f.scope->read(quotesProvider).hasError());
        // A failed request counts as still waiting, so the sheet does not calculate without a
        // price.
        QVERIFY(sheet->waitingForQuotes());
        shot(m_window.get(), "margin-calc-waiting");
        // The good reply has to be in place before the invalidation, which makes the holder ask
        // again without waiting for its next poll.
        f.server->on("GET", kQuotes).json(200, quotesReply());
        f.scope->invalidate(quotesProvider);
        QTRY_VERIFY(!sheet->waitingForQuotes());
        // A row without text has not been filled yet. Waiting for some text keeps the comparisons
        // below from running too early.
        QTRY_VERIFY(!sheet->valueOf("Margin level after").isEmpty());
        QCOMPARE(sheet->valueOf("Margin required"), QStringLiteral("≈ 1,100.00 USD"));
        // The account is in euros: no sum of euros and dollars.
        QCOMPARE(sheet->valueOf("Free margin after"), QStringLiteral("—"));
        QCOMPARE(sheet->valueOf("Margin level after"), QStringLiteral("—"));
    }

    // The text in "shows" is looked for in the page's error when the status is not 200, and among
    // its body texts otherwise. The two declined rows carry their reason under different keys,
    // "detail" and "message", and both have to reach the user.
    void reportPages_data() {
        QTest::addColumn<bool>("costs");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shows");
        QTest::newRow("costs declined") << true << 500 << R"({"detail":"Reports are resting."})"
                                        << "Reports are resting.";
        // An array with status 200 is not an error: the page shows the same note as for a report
        // without trades.
        QTest::newRow("costs not an object") << true << 200 << R"([])" << kNoCostsNote;
        QTest::newRow("costs") << true << 200 << R"({"total":{"trades":3,"net":-150}})"
                               << "Across 3 closed trades";
        QTest::newRow("exposure declined")
            << false << 403 << R"({"message":"Not for this account."})"
            << "Not for this account.";
        QTest::newRow("exposure, nothing open") << false << 200 << R"({})" << kNoExposureNote;
        QTest::newRow("exposure") << false << 200
                                  << R"({"cushion":100000,"positions":[{"symbol":"EURUSD",
                                         "side":"buy","lots":1,"margin":20}]})"
                                  << "Equity can fall 1,000.00 USD before a stop-out";
    }
    void reportPages() {
        QFETCH(bool, costs);
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, shows);
        const QString path =
            t(costs ? QStringLiteral("/reports/costs") : QStringLiteral("/reports/exposure"));
        f.server->on("GET", path).json(status, Json::parse(reply.toStdString()));
        useAppTheme(QStringLiteral("dark"));
        QVERIFY(signIn());
        auto* nav = new Navigator(m_window.get());
        nav->setGeometry(m_window->rect());
        // A plain page goes underneath, so that the report is the second one and pop() has
        // something to return to. The same page then serves as the starting point for the second
        // opening.
        nav->push(new QWidget);
        nav->show();
        QWidget* first = nav->top();
        if (costs)
            openCostReportScreen(first);
        else
            openExposureScreen(first);
        auto* page = dynamic_cast<ReportPage*>(nav->top());
        QVERIFY(page);
        QTRY_VERIFY(!page->isLoading());
        // A body text has to match as a whole, since contains() on a string list compares entire
        // entries. The joined texts are printed on failure to show what was there instead.
        if (status != 200)
            QCOMPARE(page->errorShown(), shows);
        else
            QVERIFY2(page->bodyTexts().contains(shows), qPrintable(page->bodyTexts().join("|")));
        shot(m_window.get(), QStringLiteral("report-dark-") + QTest::currentDataTag());
        useAppTheme(QStringLiteral("light"));
        shot(m_window.get(), QStringLiteral("report-light-") + QTest::currentDataTag());
        // Each opening asks again; nothing polls meanwhile.
        QCOMPARE(requestsTo("GET", path).size(), 1);
        QTest::qWait(200);  // time for a poll to go out, to show that none does
        QCOMPARE(requestsTo("GET", path).size(), 1);
        // The page may be deleted later than pop() returns. A QPointer turns null at that moment,
        // so it can be waited for without touching a deleted widget.
        const QPointer<QWidget> gone(page);
        nav->pop();
        QTRY_VERIFY(gone.isNull());
        // The holder goes in the turn after its last watcher.
        QCoreApplication::processEvents();
        // If the holder of the first report were still alive, the second opening could show its
        // value and no new request would go out.
        QCoreApplication::processEvents();
        if (costs)
            openCostReportScreen(first);
        else
            openExposureScreen(first);
        // Counts both openings together: the one from before the pop and this one.
        QTRY_COMPARE(requestsTo("GET", path).size(), 2);
    }

    // The numbers are segment indexes, and -1 leaves the preselected choice alone. Deposits are in
    // hundredths: index 0 sends 100000, 1 sends 1000000 and 2 sends 10000000. For the leverage, 0
    // sends 50, 1 sends 100 and 3 sends 500.
    void demoSheet_data() {
        QTest::addColumn<int>("balance");
        QTest::addColumn<int>("leverage");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("body");
        QTest::newRow("as it opens") << -1 << -1 << ""
                                     << R"({"platform":"mobile","currency":"USD",)"
                                        R"("deposit":1000000,"leverage":100})";
        // A name that is blank after trimming is left out of the body altogether, not sent as an
        // empty string.
        QTest::newRow("only spaces") << 0 << 3 << "   "
                                     << R"({"platform":"mobile","currency":"USD",)"
                                        R"("deposit":100000,"leverage":500})";
        QTest::newRow("trimmed name") << 2 << 0 << "  Alex Demo "
                                      << R"({"platform":"mobile","currency":"USD",)"
                                         R"("deposit":10000000,"leverage":50,"name":"Alex Demo"})";
    }
    void demoSheet() {
        QFETCH(int, balance);
        QFETCH(int, leverage);
        QFETCH(QString, name);
        QFETCH(QString, body);
        // The replies are given in turn: the first press gets the 404, the second the new account.
        // One run thus covers the failure and the retry.
        f.server->on("POST", t(QStringLiteral("/demo/open")))
            .json(404, Json{{"detail", "Not Found"}})
            .json(200, Json{{"server_code", "demo-srv"}, {"login", "777"}, {"password", "pw7"}});
        useAppTheme(QStringLiteral("dark"));
        QVERIFY(signIn());
        // Starts away from the first tab, otherwise the check for tab 0 at the end would pass
        // without any switch.
        f.scope->notifier(tabProvider).set(3);
        showOpenDemoSheet(m_window.get());
        auto* sheet = sheetContent<OpenDemoSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->balanceChoice()->index(), 1);
        QCOMPARE(sheet->leverageChoice()->index(), 1);
        if (balance >= 0)
            QTest::mouseClick(sheet->balanceChoice()->segment(balance), Qt::LeftButton);
        if (leverage >= 0)
            QTest::mouseClick(sheet->leverageChoice()->segment(leverage), Qt::LeftButton);
        QTest::keyClicks(sheet->nameField(), name);
        QTest::mouseClick(sheet->openButton(), Qt::LeftButton);
        // Checked without a wait: the click itself has to make the sheet busy, before the event
        // loop has delivered any reply.
        QVERIFY(sheet->isBusy());
        QVERIFY(sheet->openButton()->isBusy());
        // The first answer is a 404: the sheet's own words, the choices kept.
        QTRY_COMPARE(sheet->errorShown(), kDemoNotEnabled);
        QVERIFY(!sheet->openButton()->isBusy());
        // The field keeps the spaces as typed. Trimming applies only to the body that is sent.
        QCOMPARE(sheet->nameField()->text(), name);
        shot(m_window.get(), QStringLiteral("demo-404-") + QTest::currentDataTag());
        // The light picture is taken for one row only, the one that leaves the choices as they
        // open.
        if (balance < 0) {
            useAppTheme(QStringLiteral("light"));
            shot(m_window.get(), QStringLiteral("demo-404-light"));
        }
        QTest::mouseClick(sheet->openButton(), Qt::LeftButton);
        // The key joins the server code and login from the reply. The sign-in that follows is
        // answered by the /login script which signedIn() put in place.
        QTRY_COMPARE(f.key(), QStringLiteral("demo-srv:777"));
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        QCOMPARE(f.scope->read(tabProvider), 0);
        const QStringList bodies = requestsTo("POST", t(QStringLiteral("/demo/open")));
        QCOMPARE(bodies.size(), 2);
        // Compared as text, so the order of the fields and the absence of spaces count too. This
        // is the second request, which shows that the choices survived the failed one.
        QCOMPARE(bodies[1], body);
        // The new account comes first in the saved list, ahead of the S:1 that was signed in
        // before.
        QCOMPARE(f.saved().first().key(), QStringLiteral("demo-srv:777"));
        QVERIFY(f.saved().first().isDemo);
    }

    // A reply with status 200 but no login or password can't be used. The error names the path,
    // and the user stays signed in to the earlier account.
    void demoSheetOtherFailure() {
        f.server->on("POST", t(QStringLiteral("/demo/open")))
            .json(200, Json{{"server_code", "demo-srv"}});
        QVERIFY(signIn());
        showOpenDemoSheet(m_window.get());
        auto* sheet = sheetContent<OpenDemoSheet>();
        QTest::mouseClick(sheet->openButton(), Qt::LeftButton);
        QTRY_VERIFY(sheet->errorShown().startsWith("Unexpected response — /demo/open"));
        QCOMPARE(f.key(), QStringLiteral("S:1"));
    }

    void soundSheet() {
        // The chart map holds three unrelated entries besides the missing sounds_silent, so that a
        // write which replaced the map instead of adding to it would be noticed.
        f.server->on("GET", kPrefs)
            .json(200, Json{{"mobile", Json{{"sounds", false},
                                            {"chart", Json{{"view", Json{{"grid", "none"}}},
                                                           {"trade", Json{{"mode", "batch"}}},
                                                           {"indicators", Json::array()}}}}}});
        f.server->on("PATCH", kPrefs).json(200, Json::object());
        // The steps of signIn() are repeated here because that helper scripts its own preferences
        // reply for the same path.
        QVERIFY(f.signedIn(account(QStringLiteral("S"), QStringLiteral("1"))));
        m_window = std::make_unique<QWidget>();
        setScope(m_window.get(), f.scope.get());
        m_window->setGeometry(100, 100, 700, 900);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The sheet must open on the served preferences. The second wait holds until sounds is
        // really off, which the switch checks below depend on.
        QTRY_VERIFY(f.scope->read(prefsProvider).hasValue());
        QTRY_VERIFY(!f.scope->notifier(prefsProvider).cur().sounds());
        // A platform whose fill sound does not load.
        static std::set<QString> played;
        // The set is static because a local class can't use the ordinary locals of the function
        // around it. A static keeps its content between runs, so it is emptied first.
        played.clear();
        class Output : public SoundOutput {
        public:
            // The name is noted before the failure, and play() later reports the last one loaded.
            // An exception thrown in a coroutine is stored in its task and appears where that task
            // is awaited.
            QCoro::Task<void> load(QUrl source, std::chrono::milliseconds) override {
                m_name = source.fileName();
                if (m_name == QLatin1String("fill.wav")) throw SoundError("no such file");
                co_return;
            }
            QCoro::Task<void> seekToStart(std::chrono::milliseconds) override { co_return; }
            void play() override { played.insert(m_name); }

        private:
            QString m_name;
        };
        // Outputs from the earlier platform are dropped first, and the new one is in place before
        // any test button is pressed.
        Sounds::reset();
        Sounds::setPlatform([] { return std::make_unique<Output>(); },
                            std::make_shared<DesktopAudioSession>());

        useAppTheme(QStringLiteral("dark"));
        showSoundSheet(m_window.get());
        auto* sheet = sheetContent<SoundSheet>();
        QVERIFY(sheet);
        QVERIFY(!sheet->soundsSwitch()->isOn());
        QVERIFY(!sheet->silentSwitch()->isOn());
        // With trade sounds off the test still plays, and says so.
        QTest::mouseClick(sheet->testButton(TradeSound::close), Qt::LeftButton);
        QTRY_COMPARE(sheet->testMessage(),
                     QStringLiteral("Played close. If you heard nothing, check the volume and "
                                    "silent switch."));
        QVERIFY(!sheet->testFailed());
        // The message alone would not prove that anything played. The output itself recorded the
        // file.
        QVERIFY(played.count("close.wav"));
        QTest::mouseClick(sheet->testButton(TradeSound::fill), Qt::LeftButton);
        // The sheet gives the name of the file, not the "no such file" of the exception.
        QTRY_COMPARE(sheet->testMessage(), QStringLiteral("fill.wav did not load."));
        QVERIFY(sheet->testFailed());
        shot(m_window.get(), "sound-sheet-failed-dark");

        QTest::mouseClick(sheet->silentSwitch(), Qt::LeftButton);
        QVERIFY(sheet->silentSwitch()->isOn());
        const UiPrefs now = f.scope->notifier(prefsProvider).cur();
        QVERIFY(now.chart()["sounds_silent"] == Json(true));
        // The inner parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the comma would split the argument of QVERIFY.
        QVERIFY(now.chart()["view"] == (Json{{"grid", "none"}}));
        QVERIFY(now.chart()["trade"] == (Json{{"mode", "batch"}}));
        QVERIFY(now.chart()["indicators"] == Json::array());
        // The silent option is stored now, but with sounds off the summary does not mention it. It
        // shows up once the other switch is turned on below.
        QCOMPARE(soundSummary(now), QStringLiteral("Off"));
        QTest::mouseClick(sheet->soundsSwitch(), Qt::LeftButton);
        QTRY_VERIFY(f.scope->notifier(prefsProvider).cur().sounds());
        QCOMPARE(soundSummary(f.scope->notifier(prefsProvider).cur()),
                 QStringLiteral("On · also on silent"));
        // One request for each of the two switches. The test buttons pressed before have sent
        // nothing.
        QTRY_COMPARE(requestsTo("PATCH", kPrefs).size(), 2);
        QTest::mouseClick(sheet->testButton(TradeSound::error), Qt::LeftButton);
        // The failed fill test left this flag true, so the wait can end only after the new press
        // has changed it.
        QTRY_VERIFY(!sheet->testFailed());
        useAppTheme(QStringLiteral("light"));
        shot(m_window.get(), "sound-sheet-light");
    }
};

// Widgets need a QApplication, which this macro creates before it runs the tests. As the class
// with Q_OBJECT is declared in a source file, its generated moc code has to be included below it.
QTEST_MAIN(TestAccountCalc)
#include "tst_accountcalc.moc"
