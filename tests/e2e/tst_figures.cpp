// One figure, one amount: the screens that show the same figure of the same positions or deals
// print the same text, against the local trading service.

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "broker.h"
#include "clock.h"
#include "e2eapp.h"
#include "market.h"
#include "service.h"
#include "shots.h"
#include "state/live.h"
#include "ui/account/accountpages.h"
#include "ui/account/accounttab.h"
#include "ui/account/costreports.h"
#include "ui/account/statementscreen.h"
#include "ui/common/navigator.h"
#include "ui/common/paintedtexts.h"
#include "ui/deals/dealstab.h"
#include "ui/desktop/desktoppositions.h"
#include "ui/desktop/desktopstrip.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/history/historysummary.h"
#include "ui/history/historytab.h"
#include "widgetfind.h"

using namespace ov;

namespace {

// For steps that wait on the service; the QTRY macros without a time-out give up after Qt's
// default of five seconds.
constexpr int kWait = 20000;

// The text painted right after the one that reads `label`: a figure's amount under its label.
QString paintedAfter(QWidget* widget, const QString& label) {
    // The recorder has to exist before grab(), which makes the widget paint itself and so fills
    // the list. The lookup relies on paint order: the amount must be drawn directly after its
    // label.
    PaintedTexts painted;
    widget->grab();
    const QList<PaintedText>& texts = painted.texts();
    // Stops one short of the end, so a label painted last yields an empty string instead of a read
    // past the list. The first match wins.
    for (qsizetype i = 0; i + 1 < texts.size(); ++i)
        if (texts[i].text == label) return texts[i + 1].text;
    return {};
}

// The text after `label` in a page's texts, top to bottom.
QString textAfter(const QStringList& texts, const QString& label) {
    // Matches a whole entry, so looking for "USD" does not stop at an amount such as "+1.00 USD".
    // A missing label gives -1 and an empty result.
    const qsizetype i = texts.indexOf(label);
    return i >= 0 && i + 1 < texts.size() ? texts[i + 1] : QString();
}

}  // namespace

// The cases build on each other in the order they are declared: commissionIsOneCost books the
// deals that daySummaryAddsUp adds up, and the position opened for the exposure page is still
// there for the floating result.
class TestFigures : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    PlatformRegistry m_registry;
    Scope* m_scope = nullptr;
    ls::Account* m_account = nullptr;

    DesktopTerminal* desk() { return test::findWidget<DesktopTerminal>(m_window.get()); }
    // The account pane, shown.
    AccountTab* accountTab() {
        // Asks for the pane, then waits until its widget exists. The QTRY macros cannot be used
        // here because they return without a value, so a time-out gives null and the caller checks
        // for it.
        m_scope->notifier(tabProvider).set(4);
        AccountTab* tab = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] { return (tab = test::findWidget<AccountTab>(m_window.get())); }, kWait);
        return shown ? tab : nullptr;
    }
    // Three deals closed a moment ago, with swap and commission as the service books them: a
    // commission is a positive charge, a swap signed.
    qint64 m_dealCommission = 0;
    // Writes the deals straight into the account instead of trading them, which fixes every
    // amount. For that reason the balance has to be moved by hand as well.
    void closeDeals() {
        struct Row {
            const char* symbol;
            ls::Side side;
            qint64 profit, swap, commission;
        };
        // In cents, the net results are 3665 - 333 - 18 = 3314, -1200 - 900 = -2100 and 2500 + 120
        // - 799 = 1821, together 3035. Changing a row changes the literal amounts in the cases
        // below.
        const Row rows[] = {{"EURUSD", ls::Side::Buy, 3665, -333, 18},
                            {"GBPUSD", ls::Side::Sell, -1200, 0, 900},
                            {"USDJPY", ls::Side::Buy, 2500, 120, 799}};
        // The service's own clock is used, so the deals are recent by the time the service goes
        // by.
        const qint64 now = m_service->broker().clock().now();
        qint64 n = 0;
        for (const Row& r : rows) {
            const ls::Instrument* in = m_service->market().findSymbol(r.symbol);
            QVERIFY(in);
            ls::Deal d;
            // Ids from 900001 up mark these deals; daySummaryAddsUp uses that bound to leave out
            // the account's other ones.
            d.id = 900001 + n;
            d.positionId = 800001 + n;
            d.instrumentId = in->id;
            d.symbol = r.symbol;
            d.side = r.side;
            d.lots = 1000;
            d.digits = in->digits;
            d.openPrice = m_service->market().bid(in->id);
            // Opening and closing price are the same: the profit is taken from the table, not
            // worked out from prices.
            d.closePrice = d.openPrice;
            d.profit = r.profit;
            d.swap = r.swap;
            d.commission = r.commission;
            d.openedAt = now - 3600000;
            // The deals close 3000, 2000 and 1000 ms before now, in table order. n moves on here,
            // so the ids above, which need the old value, must stay ahead of this line.
            d.closedAt = now - 3000 + 1000 * n++;
            d.reason = "manual";
            m_account->deals.push_back(d);
            // Keeps the balance in step with the deals, as the history's BALANCE figure is
            // compared with it later.
            m_account->balance += d.net();
            m_dealCommission += r.commission;
        }
    }
    // Takes cents. With withSign a gain gets a plus, as in +30.35; a negative amount has its minus
    // either way.
    QString usd(qint64 minor, bool withSign = false) {
        return Money(minor, QStringLiteral("USD")).format(withSign);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home, test::ClosedTrades::lastTwoWeeks);
        QVERIFY(m_service->url().port() > 0);
        // Prices must stand still, or two screens read one after the other could rightly show
        // different amounts.
        m_service->broker().setFeedPaused(true);
        m_window = std::make_unique<QMainWindow>();
        QVERIFY(test::startSignedIn(*m_window, m_registry, *m_service, m_home));
        m_scope = appScope();
        QVERIFY(m_scope);
        QVERIFY((m_account = test::signedInAccount(*m_service)));
        QVERIFY(desk());
    }

    // Commission is a cost with one sign and one sum for the same deals: the history's figures
    // and summary, the statement and the trading costs report.
    void commissionIsOneCost() {
        closeDeals();
        const QString commission = Money(-m_dealCommission, QStringLiteral("USD")).format();
        // Pins the amount as literal text, with the typographic minus. Without it the screens
        // would merely be compared with the app's own formatting.
        QCOMPARE(commission, QStringLiteral("−17.17"));

        m_scope->notifier(tabProvider).set(3);
        HistoryTab* history = nullptr;
        QTRY_VERIFY((history = test::findWidget<HistoryTab>(m_window.get())));
        // The deals were added at the service without the app's knowledge, so the history has to
        // load again.
        history->refresh();
        // Compares the first two words and ignores whatever the text says after the count.
        QTRY_COMPARE_WITH_TIMEOUT(history->tradesText().section(u' ', 0, 1),
                                  QStringLiteral("3 trades"), kWait);
        QCOMPARE(paintedAfter(history, QStringLiteral("COMMISSION")), commission);
        // The balance where the account stands, with no sign of a change.
        QCOMPARE(paintedAfter(history, QStringLiteral("BALANCE")), usd(m_account->balance));
        test::shot(m_window.get(), QStringLiteral("figures-history"));
        history->openSummary();
        HistorySummaryScreen* summary = nullptr;
        QTRY_VERIFY((summary = test::findWidget<HistorySummaryScreen>(m_window.get())));
        QTRY_VERIFY(summary->summary());
        // The label is checked before the amount, so a change in the order of the lines fails here
        // and not as a puzzling wrong amount.
        QCOMPARE(summary->summary()->trading[2].label, QStringLiteral("Commission"));
        QCOMPARE(summary->summary()->trading[2].amount, commission);
        test::shot(m_window.get(), QStringLiteral("figures-summary"));
        history->navigator()->popToFirst();

        AccountTab* account = accountTab();
        QVERIFY(account);
        openStatementScreen(account);
        StatementScreen* statement = nullptr;
        QTRY_VERIFY((statement = test::findWidget<StatementScreen>(m_window.get())));
        QTRY_VERIFY_WITH_TIMEOUT(statement->summary(), kWait);
        // Stays empty if the statement has no Commission line, and the comparison below then
        // fails.
        QString shown;
        for (const StatementLine& line : statement->summary()->results)
            if (line.label == QLatin1String("Commission")) shown = line.value;
        QCOMPARE(shown, commission);
        test::shot(m_window.get(), QStringLiteral("figures-statement"));
        Navigator::of(statement)->popPage(statement);

        openCostReportScreen(account);
        ReportPage* costs = nullptr;
        QTRY_VERIFY((costs = test::findWidget<ReportPage>(m_window.get())));
        QTRY_VERIFY_WITH_TIMEOUT(!costs->isLoading(), kWait);
        QCOMPARE(textAfter(costs->bodyTexts(), QStringLiteral("Commission")), commission);
        test::shot(m_window.get(), QStringLiteral("figures-costs"));
        // The exposure page is a ReportPage too and is looked up by type, so this one must be gone
        // before that case runs.
        Navigator::of(costs)->popPage(costs);
    }

    // The day's summary adds up: what the trades made, the swap and the commission make its
    // net result.
    void daySummaryAddsUp() {
        // Over the three booked deals this gives a profit of 3665 - 1200 + 2500 = 4965 and a swap
        // of -333 + 120 = -213. Less the commission of 1717 that makes 3035, the +30.35 expected
        // below.
        qint64 profit = 0, swap = 0, net = 0;
        for (const ls::Deal& d : m_account->deals) {
            if (d.id < 900001) continue;
            profit += d.profit;
            swap += d.swap;
            net += d.net();
        }
        QCOMPARE(profit + swap - m_dealCommission, net);

        m_scope->notifier(tabProvider).set(3);
        HistoryTab* history = nullptr;
        QTRY_VERIFY((history = test::findWidget<HistoryTab>(m_window.get())));
        history->tapChip(QStringLiteral("Today"));
        QTRY_COMPARE_WITH_TIMEOUT(history->tradesText().section(u' ', 0, 1),
                                  QStringLiteral("3 trades"), kWait);
        history->openSummary();
        HistorySummaryScreen* summary = nullptr;
        QTRY_VERIFY((summary = test::findWidget<HistorySummaryScreen>(m_window.get())));
        QTRY_VERIFY(summary->summary());
        const HistorySummary& s = *summary->summary();
        QStringList lines;
        for (const SummaryLine& l : s.trading) lines << l.label + u'=' + l.amount;
        // One joined string checks the lines, their order and their amounts together: an extra or
        // missing line fails as well. Profit and swap are signed results, while commission is
        // negated because it is stored as a positive charge.
        QCOMPARE(lines.join(u';'), QStringLiteral("Profit=") + usd(profit, true) +
                                       QStringLiteral(";Swap=") + usd(swap, true) +
                                       QStringLiteral(";Commission=") + usd(-m_dealCommission));
        QCOMPARE(s.net, usd(net, true));
        QCOMPARE(s.net, QStringLiteral("+30.35"));
        test::shot(m_window.get(), QStringLiteral("figures-day-summary"));
        history->navigator()->popToFirst();
    }

    // The exposure page values each currency's exposure in the account's currency and says so.
    void exposureNamesItsCurrency() {
        AccountTab* account = accountTab();
        QVERIFY(account);
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        QVERIFY(eur);
        qint64 id = 0;
        // Opened before the exposure page, so that the page finds it when it loads. It is not
        // closed afterwards and counts towards the floating result later.
        m_service->broker().marketOrder(*m_account, eur->id, ls::Side::Buy, 1.5, std::nullopt,
                                        std::nullopt, id);
        openExposureScreen(account);
        ReportPage* page = nullptr;
        QTRY_VERIFY((page = test::findWidget<ReportPage>(m_window.get())));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kWait);
        const QStringList shown = page->bodyTexts();
        // A buy of EURUSD is long the euro and short the dollar, each valued in dollars.
        const QString longEur = textAfter(shown, QStringLiteral("EUR"));
        QVERIFY2(longEur.startsWith(u'+') && longEur.endsWith(QStringLiteral(" USD")),
                 qPrintable(shown.join(" | ")));
        const QString shortUsd = textAfter(shown, QStringLiteral("USD"));
        // 0x2212 is the minus sign the app prints, not the ASCII hyphen.
        QVERIFY2(shortUsd.startsWith(QChar(0x2212)) && shortUsd.endsWith(QStringLiteral(" USD")),
                 qPrintable(shortUsd));
        test::shot(m_window.get(), QStringLiteral("figures-exposure"));
        Navigator::of(page)->popPage(page);
    }

    // Qt Test calls this after the last case, wherever it is declared. The window goes first, so
    // the app is not left running against a service that has already ended.
    void cleanupTestCase() {
        m_window.reset();
        m_service.reset();
    }

    // The running result over the chart and the Orders pane's and positions table's floating
    // result: one amount for the same positions, commission and swap included in each.
    void floatingResultIsOneAmount() {
        ls::Broker& broker = m_service->broker();
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        const ls::Instrument* gbp = m_service->market().findSymbol("GBPUSD");
        QVERIFY(eur && gbp);
        qint64 id = 0;
        broker.marketOrder(*m_account, eur->id, ls::Side::Buy, 1.5, std::nullopt, std::nullopt, id);
        broker.marketOrder(*m_account, gbp->id, ls::Side::Sell, 0.7, std::nullopt, std::nullopt,
                           id);
        m_service->advance(60000);
        // The broker's own figure, covering every open position, is the reference for all three
        // places. It is read after the service has been advanced, since that may still change the
        // amount.
        const ls::Figures figures = broker.figures(*m_account);
        qint64 commission = 0;
        for (const ls::Position& p : m_account->positions) commission += p.commission;
        // Makes sure there is a commission to include; at zero, a screen that left it out would
        // still show the right amount.
        QVERIFY(commission > 0);
        const QString floating = usd(figures.floating, true);

        DesktopTerminal* terminal = desk();
        terminal->choosePane(1);
        DealsTab* orders = nullptr;
        QTRY_VERIFY((orders = test::findWidget<DealsTab>(m_window.get())));
        QTRY_COMPARE_WITH_TIMEOUT(orders->floatingText(), QStringLiteral("Floating ") + floating,
                                  kWait);
        // Checks the value the strip holds first; the block below then checks that the same text
        // is really painted.
        QTRY_COMPARE(terminal->strip()->me().floating.format(true), floating);
        {
            // The recorder lives in its own block, so it is gone before the screenshot paints the
            // window again.
            PaintedTexts painted;
            terminal->strip()->grab();
            QVERIFY2(!painted.of(floating).isEmpty(), qPrintable(floating));
        }
        test::shot(m_window.get(), QStringLiteral("figures-orders"));

        terminal->choosePane(0);
        DesktopPositions* table = nullptr;
        QTRY_VERIFY((table = test::findWidget<DesktopPositions>(m_window.get())));
        // Same expected text as in the Orders pane, so the two panes cannot differ in amount, sign
        // or wording.
        QTRY_COMPARE(table->floatingText(), QStringLiteral("Floating ") + floating);
        test::shot(m_window.get(), QStringLiteral("figures-positions"));
    }
};

QTEST_MAIN(TestFigures)
#include "tst_figures.moc"
