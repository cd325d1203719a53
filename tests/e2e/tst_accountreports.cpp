// The account's sheets and report pages against the local trading service: a demo account
// opened with a chosen balance and leverage, the costs and exposure pages against the
// service's own reports, and the margin calculator on the service's live quotes.

#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

#include "broker.h"
#include "e2eapp.h"
#include "market.h"
#include "reports.h"
#include "shots.h"
#include "state/live.h"
#include "state/session.h"
#include "ui/account/accountpages.h"
#include "ui/account/accounttab.h"
#include "ui/account/costreports.h"
#include "ui/account/demosheet.h"
#include "ui/account/margincalcsheet.h"
#include "ui/account/soundsheet.h"
#include "ui/chart/chartsettingsscreen.h"
#include "ui/common/navigator.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovswitch.h"
#include "ui/common/segmented.h"
#include "ui/desktop/desktopterminal.h"

using namespace ov;
using ov::test::shot;

namespace {

// The slots run in declaration order on one service and one window. The first opens a new demo
// account, and the later ones work on it because the account is looked up from the session's key.
// Positions are placed directly on the broker, then a page is opened from its account row and its
// texts are compared with a report taken from the same broker. The price feed is paused at the
// start, since the expected figures are worked out after the page has loaded and moving prices
// would make the two differ. There is no cleanup between slots, so each closes the page or sheet
// it opened.
constexpr int kWait = 20000;

}  // namespace

class TestAccountReports : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Declared before the window, so that if both are still alive at the end the window is
    // destroyed first and the service after it.
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    PlatformRegistry m_registry;
    Scope* m_scope = nullptr;

    // Splits a key such as "orvane-demo:1000001" into server and login. A signed-out session gives
    // an empty key, which splits into one part, so the result is null. Because the key is read on
    // each call, the result follows a change of account; a pointer taken earlier does not.
    ls::Account* account() {
        const QStringList key = m_scope->read(sessionKeyProvider).value_or(QString()).split(':');
        if (key.size() != 2) return nullptr;
        return m_service->broker().account(key[0].toStdString(), key[1].toStdString());
    }
    // Null both when no sheet is open and when the last one holds another type of content, so a
    // single check in the test covers a row that opened the wrong sheet.
    template <typename T>
    T* sheetContent() {
        const QList<OvSheet*> sheets = OvSheet::openSheets(m_window.get());
        return sheets.isEmpty() ? nullptr : dynamic_cast<T*>(sheets.last()->content());
    }
    QWidget* terminal() { return test::findWidget<DesktopTerminal>(m_window.get()); }
    // The account pane shown, its row with this label tapped; false without such a row.
    bool tapRow(const QString& label) {
        QWidget* desk = terminal();
        if (!desk) return false;
        // The account tab's place: the last of the wide terminal's right-pane tabs.
        m_scope->notifier(tabProvider).set(4);
        // Setting the tab does not mean that its widget exists yet, so the pane is waited for
        // before its row is looked up.
        if (!QTest::qWaitFor([desk] { return test::findWidget<AccountTab>(desk); }, kWait))
            return false;
        auto* tab = test::findWidget<AccountTab>(desk);
        NavRow* row = tab ? tab->row(label) : nullptr;
        // A click needs a visible row. A missing row fails at once, while a hidden one is given
        // time to appear.
        if (!row || !QTest::qWaitFor([row] { return row->isVisible(); }, kWait)) return false;
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        return true;
    }
    // Opens a report page from its account row and waits for its body.
    ReportPage* openReport(bool costs) {
        // The terminal's navigator, looked up before the page covers the terminal.
        QWidget* desk = terminal();
        Navigator* nav = desk ? Navigator::of(desk) : nullptr;
        if (!nav || !tapRow(costs ? QStringLiteral("Trading costs") : QStringLiteral("Exposure")))
            return nullptr;
        // Read right after the tap, so the row has to push its page within the click. If anything
        // else is on top, the cast gives null and the test fails at its check.
        auto* page = dynamic_cast<ReportPage*>(nav->top());
        // The end of loading is not success: the page may have stopped on an error, which is why
        // the tests look at errorShown() before comparing figures.
        if (page && !QTest::qWaitFor([page] { return !page->isLoading(); }, kWait)) return nullptr;
        return page;
    }
    // Closes the page and lets its report holder go (in the turn after its last watcher).
    bool closePage(ReportPage* page) {
        // Becomes null when the page is destroyed, which is what the wait below watches for. The
        // caller's own pointer must not be used after this returns.
        const QPointer<ReportPage> gone(page);
        if (Navigator* nav = Navigator::of(page)) nav->popPage(page);
        if (!QTest::qWaitFor([&gone] { return gone.isNull(); }, kWait)) return false;
        // These turns matter to a test that opens the same report twice: a holder still alive
        // could give the second page the first one's figures.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return true;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service);
        // Paused before sign-in, so that quotes and the figures built on them hold still while a
        // test compares them.
        m_service->broker().setFeedPaused(true);
        m_window = std::make_unique<QMainWindow>();
        QVERIFY(test::startSignedIn(*m_window, m_registry, *m_service, m_home));
        m_scope = appScope();
        QVERIFY(m_scope);
    }
    void cleanupTestCase() {
        m_window.reset();
        // Lets work queued by the closing window run while the service still exists.
        QCoreApplication::processEvents();
    }

    void demoOpensWithChosenBalanceAndLeverage() {
        const QString before = m_scope->read(sessionKeyProvider).value_or(QString());
        QVERIFY(tapRow(QStringLiteral("Open a demo account")));
        auto* sheet = sheetContent<OpenDemoSheet>();
        QVERIFY(sheet);
        // These two choices have to come out as the deposit of 10000000 and the leverage of 500 in
        // the request checked below.
        QTest::mouseClick(sheet->balanceChoice()->segment(2), Qt::LeftButton);
        QTest::mouseClick(sheet->leverageChoice()->segment(3), Qt::LeftButton);
        // The spaces around the name are deliberate: the request and the opened account must both
        // hold "Sam Practice" without them.
        QTest::keyClicks(sheet->nameField(), QStringLiteral(" Sam Practice "));
        shot(m_window.get(), "e2e-demo-sheet");
        // Marks where the new requests start, so the search below skips those of the sign-in and
        // of earlier steps.
        const size_t sent = m_service->received().size();
        QTest::mouseClick(sheet->openButton(), Qt::LeftButton);
        // The key may be empty while the session changes. Falling back to `before` makes that
        // count as no change, so the wait ends at a new account and not in the gap between the
        // two.
        QTRY_VERIFY_WITH_TIMEOUT(m_scope->read(sessionKeyProvider).value_or(before) != before,
                                 kWait);
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        // The new account starts on the first tab.
        QCOMPARE(m_scope->read(tabProvider), 0);

        // What the service received and now holds.
        std::string body;
        for (size_t i = sent; i < m_service->received().size(); ++i)
            if (m_service->received()[i].rfind("POST /api/t/v1/demo/open", 0) == 0)
                body = m_service->receivedBodies()[i];
        // The body is compared as one string, so the order of its fields counts, and an added
        // field fails the test as surely as a wrong value.
        QCOMPARE(QString::fromStdString(body),
                 QStringLiteral(R"({"platform":"mobile","currency":"USD","deposit":10000000,)"
                                R"("leverage":500,"name":"Sam Practice"})"));
        const ls::Account* opened = account();
        QVERIFY(opened);
        QVERIFY(opened->demo);
        QCOMPARE(opened->balance, 10000000);
        QCOMPARE(opened->leverage, 500);
        QCOMPARE(opened->name, std::string("Sam Practice"));
        // The new session is the terminal's: its figures arrive for it.
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                // The login is compared along with the figures, so values still held for the
                // former account cannot end the wait.
                const std::optional<Me> me = vo(m_scope->read(meProvider));
                return me && me->login == QString::fromStdString(account()->login) &&
                       me->balance.minor() == 10000000 && me->leverage == 500;
            }(),
            kWait);
    }

    void costsPageShowsTheServiceFigures() {
        ls::Account* a = account();
        QVERIFY(a);
        ReportPage* page = openReport(true);
        QVERIFY(page);
        // The new account has not traded yet, so the page has to show its note for no costs. The
        // trades below are placed after this page is closed.
        QVERIFY(page->bodyTexts().contains(kNoCostsNote));
        QVERIFY(closePage(page));

        // Two closed trades.
        ls::Broker& broker = m_service->broker();
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        const ls::Instrument* gold = m_service->market().findSymbol("XAUUSD");
        QVERIFY(eur && gold);
        qint64 id = 0;
        // The order writes the new position's id into `id`, and the gold order overwrites it. The
        // euro position therefore has to be closed before the next order is placed.
        broker.marketOrder(*a, eur->id, ls::Side::Buy, 1.0, std::nullopt, std::nullopt, id);
        m_service->advance(60000);
        broker.closePosition(*a, id, std::nullopt);
        broker.marketOrder(*a, gold->id, ls::Side::Sell, 0.5, std::nullopt, std::nullopt, id);
        m_service->advance(60000);
        broker.closePosition(*a, id, std::nullopt);

        page = openReport(true);
        QVERIFY(page);
        QVERIFY2(page->errorShown().isEmpty(), qPrintable(page->errorShown()));
        // Built from the broker's report without passing through the app, so it shows whether the
        // figures survive the request, the reading and the page.
        const CostReportView expected = costReportView(ls::costReport(broker, *a, 6));
        // An empty view would leave the loops below with nothing to compare, and they would pass.
        // The check on the months guards against the same thing.
        QVERIFY(!expected.empty);
        const QStringList shown = page->bodyTexts();
        QVERIFY2(shown.contains(expected.headline), qPrintable(shown.join(" | ")));
        QVERIFY(shown.contains(expected.subline));
        for (const CostReportView::Row& r : expected.rows) {
            // The list is searched for an entry equal to the whole text, so a label that is merely
            // part of a longer text does not count.
            QVERIFY(shown.contains(r.label));
            QVERIFY2(shown.contains(r.amount), qPrintable(r.label + ": " + r.amount));
        }
        QVERIFY(!expected.months.isEmpty());
        for (const CostReportView::Month& m : expected.months) {
            QVERIFY(shown.contains(m.month));
            QVERIFY(shown.contains(m.detail));
        }
        shot(m_window.get(), "e2e-costs");
        QVERIFY(closePage(page));
    }

    void exposurePageShowsTheServiceFigures() {
        ls::Account* a = account();
        QVERIFY(a);
        ls::Broker& broker = m_service->broker();
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        const ls::Instrument* gbp = m_service->market().findSymbol("GBPUSD");
        QVERIFY(eur && gbp);
        qint64 id = 0;
        // Both positions stay open, since exposure is worked out from open ones. The count of two
        // further down also relies on the costs test having closed its trades.
        broker.marketOrder(*a, eur->id, ls::Side::Buy, 2.0, std::nullopt, std::nullopt, id);
        broker.marketOrder(*a, gbp->id, ls::Side::Sell, 1.0, std::nullopt, std::nullopt, id);

        ReportPage* page = openReport(false);
        QVERIFY(page);
        QVERIFY2(page->errorShown().isEmpty(), qPrintable(page->errorShown()));
        const ExposureView expected = exposureView(ls::exposureReport(broker, *a));
        QVERIFY(!expected.empty);
        const QStringList shown = page->bodyTexts();
        QVERIFY2(shown.contains(expected.headline), qPrintable(shown.join(" | ")));
        QVERIFY(shown.contains(expected.subline));
        QVERIFY(!expected.exposures.isEmpty());
        for (const ExposureView::Line& l : expected.exposures) {
            QVERIFY(shown.contains(l.currency));
            QVERIFY(shown.contains(l.net));
        }
        QCOMPARE(expected.positions.size(), 2);
        for (const ExposureView::Pos& p : expected.positions) {
            QVERIFY(shown.contains(p.symbol));
            QVERIFY2(shown.contains(p.detail), qPrintable(p.detail));
            QVERIFY(shown.contains(p.points));
        }
        // Independently of the page's own reading: every amount carries the account's
        // currency, the euro line's dollars included, and each distance is the service's
        // points, whole.
        const Json report = ls::exposureReport(broker, *a);
        QCOMPARE(QString::fromStdString(a->currency), QStringLiteral("USD"));
        const QString fall =
            QStringLiteral("Equity can fall ") +
            Money(report["cushion"].get<qint64>(), QStringLiteral("USD")).format() +
            QStringLiteral(" USD before a stop-out");
        QVERIFY2(shown.contains(fall), qPrintable(shown.join(" | ")));
        for (const Json& e : report["exposures"]) {
            const QString net = Money(e["net"].get<qint64>(), QStringLiteral("USD")).format(true) +
                                QStringLiteral(" USD");
            QVERIFY2(shown.contains(net), qPrintable(net));
        }
        for (const Json& p : report["positions"]) {
            // Rounds to the nearest whole point, halves away from zero: 812.4 gives "812 pts" and
            // 812.5 gives "813 pts". The page has to round in the same way for the text to be
            // found.
            const QString points =
                QString::number(std::llround(p["points_to_stop_out"].get<double>())) +
                QStringLiteral(" pts");
            QVERIFY2(shown.contains(points), qPrintable(points));
            const QString margin =
                QStringLiteral(" · margin ") +
                Money(p["margin"].get<qint64>(), QStringLiteral("USD")).format() +
                QStringLiteral(" USD");
            // The margin is the last part of a longer line, so the texts are searched for one that
            // ends with it. Looking for an equal entry would not find it.
            QVERIFY2(std::any_of(shown.begin(), shown.end(),
                                 [&](const QString& t) { return t.endsWith(margin); }),
                     qPrintable(margin));
        }
        shot(m_window.get(), "e2e-exposure");
        QVERIFY(closePage(page));
    }

    void marginCalculatorOnLiveQuotes() {
        QVERIFY(tapRow(QStringLiteral("Margin calculator")));
        auto* sheet = sheetContent<MarginCalcSheet>();
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->waitingForQuotes(), kWait);
        const int eur = sheet->symbolPicker()->findText(QStringLiteral("EURUSD"));
        // findText gives -1 for a symbol that is not in the list, and selecting that index would
        // clear the picker.
        QVERIFY(eur >= 0);
        sheet->symbolPicker()->setCurrentIndex(eur);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user.
        // It is emitted by hand so that the sheet reacts as it would to a real pick.
        emit sheet->symbolPicker()->activated(eur);
        sheet->lotsField()->setText(QStringLiteral("2"));
        sheet->leverageField()->setText(QStringLiteral("100"));
        // EURUSD margin: 2 lots of 100,000 euros at 1:100, in dollars at the feed's EURUSD mid.
        const QList<Quote> quotes = vo(m_scope->read(quotesProvider)).value_or(QList<Quote>{});
        const std::optional<Quote> q = calc::findQuote(quotes, QStringLiteral("EURUSD"));
        QVERIFY(q);
        // Two lots are 200,000 euros, and at 1:100 the margin is 2,000 euros, hence the 2000.0.
        // With a bid of 1.0999 and an ask of 1.1001 the mid is 1.1000 and the margin 2,200
        // dollars. The paused feed keeps this quote the same as the one the sheet used.
        QCOMPARE(sheet->valueOf("Margin required"), calc::usdText(2000.0 * (q->bid + q->ask) / 2));
        QCOMPARE(sheet->valueOf("Contract size"), QStringLiteral("100,000"));
        QVERIFY(sheet->valueOf("Free margin after").startsWith(QStringLiteral("≈ ")));
        shot(m_window.get(), "e2e-margin-calc");
        // The next test looks for its content in the last open sheet, so this one has to be gone
        // before the test ends.
        OvSheet::openSheets(m_window.get()).last()->dismiss();
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
    }

    void soundRowFollowsTheSheet() {
        QVERIFY(tapRow(QStringLiteral("Trade sounds")));
        auto* tab = test::findWidget<AccountTab>(terminal());
        QVERIFY(tab && tab->row(QStringLiteral("Trade sounds")));
        // The starting value is checked first, so the change of text below can be put down to the
        // switch.
        QCOMPARE(tab->row(QStringLiteral("Trade sounds"))->value(), QStringLiteral("On"));
        auto* sheet = sheetContent<SoundSheet>();
        QVERIFY(sheet);
        const size_t sent = m_service->received().size();
        QTest::mouseClick(sheet->silentSwitch(), Qt::LeftButton);
        QTRY_COMPARE(tab->row(QStringLiteral("Trade sounds"))->value(),
                     QStringLiteral("On · also on silent"));
        // The switch reached the account's preferences at the service.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Starts at `sent`, so a preference saved earlier does not count. The request line
                // and its body are read at the same index, so both have to belong to one request.
                // The whole search is repeated on each poll until that request arrives.
                for (size_t i = sent; i < m_service->received().size(); ++i)
                    if (m_service->received()[i].rfind("PATCH /api/t/v1/preferences", 0) == 0 &&
                        m_service->receivedBodies()[i].find("\"sounds_silent\":true") !=
                            std::string::npos)
                        return true;
                return false;
            }(),
            kWait);
        shot(m_window.get(), "e2e-sound-sheet");
        OvSheet::openSheets(m_window.get()).last()->dismiss();
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
    }
};

QTEST_MAIN(TestAccountReports)
#include "tst_accountreports.moc"
