// The watchlist, the history and the price alerts in the wide terminal against the local trading
// service: what the screens show of the service's instruments, history and alerts, and what the
// service received and holds after the trader's gestures.

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include <QCalendarWidget>
#include <QLineEdit>
#include "broker.h"
#include "clock.h"
#include "core/formats.h"
#include "e2eapp.h"
#include "main.h"
#include "market.h"
#include "platform/registry.h"
#include "render.h"
#include "reports.h"
#include "service.h"
#include "shots.h"
#include "state/alertbadge.h"
#include "state/history.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/session.h"
#include "ui/alerts/alertssheet.h"
#include "ui/assets/assetstab.h"
#include "ui/assets/symbolsheets.h"
#include "ui/assets/watchmodel.h"
#include "ui/common/navigator.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtappable.h"
#include "ui/common/rangedialog.h"
#include "ui/common/segmented.h"
#include "ui/common/textroles.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/history/historymodel.h"
#include "ui/history/historysummary.h"
#include "ui/history/historytab.h"
#include "ui/shell/appshell.h"
#include "ui/shell/terminalheader.h"
#include "widgetfind.h"
#include "wire.h"

using namespace ov;
using ov::test::shot;

namespace {

// The visible tappable control whose accessible name is `name`.
QAbstractButton* button(QWidget* root, const QString& name) {
    // The whole name must match, and hidden buttons are skipped, so a control of the same name on
    // a page that is not showing is never clicked.
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->accessibleName() == name) return b;
    return nullptr;
}

// Headers are skipped before the quote is read, as they carry no symbol. The first match from the
// top is returned, and -1 when the current filter leaves the symbol out, which the tests also use
// to prove a row is gone.
int rowOf(const WatchModel& model, const QString& symbol) {
    for (int i = 0; i < model.rowCount(); ++i)
        if (model.item(i).kind == WatchItem::Kind::row && model.quoteAt(i).symbol == symbol)
            return i;
    return -1;
}

// Clicks a row once no symbol sheet is left on screen (not even one sliding out).
void clickRow(WatchListView* list, int row) {
    // A sheet still sliding out could take the click, or be found by the next search in place of
    // the new one.
    QTRY_VERIFY(!test::findWidget<SymbolActions>(list->window()));
    QTRY_VERIFY(!test::findWidget<SymbolDetails>(list->window()));
    const QModelIndex index = list->model()->index(row, 0);
    // Scrolled into view first, because a click at the rectangle of a row outside the viewport
    // would miss it.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

}  // namespace

// The tests share one signed-in terminal and run in the order they are declared. The first one
// fills m_tab, the period test opens the history pane that later ones look for, and changes such
// as the starred EURUSD and the hidden GBPUSD stay in place. Nothing resets the state in between,
// so a test that pauses the feed, installs faults or changes the filter puts that back itself.
class TestMarkets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        // The closed trades give the period tests figures to compare; their two weeks match the 14
        // day custom range used further down.
        m_service = test::startLocalService(m_home, test::ClosedTrades::lastTwoWeeks);

        // Signed in to the built-in account with its closed trades of the last two weeks.
        m_window = std::make_unique<QMainWindow>();
        PlatformRegistry registry;
        // The chart starts on another symbol than the one the rows open.
        QVERIFY(test::startSignedIn(*m_window, registry, *m_service, m_home, 15000,
                                    test::savedStore(test::builtInDemo()),
                                    QStringLiteral("USDJPY")));
        QVERIFY(m_window->isVisible());
        m_scope = appScope();
        QVERIFY(m_scope);
        // Points into the service, so stored lists and alerts can be checked at their source and
        // not through the terminal. It dangles once the service is reset.
        m_account = test::signedInAccount(*m_service);
        QVERIFY(m_account);
    }

    // The window first: the terminal polls the service for as long as it lives.
    void cleanupTestCase() {
        m_window.reset();
        m_service.reset();
    }

    void watchlistGroupsTheServiceInstruments() {
        // Kept for the later tests, which use m_tab without looking it up again.
        m_tab = test::findWidget<AssetsTab>(m_window.get());
        QVERIFY(m_tab);
        QTRY_VERIFY_WITH_TIMEOUT(m_tab->model()->rowCount() > 0, 10000);
        QCOMPARE(m_tab->selectedChip(), QStringLiteral("All"));

        // One group per asset class, in the fixed order, each with all its instruments.
        QStringList classes;
        // Collects each asset class once, in the order the instruments first mention it. The
        // stable sort below keeps that order between classes of equal rank.
        for (const ls::Instrument& in : m_service->market().instruments())
            if (!classes.contains(QString::fromStdString(in.assetClass)))
                classes << QString::fromStdString(in.assetClass);
        std::stable_sort(classes.begin(), classes.end(), [](const QString& a, const QString& b) {
            return categoryOrder(a) < categoryOrder(b);
        });
        QStringList titles;
        const WatchModel& model = *m_tab->model();
        for (int i = 0; i < model.rowCount(); ++i) {
            const WatchItem& item = model.item(i);
            if (item.kind != WatchItem::Kind::header) continue;
            titles << item.title;
            const auto members = std::count_if(
                m_service->market().instruments().begin(), m_service->market().instruments().end(),
                [&](const ls::Instrument& in) {
                    return QString::fromStdString(in.assetClass) == item.key;
                });
            // Compared with the instruments at the service, so an instrument missing from its
            // group or counted twice fails here.
            QCOMPARE(item.count, int(members));
        }
        QStringList expected;
        for (const QString& c : classes) expected << groupTitle(c);
        // Comparing the whole list checks the order and also that no group is missing or added.
        QCOMPARE(titles, expected);
        // Only the first two chips are fixed here; the ones after them are left open.
        QCOMPARE(m_tab->chipLabels().mid(0, 2), (QStringList{"Favourites", "All"}));
        shot(m_window.get(), QStringLiteral("watchlist-all-dark"));

        // A tick repaints the rows in place.
        const int resets = model.resets();
        const int repaints = model.repaints();
        QTRY_VERIFY_WITH_TIMEOUT(model.repaints() > repaints + 1, 5000);
        QCOMPARE(model.resets(), resets);
    }

    // In the left pane at its first width the names read whole: the spread pill gives way
    // first. Checked on the rectangles the rows are painted in.
    void namesReadWholeInTheLeftPane() {
        auto* terminal = test::findWidget<DesktopTerminal>(m_window.get());
        QVERIFY(terminal);
        // The layout checks below hold for this width. The picture test that drags the divider
        // sets it back to 360.
        QCOMPARE(terminal->paneWidths().left, 360);
        QCOMPARE(m_tab->width(), 360);
        WatchListView* list = m_tab->list();
        // Measured with the same text role as the row's symbol, so the width compared is the one
        // the name needs.
        const QFont font = text::rowStrong(QColor()).font;
        for (const QString symbol : {"EURJPY", "EURCHF", "XAGUSD", "GBPJPY", "AUDJPY"}) {
            const int row = rowOf(*m_tab->model(), symbol);
            QVERIFY2(row >= 0, qPrintable(symbol));
            const QModelIndex index = list->model()->index(row, 0);
            list->scrollTo(index);
            const QRect rect = list->visualRect(index);
            // The layout is computed from this rectangle, so the row has to be laid out fully
            // inside the viewport.
            QVERIFY(list->viewport()->rect().contains(rect));
            const WatchRowLayout at =
                watchRowLayout(QRectF(rect), m_tab->model()->item(row),
                               m_tab->model()->quoteAt(row), false, OvContext::colors());
            // The text must be the full symbol, not a shortened one, and the next check asks that
            // its box is wide enough for it. Both are needed: a full text in too narrow a box
            // would be cut off.
            QCOMPARE(at.symbolText, symbol);
            QVERIFY2(QFontMetricsF(font).horizontalAdvance(symbol) <= at.symbol.width(),
                     qPrintable(symbol));
            // Whatever tags are left must fit between the name and the end of the row's left part,
            // so they overlap neither the name nor what comes after it.
            for (const WatchRowLayout::Tag& t : at.tags)
                QVERIFY(t.box.left() >= at.symbol.right() && t.box.right() <= at.leftEnd);
        }
        list->scrollTo(list->model()->index(rowOf(*m_tab->model(), QStringLiteral("EURJPY")), 0),
                       QAbstractItemView::PositionAtTop);
        shot(m_window.get(), QStringLiteral("watchlist-left-pane-360"));
        list->scrollToTop();
    }

    void starringAndHidingReachTheService() {
        WatchListView* list = m_tab->list();
        int row = rowOf(*m_tab->model(), QStringLiteral("EURUSD"));
        QVERIFY(row >= 0);
        clickRow(list, row);
        SymbolActions* actions = nullptr;
        QTRY_VERIFY((actions = test::findWidget<SymbolActions>(m_window.get())));
        shot(m_window.get(), QStringLiteral("actions-sheet"));
        QAbstractButton* star = button(actions, QStringLiteral("Add to favourites"));
        QVERIFY(star);
        QTest::mouseClick(star, Qt::LeftButton);
        // Reads the favourites stored with the account at the service, so it passes only after the
        // change has gone all the way there. The list must hold exactly this one symbol.
        QTRY_VERIFY_WITH_TIMEOUT(storedList("favourites") == QStringList{"EURUSD"}, 5000);
        // The first favourite leaves the list on the filter it showed: everything, the
        // favourite in a group of its own at the top.
        QTRY_COMPARE(m_tab->model()->item(0).title, QStringLiteral("FAVOURITES"));
        QCOMPARE(m_tab->selectedChip(), QStringLiteral("All"));
        // The favourite's own group must not change the number of instruments shown: it still
        // equals the number the service has.
        QCOMPARE(m_tab->model()->view().visible, int(m_service->market().instruments().size()));
        shot(m_window.get(), QStringLiteral("watchlist-first-favourite-dark"));
        m_tab->tapChip(QStringLiteral("Favourites"));
        // A single row, so this filter shows the instrument without a group header.
        QTRY_COMPARE(m_tab->model()->rowCount(), 1);
        shot(m_window.get(), QStringLiteral("watchlist-favourites-dark"));

        // Back to the full list, because GBPUSD is no favourite and has no row under the current
        // filter.
        m_tab->tapChip(QStringLiteral("All"));
        QTRY_COMPARE(m_tab->selectedChip(), QStringLiteral("All"));
        row = rowOf(*m_tab->model(), QStringLiteral("GBPUSD"));
        QVERIFY(row >= 0);
        clickRow(list, row);
        QTRY_VERIFY((actions = test::findWidget<SymbolActions>(m_window.get())));
        // Makes sure the sheet found is the one for the new row and not the earlier EURUSD sheet.
        QCOMPARE(actions->quote().symbol, QStringLiteral("GBPUSD"));
        QAbstractButton* hide = nullptr;
        QTRY_VERIFY((hide = button(actions, QStringLiteral("Hide from list"))));
        QTest::mouseClick(hide, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(storedList("hidden") == QStringList{"GBPUSD"}, 5000);
        QTRY_VERIFY(m_tab->chipLabels().contains(QStringLiteral("Hidden (1)")));
        // Hidden means gone from "All" as well; the row can then be reached through the chip that
        // carries the count.
        QCOMPARE(rowOf(*m_tab->model(), QStringLiteral("GBPUSD")), -1);
        m_tab->tapChip(QStringLiteral("Hidden (1)"));
        QTRY_COMPARE(m_tab->model()->rowCount(), 1);
        shot(m_window.get(), QStringLiteral("watchlist-hidden-dark"));
        m_tab->tapChip(QStringLiteral("Forex"));
        QTRY_COMPARE(m_tab->selectedChip(), QStringLiteral("Forex"));
        shot(m_window.get(), QStringLiteral("watchlist-forex-dark"));
        QTest::mouseClick(m_tab->compactToggle(), Qt::LeftButton);
        QVERIFY(m_tab->compact());
        shot(m_window.get(), QStringLiteral("watchlist-compact-dark"));
        // The second click puts the normal row height back, and the filter returns to "All" so
        // that later tests can find their rows.
        QTest::mouseClick(m_tab->compactToggle(), Qt::LeftButton);
        m_tab->tapChip(QStringLiteral("All"));
    }

    void rowOpensTheChartAndDetailsMatchTheQuote() {
        // With the feed running, the bid read from the service could differ from the one on screen
        // by the time they are compared. The feed is started again at the end of the test.
        m_service->broker().setFeedPaused(true);
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        QVERIFY(eur);
        // Wait for a poll of the paused prices.
        const double bid = double(m_service->market().bid(eur->id)) / std::pow(10.0, eur->digits);
        const QString bidText = fmtPrice(bid, eur->digits);
        // The lambda is called on every try, so it looks the row up afresh each time. Prices are
        // compared as formatted text, which avoids differences in the last bits of a double.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const int r = rowOf(*m_tab->model(), QStringLiteral("EURUSD"));
                return r >= 0 && fmtPrice(m_tab->model()->quoteAt(r).bid, eur->digits) == bidText;
            }(),
            15000);

        clickRow(m_tab->list(), rowOf(*m_tab->model(), QStringLiteral("EURUSD")));
        SymbolActions* actions = nullptr;
        QTRY_VERIFY((actions = test::findWidget<SymbolActions>(m_window.get())));
        QAbstractButton* details = nullptr;
        QTRY_VERIFY((details = button(actions, QStringLiteral("Symbol details"))));
        QTest::mouseClick(details, Qt::LeftButton);
        SymbolDetails* sheet = nullptr;
        QTRY_VERIFY((sheet = test::findWidget<SymbolDetails>(m_window.get())));
        QVERIFY(sheet->terms());
        const QList<TermRow>& rows = sheet->terms()->rows;
        QCOMPARE(rows[0].label, QStringLiteral("Bid"));
        QCOMPARE(rows[0].value, bidText);
        // The spread is added in points before scaling: a bid of 108002 and a spread of 12 give
        // 108014, shown as 1.08014.
        const double ask =
            double(m_service->market().bid(eur->id) + eur->spread) / std::pow(10.0, eur->digits);
        QCOMPARE(rows[1].value, fmtPrice(ask, eur->digits));
        QCOMPARE(rows[2].value, QString::number(eur->spread) + QStringLiteral(" points"));
        // The first three rows are checked by position, the others by label, so terms may be added
        // between them without breaking the test.
        const auto contract = std::find_if(rows.begin(), rows.end(), [](const TermRow& r) {
            return r.label == QLatin1String("Contract size");
        });
        QCOMPARE(contract->value, numText(eur->contractSize));
        const auto margin = std::find_if(rows.begin(), rows.end(), [](const TermRow& r) {
            return r.label == QLatin1String("Margin for 1 lot");
        });
        // One lot's value at the mid price divided by the leverage. With a contract of 100000,
        // leverage 100 and a mid of 1.08 that is 1080. EURUSD is quoted in dollars, so no
        // conversion is needed.
        const double mid = (bid + ask) / 2;
        QCOMPARE(margin->value,
                 QStringLiteral("≈ ") + usdText(eur->contractSize / m_account->leverage * mid));
        shot(m_window.get(), QStringLiteral("details-sheet"));
        // A long sheet: it may take up to 85 % of the window before it scrolls.
        const QList<OvSheet*> open = OvSheet::openSheets(m_window.get());
        QVERIFY(!open.isEmpty());
        // The last open sheet must be the details, so the height checks below measure the right
        // one.
        QCOMPARE(open.last()->content(), sheet);
        QCOMPARE(open.last()->style().maxHeight, 0.85);
        // Both bounds matter: on a sheet area 800 high the panel must be taller than 450 and at
        // most 680, plus one pixel for rounding. The target height is read, so a running slide
        // does not disturb it.
        QTRY_VERIFY(open.last()->panelTarget().height() > open.last()->height() * 9 / 16);
        QVERIFY(open.last()->panelTarget().height() <= open.last()->height() * 0.85 + 1);

        // Its button shows the symbol on the chart.
        QTest::mouseClick(sheet->chartButton(), Qt::LeftButton);
        // The chart began on USDJPY, so finding EURUSD here shows that the button changed it.
        QTRY_COMPARE(m_scope->read(chartSymbolProvider), std::optional<qint64>(eur->id));
        QCOMPARE(m_scope->read(tabProvider), 1);
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        m_service->broker().setFeedPaused(false);
    }

    void historyPeriodsAskTheServiceAndShowItsFigures_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        const QDate today = QDate::currentDate();
        // The rows take label and dates from the same Period functions, so the expected range
        // always goes with the chip that is tapped. Neighbouring rows have different labels, so
        // each tap really changes the period.
        for (const Period& p :
             {Period::lastWeek(today), Period::today(today), Period::thisMonth(today),
              Period::days(today), Period::thisWeek(today)})
            QTest::newRow(qPrintable(p.label)) << p.label << p.start.date() << p.end.date();
    }

    void historyPeriodsAskTheServiceAndShowItsFigures() {
        QFETCH(QString, label);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        auto* terminal = test::findWidget<DesktopTerminal>(m_window.get());
        QVERIFY(terminal);
        terminal->choosePane(2);
        HistoryTab* tab = nullptr;
        QTRY_VERIFY((tab = test::findWidget<HistoryTab>(m_window.get())));
        tab->tapChip(label);
        QTRY_COMPARE(tab->selectedChip(), label);

        // Minutes east of UTC: two hours ahead gives 120, three and a half hours behind gives
        // -210. The service needs it to know where the trader's days begin.
        const int tz = QDateTime::currentDateTime().offsetFromUtc() / 60;
        // The request line is compared whole, so a wrong date, a wrong offset or another order of
        // the parameters would not be found.
        const std::string request = "GET /api/t/v1/history?start=" + dateKey(first).toStdString() +
                                    "&end=" + dateKey(last).toStdString() +
                                    "&tz_minutes=" + std::to_string(tz);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::count(m_service->received().begin(), m_service->received().end(), request) > 0,
            10000);
        // The request being received does not mean its reply is on screen, so the page has to
        // finish loading before figures are read.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const Async<HistoryPage> h = m_scope->read(historyProvider);
                return !h.isLoading() && h.hasValue();
            }(),
            10000);

        // The figures the service computes for those days.
        const qint64 start = *ls::parseDateKey(dateKey(first).toStdString(), tz);
        // The chip's last day is included, so the end is moved to the following midnight by adding
        // 24 hours. For "Today" start and end are thus one day apart.
        const qint64 end = *ls::parseDateKey(dateKey(last).toStdString(), tz) + 86400000;
        // Calls the service's own calculation in the process, which gives the expected figures
        // without another request and without repeating the sums here.
        const Json reply = ls::historyReply(
            *m_account, ls::Render(m_service->wire(), m_service->broker()), start, end, tz);
        const Json& summary = reply["summary"];
        const Money net(summary.value("net", qint64(0)), QStringLiteral("USD"));
        QTRY_COMPARE(tab->netText(), net.format(true));
        const qint64 trades = summary.value("trades", qint64(0));
        // The space after the number matters: without it "3" would also accept a text that starts
        // with "30".
        QVERIFY2(tab->tradesText().startsWith(QString::number(trades) + QLatin1Char(' ')),
                 qPrintable(tab->tradesText()));
        int dealRows = 0;
        // The history model has other kinds of row besides deals, so those are left out of the
        // count.
        for (int i = 0; i < tab->model()->rowCount(); ++i)
            if (tab->model()->row(i).kind == HistoryRow::Kind::deal) ++dealRows;
        int listed = 0;
        // Entries without a closing time get no deal row in the tab, so they are not counted as
        // expected rows either.
        for (const Json& d : reply["trades"]) listed += d.contains("closed_at") ? 1 : 0;
        QCOMPARE(dealRows, listed);
        // Holds in both directions: the empty view shows when there are no rows, as may happen for
        // a single day, and must not show when there are some.
        QCOMPARE(tab->emptyShown(), tab->model()->rowCount() == 0);
        shot(m_window.get(),
             QStringLiteral("history-") + QString(label).replace(' ', '-').toLower());
    }

    void historyCustomRangeAndSummary() {
        auto* tab = test::findWidget<HistoryTab>(m_window.get());
        QVERIFY(tab);
        tab->tapChip(QStringLiteral("Custom"));
        RangeDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = tab->rangeDialog()));
        const QDate today = QDate::currentDate();
        QCOMPARE(dialog->fromCalendar()->maximumDate(), today);
        // The earliest day is the first of January three calendar years back, not three years to
        // the day, so the span offered grows during the year.
        QCOMPARE(dialog->fromCalendar()->minimumDate(), QDate(today.year() - 3, 1, 1));
        // From after to is refused in words.
        dialog->fromCalendar()->setSelectedDate(today);
        dialog->toCalendar()->setSelectedDate(today.addDays(-3));
        // The refused range leaves the dialog open with a message, and the same dialog is then
        // corrected and used.
        dialog->useRange();
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->problem().isEmpty());
        // Today and the 13 days before it make 14 days, since both ends are included.
        dialog->fromCalendar()->setSelectedDate(today.addDays(-13));
        dialog->toCalendar()->setSelectedDate(today);
        shot(dialog, QStringLiteral("range-dialog"));
        dialog->useRange();
        // After use the range itself becomes the name of the selected chip, replacing "Custom".
        const QString label = dateKey(today.addDays(-13)) + QStringLiteral(" → ") + dateKey(today);
        QTRY_COMPARE(tab->selectedChip(), label);
        const int tz = QDateTime::currentDateTime().offsetFromUtc() / 60;
        const std::string request =
            "GET /api/t/v1/history?start=" + dateKey(today.addDays(-13)).toStdString() +
            "&end=" + dateKey(today).toStdString() + "&tz_minutes=" + std::to_string(tz);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::count(m_service->received().begin(), m_service->received().end(), request) > 0,
            10000);
        QTRY_VERIFY(tab->model()->rowCount() > 0);
        shot(m_window.get(), QStringLiteral("history-busy"));

        tab->openSummary();
        HistorySummaryScreen* summary = nullptr;
        QTRY_VERIFY((summary = test::findWidget<HistorySummaryScreen>(m_window.get())));
        QTRY_VERIFY(summary->summary());
        QCOMPARE(summary->summary()->periodLine, QStringLiteral("Custom · ") +
                                                     dateKey(today.addDays(-13)) +
                                                     QStringLiteral(" to ") + dateKey(today));
        // The summary must show the same net figure as the tab, as both stand for the same range.
        QCOMPARE(summary->summary()->net, tab->netText());
        shot(m_window.get(), QStringLiteral("history-summary"));
        // The summary was opened on top of the tab, so it is taken off again before the chips are
        // used.
        tab->navigator()->popToFirst();
        tab->tapChip(QStringLiteral("This week"));
    }

    void aChangedPeriodShowsItsOwnLoadAndFailure() {
        auto* tab = test::findWidget<HistoryTab>(m_window.get());
        QVERIFY(tab);
        // A failed refresh can leave a value and an error together, so having a value is not
        // enough: the error must be gone too.
        const auto loaded = [&] {
            const Async<HistoryPage> h = m_scope->read(historyProvider);
            return !h.isLoading() && h.hasValue() && !h.hasError();
        };
        // Starts from a loaded period, so that there are earlier figures which could wrongly stay
        // on screen during the next load.
        tab->tapChip(QStringLiteral("This week"));
        QTRY_VERIFY_WITH_TIMEOUT(loaded(), 10000);
        QTRY_VERIFY(!tab->spinnerShown());
        // Counts history requests for any range. Comparing two counts shows that a new request was
        // sent and that an old result was not simply shown again.
        const auto asked = [&] {
            return std::count_if(
                m_service->received().begin(), m_service->received().end(),
                [](const std::string& r) { return r.rfind("GET /api/t/v1/history?", 0) == 0; });
        };
        ls::FaultRule fault;
        fault.method = "GET";
        fault.path = "/api/t/v1/history";

        // A slow load of another period: the spinner, not the week's figures, until it arrives.
        fault.kind = ls::FaultRule::Kind::Delay;
        fault.delayMs = 1500;
        // The rule list takes a copy, so changing the fault later has no effect until it is
        // assigned again.
        m_service->faults().rules = {fault};
        tab->tapChip(QStringLiteral("Today"));
        // The 1500 ms delay leaves time to see the spinner, and the error has to stay empty: a
        // slow answer is no failure.
        QTRY_VERIFY(tab->spinnerShown());
        QCOMPARE(tab->errorShown(), QString());
        m_service->faults().rules.clear();
        QTRY_VERIFY_WITH_TIMEOUT(loaded(), 10000);
        QTRY_VERIFY(!tab->spinnerShown());
        QCOMPARE(tab->errorShown(), QString());

        // Another period that fails: the error view, not today's figures under its chip.
        fault.kind = ls::FaultRule::Kind::Fail;
        fault.status = 503;
        m_service->faults().rules = {fault};
        // Taken before the tap, so the error seen afterwards goes with a request made for the new
        // period.
        const auto before = asked();
        tab->tapChip(QStringLiteral("Last week"));
        QTRY_VERIFY_WITH_TIMEOUT(!tab->errorShown().isEmpty(), 10000);
        QVERIFY(asked() > before);
        QVERIFY(!tab->spinnerShown());
        // The chip stays on the period that failed and does not fall back to the one shown before.
        QCOMPARE(tab->selectedChip(), QStringLiteral("Last week"));

        // Its retry loads it once the service answers again.
        m_service->faults().rules.clear();
        QAbstractButton* retry = button(tab, QStringLiteral("Try again"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(loaded(), 10000);
        QTRY_COMPARE(tab->errorShown(), QString());
        QVERIFY(!tab->spinnerShown());
        // Remembered as the figure that must survive the failing refresh below.
        const QString lastWeek = tab->netText();

        // A refresh of the same period that fails keeps its page.
        m_service->faults().rules = {fault};
        const auto refreshed = asked();
        tab->refresh();
        // All three conditions are needed: a new request was received, its error has arrived and
        // loading is over. Without them the state from before the refresh could pass for the
        // result.
        QTRY_VERIFY_WITH_TIMEOUT(asked() > refreshed && m_scope->read(historyProvider).hasError() &&
                                     !m_scope->read(historyProvider).isLoading(),
                                 10000);
        m_service->faults().rules.clear();
        // An error on a period that has a page stays out of the error view, so the trader keeps
        // the last figures.
        QCOMPARE(tab->errorShown(), QString());
        QVERIFY(!tab->spinnerShown());
        QCOMPARE(tab->netText(), lastWeek);
        tab->tapChip(QStringLiteral("This week"));
        QTRY_VERIFY_WITH_TIMEOUT(loaded(), 10000);
    }

    void alertAboveThePriceFiresAndIsDeleted() {
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        QVERIFY(eur);
        // The alert form works on the chart's symbol, so the chart is put on EURUSD before the
        // bell is opened.
        m_scope->notifier(chartSymbolProvider).set(eur->id);
        const double bid = double(m_service->market().bid(eur->id)) / std::pow(10.0, eur->digits);
        AlertBell* bell = nullptr;
        QTRY_VERIFY((bell = test::findWidget<AlertBell>(m_window.get())));
        QTest::mouseClick(bell, Qt::LeftButton);
        AlertsSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = test::findWidget<AlertsSheet>(m_window.get())));
        QTRY_VERIFY(sheet->formShown());
        // Bad prices are refused before anything is sent.
        for (const char* bad : {"0", "abc", "-1", ""}) {
            sheet->priceField()->setText(QString::fromLatin1(bad));
            sheet->add();
            QCOMPARE(sheet->errorShown(), QStringLiteral("Enter a price."));
        }
        QVERIFY(m_account->alerts.empty());
        // Fifty points over the bid: from 1.08002 that gives 1.08052.
        const double level = bid + 50 * std::pow(10.0, -eur->digits);
        // Entered with a decimal comma, which the field has to accept; the row afterwards shows
        // the price with a point.
        sheet->priceField()->setText(fmtPrice(level, eur->digits).replace('.', ','));
        sheet->add();
        QTRY_COMPARE_WITH_TIMEOUT(m_account->alerts.size(), size_t(1), 5000);
        // The test never chooses a direction: a level over the current price has to become an
        // "above" alert by itself.
        QVERIFY(m_account->alerts[0].above);
        QCOMPARE(m_account->alerts[0].instrumentId, eur->id);
        QTRY_COMPARE(sheet->rowTexts(),
                     QStringList{QStringLiteral("EURUSD above ") + fmtPrice(level, eur->digits)});
        // An accepted alert empties the form and clears the "Enter a price." left from the refused
        // tries.
        QVERIFY(sheet->priceField()->text().isEmpty());
        QVERIFY(sheet->errorShown().isEmpty());
        shot(m_window.get(), QStringLiteral("alerts-sheet"));

        // The service's price crosses it: it fires and the bell lights when the list loads. The
        // service keeps fired times in whole seconds: cross once its second is past the moment
        // the bell was opened.
        const std::optional<QDateTime> seen = m_scope->read(alertSeenProvider);
        QVERIFY(seen);
        // Dividing and multiplying by 1000 cuts the clock to whole seconds. With the bell opened
        // at 10400 ms, a clock at 10900 counts as 10000 and the wait goes on; at 11000 it passes,
        // and an alert fired from then on is later than the opening and counts as unseen.
        QTRY_VERIFY_WITH_TIMEOUT(m_service->clock().now() / 1000 * 1000 > seen->toMSecsSinceEpoch(),
                                 5000);
        // Ten points beyond the level, so the price has clearly crossed it and does not just touch
        // it.
        QVERIFY(m_service->setBid("EURUSD", level + 10 * std::pow(10.0, -eur->digits)));
        QTRY_VERIFY(m_account->alerts[0].firedAt != 0);
        // Loads the list anew at once, so the test does not depend on when the terminal would next
        // do so by itself.
        m_scope->invalidate(alertsProvider);
        QTRY_COMPARE_WITH_TIMEOUT(
            sheet->rowTexts(),
            QStringList{QStringLiteral("EURUSD above ") + fmtPrice(level, eur->digits) +
                        QStringLiteral(" FIRED")},
            5000);
        QTRY_VERIFY(m_scope->read(unseenAlertsProvider) >= 1);
        QTRY_VERIFY(!bell->badgeText().isEmpty());
        shot(m_window.get(), QStringLiteral("alerts-fired"));

        sheet->deleteRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(m_account->alerts.empty(), 5000);
        QTRY_VERIFY(sheet->rowTexts().isEmpty());
        // The open sheets are closed and awaited, because the next test opens the alerts again and
        // must not find this sheet.
        for (OvSheet* open : OvSheet::openSheets(m_window.get())) open->dismiss();
        QTRY_VERIFY(!test::findWidget<AlertsSheet>(m_window.get()));
    }

    void aSecondTapOnADeletingAlertSendsNothing() {
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        QVERIFY(eur);
        m_scope->notifier(chartSymbolProvider).set(eur->id);
        AlertBell* bell = test::findWidget<AlertBell>(m_window.get());
        QVERIFY(bell);
        QTest::mouseClick(bell, Qt::LeftButton);
        AlertsSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = test::findWidget<AlertsSheet>(m_window.get())));
        QTRY_VERIFY(sheet->formShown());
        // Far above the EURUSD price, so the alert does not fire and its row stays as it is while
        // the delete is tested.
        sheet->priceField()->setText(QStringLiteral("2.5"));
        sheet->add();
        QTRY_COMPARE_WITH_TIMEOUT(m_account->alerts.size(), size_t(1), 5000);
        // The path holds the id the service gave, so the fault and the count below concern this
        // one alert.
        const std::string path = "/api/t/v1/alerts/" + std::to_string(m_account->alerts[0].id);
        QTRY_COMPARE(sheet->rowTexts().size(), 1);
        OvIconButton* bin = nullptr;
        QTRY_VERIFY((bin = sheet->findChild<OvIconButton*>(QStringLiteral("deleteAlert"))) &&
                    bin->isVisible());
        QVERIFY(!sheet->rowBusy(0));

        // The delete takes a while at the service; the trader taps the bin again meanwhile.
        ls::FaultRule slow;
        slow.kind = ls::FaultRule::Kind::Delay;
        slow.method = "DELETE";
        slow.path = path;
        // Long enough for the further taps to fall inside the first delete, and well under the 5
        // seconds allowed for it.
        slow.delayMs = 800;
        m_service->faults().rules = {slow};
        const auto deletes = [&] {
            return std::count(m_service->received().begin(), m_service->received().end(),
                              "DELETE " + path);
        };
        QCOMPARE(deletes(), 0);
        QTest::mouseClick(bin, Qt::LeftButton);
        // Checked without a wait: the row has to be busy by the time the click returns, or the
        // next tap could send a second delete.
        QVERIFY(sheet->rowBusy(0));
        QTest::mouseClick(bin, Qt::LeftButton);
        // Called directly as well, past the button, so the block has to sit in deleteRow() and not
        // merely in a disabled bin.
        sheet->deleteRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(m_account->alerts.empty(), 5000);
        QTRY_VERIFY(sheet->rowTexts().isEmpty());
        m_service->faults().rules.clear();
        // Counted after the row has gone, so any request the extra taps had caused during the
        // delay would have had time to arrive.
        QCOMPARE(deletes(), 1);
        QVERIFY2(sheet->errorShown().isEmpty(), qPrintable(sheet->errorShown()));
        for (OvSheet* open : OvSheet::openSheets(m_window.get())) open->dismiss();
        QTRY_VERIFY(!test::findWidget<AlertsSheet>(m_window.get()));
    }

    // Pictures of the watchlist at the left pane's narrowest, default and widest width, with a
    // close-only instrument among the rows, only when asked for.
    void watchlistPaneWidthPictures() {
        if (qEnvironmentVariable("OV_SHOTS").isEmpty()) QSKIP("no pictures asked for");
        auto* terminal = test::findWidget<DesktopTerminal>(m_window.get());
        QVERIFY(terminal);
        // Drags by a distance, not to a position, so the caller passes the wanted width minus the
        // present one.
        const auto drag = [](QWidget* divider, int dx) {
            const QPoint start(divider->width() / 2, 100);
            QTest::mousePress(divider, Qt::LeftButton, {}, start);
            QTest::mouseMove(divider, start + QPoint(dx, 0));
            QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(dx, 0));
        };
        m_tab->tapChip(QStringLiteral("All"));
        // Starting from 360 the drags are 0, then -20, then 220 pixels. Each width is awaited
        // before its pictures are taken.
        for (const int width : {360, 340, 560}) {
            drag(terminal->leftDivider(), width - terminal->paneWidths().left);
            QTRY_COMPARE(terminal->paneWidths().left, width);
            m_tab->searchField()->setText(QString());
            shot(m_window.get(), QStringLiteral("watchlist-%1").arg(width));
            // Narrows the list to symbols that match "X", such as XAGUSD; the search is emptied
            // afterwards, as it would also filter later pictures.
            m_tab->searchField()->setText(QStringLiteral("X"));
            shot(m_window.get(), QStringLiteral("watchlist-%1-metals").arg(width));
        }
        m_tab->searchField()->setText(QString());
        drag(terminal->leftDivider(), 360 - terminal->paneWidths().left);
        QTRY_COMPARE(terminal->paneWidths().left, 360);
    }

    // Pictures in the light theme, only when asked for.
    void lightThemePictures() {
        if (qEnvironmentVariable("OV_SHOTS").isEmpty()) QSKIP("no pictures asked for");
        m_scope->notifier(prefsProvider).setTheme(QStringLiteral("light"));
        // The theme takes effect some time after it is set. Lightness runs from 0 to 255, so a
        // background above 128 tells that the light colours are in use.
        QTRY_VERIFY(OvContext::colors().background.lightness() > 128);
        m_tab->tapChip(QStringLiteral("All"));
        shot(m_window.get(), QStringLiteral("watchlist-all-light"));
        // Compact rows are switched on for one picture and off again, and the dark theme is
        // restored at the end of the test.
        QTest::mouseClick(m_tab->compactToggle(), Qt::LeftButton);
        shot(m_window.get(), QStringLiteral("watchlist-compact-light"));
        QTest::mouseClick(m_tab->compactToggle(), Qt::LeftButton);
        auto* history = test::findWidget<HistoryTab>(m_window.get());
        QVERIFY(history);
        history->tapChip(QStringLiteral("Today"));
        shot(m_window.get(), QStringLiteral("history-today-light"));
        m_scope->notifier(prefsProvider).setTheme(QStringLiteral("dark"));
    }

private:
    // Reads the named list from the preferences the service holds for the account, not from the
    // terminal's own copy.
    QStringList storedList(const char* name) const {
        return test::storedPrefsList(*m_account, name);
    }

    // Declared before the service and the window, so it is destroyed after them and the data
    // folder outlives both.
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    // Not owned, like the two pointers below: the account belongs to the service, the tab to the
    // window.
    Scope* m_scope = nullptr;
    ls::Account* m_account = nullptr;
    AssetsTab* m_tab = nullptr;
};

// Supplies main() with a QApplication, which the widgets need; the moc output follows because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestMarkets)
#include "tst_markets.moc"
