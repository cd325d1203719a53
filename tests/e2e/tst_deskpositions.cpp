// The wide terminal's positions table against the local trading service: the rows it shows,
// what its dialogs send (the exact bodies) and what the service holds afterwards, a close the
// service refuses, and a view-only sign-in.

#include <QFontMetricsF>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

#include "awaittask.h"
#include "broker.h"
#include "core/formats.h"
#include "data/vault.h"
#include "e2eapp.h"
#include "market.h"
#include "service.h"
#include "shots.h"
#include "state/live.h"
#include "state/prefs.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtappable.h"
#include "ui/common/paintedtexts.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"
#include "ui/deals/dealstab.h"
#include "ui/desktop/desktoppositions.h"
#include "ui/desktop/desktoprules.h"
#include "ui/desktop/desktoptable.h"
#include "ui/desktop/desktopterminal.h"
#include "widgetfind.h"

using namespace ov;

namespace {

// Saves the window through test::shot, then each visible dialog on its own, under the same name
// with "-dialog" added: "desk-close" gives a second picture "desk-close-dialog.png". Two dialogs
// visible at once would write to the same file, the later one winning. The inner call is qualified
// with test::, otherwise it would call this function again.
void shot(QWidget* window, const QString& name) {
    test::shot(window, name);
    const QString folder = test::shotsFolder();
    if (folder.isEmpty()) return;
    // A dialog is a window of its own.
    for (auto* dialog : window->findChildren<DeskDialog*>())
        if (dialog->isVisible())
            dialog->grab().save(folder + QLatin1Char('/') + name + QStringLiteral("-dialog.png"));
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and the cases here share one
// service, one account and one window, so each starts from what the earlier ones left. The
// trailing case needs the stop loss saved before it, break even needs the row that trailing
// selected, and the refused close expects the 0.5 lots the partial close leaves. Moving a case, or
// running one alone, can therefore break it. The helpers at the end click through m_table and read
// requests and stored state from m_service.
class TestDeskPositionsEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->url().port() > 0);
        // The cases compute levels from a bid they have just read and compare them later with what
        // the service stored, so prices must not move on their own in between. Where a case needs
        // another price it sets one.
        m_service->broker().setFeedPaused(true);
        m_window = std::make_unique<QMainWindow>();
        PlatformRegistry registry;
        QVERIFY(test::startSignedIn(*m_window, registry, *m_service, m_home));
        Scope* scope = appScope();
        QVERIFY(scope);
        // The key has two parts around a colon, the same two that account() takes. Without a
        // session the split of an empty string gives one empty element, so the size check below
        // stops here, before key[1] is read.
        const QStringList key = scope->read(sessionKeyProvider).value_or(QString()).split(':');
        QCOMPARE(key.size(), 2);
        m_account = m_service->broker().account(key[0].toStdString(), key[1].toStdString());
        QVERIFY(m_account);

        // A EURUSD buy without a stop, then a minute later a GBPUSD sell of one lot.
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        const ls::Instrument* gbp = m_service->market().findSymbol("GBPUSD");
        QVERIFY(eur && gbp);
        qint64 id = 0;
        m_service->broker().marketOrder(*m_account, eur->id, ls::Side::Buy, 0.5, std::nullopt,
                                        std::nullopt, id);
        // Sixty seconds between the orders give the two positions different opening times, so the
        // newest-first order has one right answer.
        m_service->advance(60000);
        m_service->broker().marketOrder(*m_account, gbp->id, ls::Side::Sell, 1.0, std::nullopt,
                                        std::nullopt, id);
        // Positions stand in the order they were opened: index 0 is EURUSD, index 1 is GBPUSD.
        // Later cases use these indexes directly, which holds as long as neither is closed before
        // its last use.
        m_eurId = QString::number(m_account->positions[0].id);
        m_gbpId = QString::number(m_account->positions[1].id);

        auto* desk = test::findWidget<DesktopTerminal>(m_window.get());
        QVERIFY(desk);
        desk->choosePane(0);
        // The assignment sits inside the retried condition, so the search repeats until the pane
        // has built its table, and m_table keeps the pointer found. The window owns the table.
        QTRY_VERIFY((m_table = test::findWidget<DesktopPositions>(m_window.get())));
        QTRY_VERIFY(m_table->isVisible());
    }

    // Runs after every case, failed ones too. The null check matters for the last case, which
    // drops the window and could fail before it has made another.
    void cleanup() {
        // Let dialogs close and the sheets' coroutines resume before the next case.
        QTRY_VERIFY(!m_window || !m_window->findChild<DeskDialog*>());
        QCoreApplication::processEvents();
    }

    void cleanupTestCase() {
        // The window goes before the service, since the app inside it still talks to that service.
        // m_table and m_account point to nothing valid after this.
        m_window.reset();
        m_service.reset();
    }

    void rowsNewestFirstWithTotals() {
        // A longer wait than usual, as the first rows need the first fetch to finish.
        QTRY_COMPARE_WITH_TIMEOUT(m_table->model()->rowCount(), 2, 10000);
        QCOMPARE(m_table->model()->row(0).position.id, m_gbpId);
        QCOMPARE(m_table->model()->row(1).position.id, m_eurId);
        // The EURUSD buy was opened without a stop loss, so its row carries the warning line.
        QVERIFY(m_table->model()->row(1).noStopLine);
        // The expected margin comes from the service's own figures instead of a fixed amount, so
        // the case does not depend on the starting prices.
        const ls::Figures figures = m_service->broker().figures(*m_account);
        QTRY_COMPARE(m_table->summaryText(),
                     QStringLiteral("2 open · margin ") +
                         Money(figures.margin, QStringLiteral("USD")).format());
        QVERIFY(m_table->floatingText().startsWith(QStringLiteral("Floating ")));
        QVERIFY(m_table->hiddenText().isEmpty());
        shot(m_window.get(), QStringLiteral("desk-table"));

        // The opening time reads whole as the table paints it, and at the pane's narrowest.
        PaintedTexts painted;
        // Grabbing the viewport forces a paint while the collector above is alive, which is how it
        // comes to hold the texts. The picture itself is thrown away.
        m_table->list()->viewport()->grab();
        // Only the font is wanted for measuring, so the colour passed in does not matter.
        const QFontMetricsF metrics(text::mini(QColor()).font);
        for (int i = 0; i < 2; ++i) {
            const Position& p = m_table->model()->row(i).position;
            QVERIFY(p.openedAt);
            // The row's rectangle in viewport coordinates, the same ones the painted texts are
            // compared in.
            const QRectF rect = rowRect(p.id);
            const QList<PaintedText> when =
                painted.of(QStringLiteral(" · ") + deskWhen(*p.openedAt));
            QVERIFY(!when.isEmpty());
            for (const PaintedText& line : when)
                QVERIFY2(line.whole() && rect.contains(line.rect), qPrintable(line.shown));
            // Same corner and height, but only the narrowest width. The layout function takes any
            // rectangle, so the narrow case is checked without resizing the window.
            const QRectF narrowest(rect.topLeft(), QSizeF(kRightPaneMin - 12, rect.height()));
            for (const QRectF& r : {rect, narrowest}) {
                const DeskTicket t = deskTicket(r, p);
                // Both widths must give the full time text. The checks after this make sure that
                // it fits its box, that the box ends before the lots column, and that the id
                // starts at the symbol's left edge with some width left.
                QCOMPARE(t.whenText, QStringLiteral(" · ") + deskWhen(*p.openedAt));
                QVERIFY2(metrics.horizontalAdvance(t.whenText) <= t.when.width(),
                         qPrintable(QString::number(r.width())));
                QVERIFY(t.when.right() <= DeskColumns::of(r).lotsR);
                QVERIFY(t.id.left() == DeskColumns::of(r).symbolL && t.id.width() > 0);
            }
        }
    }

    void modifyRefusesAnUnreadablePriceThenSaves() {
        DeskDialog* dialog = openFromRow(m_eurId, DeskPart::modify);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(),
                 QStringLiteral("Modify #") + m_eurId + QStringLiteral(" · EURUSD"));
        auto* sl = dialog->findChild<QLineEdit*>(QStringLiteral("deskStopLoss"));
        auto* tp = dialog->findChild<QLineEdit*>(QStringLiteral("deskTakeProfit"));
        QVERIFY(sl && tp);
        QVERIFY(sl->text().isEmpty() && tp->text().isEmpty());
        QCOMPARE(sl->placeholderText(), QStringLiteral("blank = none"));

        // Counts requests of every kind, so the later comparison says that nothing at all reached
        // the service between here and the refusal.
        const size_t before = m_service->received().size();
        // A comma as the decimal sign is not read as a price. The dialog has to stay open and name
        // the field instead of sending a guess.
        sl->setText(QStringLiteral("1,08"));
        dialog->confirmButton()->click();
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->problem().startsWith(QStringLiteral("Stop loss is not a price.")));
        shot(m_window.get(), QStringLiteral("desk-modify-refused"));
        QCOMPARE(m_service->received().size(), before);

        // The service keeps prices of this pair as whole numbers of 1/100000. With a bid of 108500
        // the stop becomes 108200, typed as 1.082, and the target 109100, typed as 1.091.
        const qint64 bid = m_service->market().bid(m_account->positions[0].instrumentId);
        const double stop = double(bid - 300) / 100000.0;
        const double target = double(bid + 600) / 100000.0;
        sl->setText(plainNumber(stop));
        // The spaces around the number are deliberate: the body checked below carries the plain
        // number, so the field has to accept blanks at both ends.
        tp->setText(QStringLiteral(" ") + plainNumber(target) + QStringLiteral(" "));
        dialog->confirmButton()->click();
        // The click only starts the request, so the service's own position is polled until the new
        // level arrives. The take profit comes in the same request and can be compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(m_account->positions[0].sl, bid - 300, 5000);
        QCOMPARE(m_account->positions[0].tp, bid + 600);
        // Each level is sent under two names with the same value, and both are part of the
        // expected body. The extra parentheses are needed because the preprocessor would otherwise
        // split the braces at their commas into several macro arguments.
        QVERIFY((bodyIs(
            "PATCH /api/t/v1/positions/" + m_eurId,
            Json{{"stop_loss", stop}, {"take_profit", target}, {"sl", stop}, {"tp", target}})));
        QTRY_COMPARE(toastText(), QStringLiteral("Saved."));
        // The stop loss arrives with the positions fetched again: the amber line goes.
        QTRY_VERIFY_WITH_TIMEOUT(!m_table->model()->row(rowOf(m_eurId)).noStopLine, 5000);

        // A blank field removes its level.
        dialog = openFromRow(m_eurId, DeskPart::modify);
        QVERIFY(dialog);
        // Only the take profit is cleared. The stop loss field is left alone and its value still
        // goes out in the body below, so it was filled from the position. That is why the case
        // first waits for the table to have fetched the saved stop.
        dialog->findChild<QLineEdit*>(QStringLiteral("deskTakeProfit"))->clear();
        dialog->confirmButton()->click();
        // A removed level is null in the request but 0 in the service's position.
        QTRY_COMPARE_WITH_TIMEOUT(m_account->positions[0].tp, qint64(0), 5000);
        QVERIFY((bodyIs(
            "PATCH /api/t/v1/positions/" + m_eurId,
            Json{{"stop_loss", stop}, {"take_profit", nullptr}, {"sl", stop}, {"tp", nullptr}})));
    }

    // Prices read with the instrument's digits: a stop of 1.07710 on a five-digit pair is not
    // written 1.0771.
    void pricesShowTheInstrumentDigits() {
        ls::Position& eur = m_account->positions[0];
        const qint64 bid = m_service->market().bid(eur.instrumentId);
        // Integer division by ten and back turns the last digit into zero, the one a plain number
        // would drop. A bid of 108015 gives 107715, then 107710, shown as 1.07710.
        const qint64 stop = (bid - 300) / 10 * 10;
        // Changed at the service, not through the dialog, so the table learns of it only by
        // fetching positions again. The empty take profit keeps that level unset, as the case
        // before left it.
        m_service->broker().modifyPosition(*m_account, eur.id, double(stop) / 100000.0,
                                           std::nullopt);
        // The table holds the price as a double while the service counts in 1/100000. Scaling
        // makes them comparable, and QCOMPARE on doubles allows for the rounding this leaves.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_table->model()->row(rowOf(m_eurId)).position.sl.value_or(0) * 100000.0, double(stop),
            5000);
        PaintedTexts painted;
        m_table->list()->viewport()->grab();
        const QString stopText = QStringLiteral("SL ") + fmtPrice(double(stop) / 100000.0, 5);
        // Three characters of "SL " and seven of a price such as 1.07710. A dropped final zero
        // would make it nine.
        QCOMPARE(stopText.size(), 10);
        QVERIFY2(!painted.of(stopText).isEmpty(), qPrintable(stopText));
        QVERIFY(!painted.of(fmtPrice(double(eur.openPrice) / 100000.0, 5)).isEmpty());
    }

    void trailingIsSetAndRemoved() {
        // The bar's buttons act on the selected row and the bar is visible only with a selection,
        // so this has to come before openFromBar.
        select(m_eurId);
        shot(m_window.get(), QStringLiteral("desk-selected"));
        DeskDialog* dialog = openFromBar(QStringLiteral("Trailing"));
        QVERIFY(dialog);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("deskTrailing"));
        // The dialog proposes 200 points for a position that has no trailing stop yet. The case
        // confirms that proposal unchanged.
        QCOMPARE(field->text(), QStringLiteral("200"));
        shot(m_window.get(), QStringLiteral("desk-trailing"));
        dialog->confirmButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_account->positions[0].trailPoints, qint64(200), 5000);
        QVERIFY((bodyIs("PATCH /api/t/v1/positions/" + m_eurId + "/trailing",
                        Json{{"points", 200.0}, {"step", 5.0}})));
        QTRY_COMPARE(toastText(), QStringLiteral("Trailing 200 pts."));

        // The trailing stop shows under its row; before it has set a stop loss it takes the
        // place of the amber line.
        ls::Position& eur = m_account->positions[0];
        // Both levels are kept so that they can be put back further down. The service marks an
        // unset level with 0.
        const qint64 sl = eur.sl, tp = eur.tp;
        // modifyPosition replaces both levels, and an empty one clears that level. The stop is
        // cleared on purpose, while the take profit has to be passed again to survive. A stored 0
        // must become empty, not a price of 0.0.
        m_service->broker().modifyPosition(
            *m_account, eur.id, std::nullopt,
            tp ? std::optional<double>(double(tp) / 100000.0) : std::nullopt);
        // The lambda is called inside the retried expression, so every attempt looks up the row
        // again by id and sees the newest fetch. Both conditions are tested on the same row.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const DeskRow& row = m_table->model()->row(rowOf(m_eurId));
                return row.position.trailing == std::optional<double>(200) && !row.position.sl;
            }(),
            5000);
        const DeskRow& trailing = m_table->model()->row(rowOf(m_eurId));
        QVERIFY(!trailing.noStopLine);
        QVERIFY(trailing.underLine());
        // The line adds its own height below the normal row, just as the warning line would.
        QCOMPARE(trailing.height(), DeskModel::kRowHeight + DeskModel::kWarnHeight);
        // Tests the spot where the protect button would be: a press there must count as the row
        // itself, so no unseen button is left behind when the warning line gives way.
        QCOMPARE(deskPartAt(rowRect(m_eurId), trailing,
                            deskButtonRect(rowRect(m_eurId), DeskPart::protect).center()),
                 DeskPart::row);
        {
            PaintedTexts painted;
            m_table->list()->viewport()->grab();
            const QRectF row = rowRect(m_eurId);
            const QList<PaintedText> lines =
                painted.of(QStringLiteral("Trailing 200 pts · the stop follows the best price"));
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].whole(), qPrintable(lines[0].shown));
            QVERIFY(row.contains(lines[0].rect));
            // The text has to lie in the added strip, below the part that every row has.
            QVERIFY(lines[0].rect.top() >= row.top() + DeskModel::kRowHeight);
            // Only texts touching this row are judged. The GBPUSD position has no stop loss
            // either, and its own row may well say so.
            for (const PaintedText& t : painted.texts())
                QVERIFY2(!row.intersects(t.rect) || !t.text.startsWith(QStringLiteral("No stop")),
                         qPrintable(t.text));
        }
        shot(m_window.get(), QStringLiteral("desk-trailing-row"));
        // Puts the stop back. The break even case reads it from the service and passes it on as a
        // price, so it must not be left at 0.
        m_service->broker().modifyPosition(
            *m_account, eur.id, double(sl) / 100000.0,
            tp ? std::optional<double>(double(tp) / 100000.0) : std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(m_table->model()->row(rowOf(m_eurId)).position.sl, 5000);

        dialog = openFromBar(QStringLiteral("Trailing"));
        QVERIFY(dialog);
        field = dialog->findChild<QLineEdit*>(QStringLiteral("deskTrailing"));
        field->setText(QStringLiteral("0"));
        // Confirms with the Return key instead of the button, which covers the second way to
        // submit.
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_account->positions[0].trailPoints, qint64(0), 5000);
        // A typed 0 means no trailing: the body carries null for the points, not 0, and still
        // includes the step. The service then stores 0.
        QVERIFY((bodyIs("PATCH /api/t/v1/positions/" + m_eurId + "/trailing",
                        Json{{"points", nullptr}, {"step", 5.0}})));
        QTRY_COMPARE(toastText(), QStringLiteral("Trailing removed."));
    }

    void breakEvenKeepsTheTakeProfit() {
        ls::Position& eur = m_account->positions[0];
        // With an entry of 108500 the target is 1.09400, the bid set below is 1.09000, and the
        // stop should end at 1.08500.
        const double target = double(eur.openPrice + 900) / 100000.0;
        // In profit, so that a stop at the entry is below the bid.
        QVERIFY(m_service->setBid("EURUSD", double(eur.openPrice + 500) / 100000.0));
        m_service->broker().modifyPosition(*m_account, eur.id, double(eur.sl) / 100000.0, target);
        // The request repeats the take profit next to the new stop, so the table must know it
        // before the click. Clicking earlier could send the position without it.
        QTRY_VERIFY_WITH_TIMEOUT(m_table->model()->row(rowOf(m_eurId)).position.tp, 5000);
        // Nothing is selected in this case: the EURUSD row is still selected from the trailing
        // case, and the button acts on it.
        QVERIFY(m_table->selectedId() == m_eurId);
        QTRY_VERIFY(m_table->actionBar()->isVisible());
        // No dialog here: the click sends the request directly.
        m_table->barButton(QStringLiteral("Break even"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(eur.sl, eur.openPrice, 5000);
        QCOMPARE(eur.tp, eur.openPrice + 900);
        const double open = double(eur.openPrice) / 100000.0;
        QVERIFY((bodyIs(
            "PATCH /api/t/v1/positions/" + m_eurId,
            Json{{"stop_loss", open}, {"take_profit", target}, {"sl", open}, {"tp", target}})));
        QTRY_COMPARE(toastText(), QStringLiteral("Stop moved to entry."));
    }

    void partialCloseLeavesTheRest() {
        select(m_gbpId);
        DeskDialog* dialog = openFromBar(QStringLiteral("Partial close"));
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Partial close · GBPUSD 1.0"));
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("deskPartialLots"));
        // The field starts with half of the open lot.
        QCOMPARE(field->text(), QStringLiteral("0.50"));
        shot(m_window.get(), QStringLiteral("desk-partial"));
        dialog->confirmButton()->click();
        // Lots are whole numbers of 1/10000 at the service, so the remaining 0.5 is 5000.
        QTRY_COMPARE_WITH_TIMEOUT(m_account->positions[1].lots, qint64(5000), 5000);
        QVERIFY((bodyIs("POST /api/t/v1/positions/" + m_gbpId + "/close",
                        Json{{"lots", 0.5}, {"volume", 0.5}})));
        QTRY_COMPARE(toastText(), QStringLiteral("Closed 0.50 lots."));
    }

    void aRefusedCloseShowsTheServiceText() {
        // The question in the dialog is written from the table's row, so the table must have
        // fetched the reduced size first. Otherwise it could still ask about 1.0 lots.
        QTRY_COMPARE_WITH_TIMEOUT(m_table->model()->row(rowOf(m_gbpId)).position.lots, 0.5, 5000);
        const std::string path = "/api/t/v1/positions/" + m_gbpId.toStdString() + "/close";
        ls::FaultRule fault;
        fault.kind = ls::FaultRule::Kind::Fail;
        fault.method = "POST";
        fault.path = path;
        fault.status = 409;
        // The fault is spent after one matching request, so the second attempt further down
        // reaches the broker.
        fault.times = 1;
        m_service->faults().rules.push_back(fault);
        DeskDialog* dialog = openFromRow(m_gbpId, DeskPart::close);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Close position"));
        bool asked = false;
        // The question is one of several labels in the dialog, so all of them are searched for the
        // exact text.
        for (OvLabel* label : dialog->findChildren<OvLabel*>())
            asked = asked || label->text() == QStringLiteral("SELL 0.5 GBPUSD at market?");
        QVERIFY(asked);
        shot(m_window.get(), QStringLiteral("desk-close"));
        // The partial close went to the same path, so the count does not start at zero. One more
        // than before also shows that the refused request was not repeated.
        const size_t before = sent("POST " + path);
        dialog->confirmButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(toastText(), QStringLiteral("Injected failure (409)."), 5000);
        QCOMPARE(sent("POST " + path), before + 1);
        QCOMPARE(m_account->positions.size(), size_t(2));
        shot(m_window.get(), QStringLiteral("desk-close-refused"));

        // Asked again, it closes what is open when the trader says yes, even after a partial
        // close elsewhere while the question was up: the close goes without lots.
        dialog = openFromRow(m_gbpId, DeskPart::close);
        QVERIFY(dialog);
        // Takes 0.2 of the 0.5 lots at the service while the dialog still asks about 0.5. Sending
        // 0.5 would not match the 0.3 now open, whereas a request without a size closes whatever
        // is there.
        m_service->broker().closePosition(*m_account, m_gbpId.toLongLong(), 0.2);
        dialog->confirmButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_account->positions.size(), size_t(1), 5000);
        // Compared as raw text because the body must be empty, which is not JSON. The helper
        // answers "(none)" when no such request exists, so a missing request cannot pass as an
        // empty body.
        QCOMPARE(lastRawBody("POST " + path), std::string());
        QTRY_COMPARE(toastText(), QStringLiteral("Position closed."));
        // The cases that follow count on EURUSD being the only row left.
        QTRY_COMPARE_WITH_TIMEOUT(m_table->model()->rowCount(), 1, 5000);
    }

    void pinAndHideByPositionId() {
        select(m_eurId);
        m_table->barButton(QStringLiteral("Pin"))->click();
        QTRY_VERIFY(m_table->barButton(QStringLiteral("Unpin")));
        Scope* scope = appScope();
        // Preferences hold the position's id, not its symbol. The pin stays after this case, and
        // the next one expects to find it.
        QTRY_VERIFY(vo(scope->read(prefsProvider))->pinned().contains(m_eurId));
        QVERIFY(m_table->model()->row(0).pinned);
        m_table->barButton(QStringLiteral("Hide"))->click();
        QTRY_COMPARE(m_table->model()->rowCount(), 0);
        QVERIFY(!m_table->actionBar()->isVisible());
        QCOMPARE(m_table->hiddenText(), QStringLiteral("1 hidden · show"));
        // A hidden position leaves the rows but still counts as open in the summary.
        QCOMPARE(m_table->summaryText().left(7), QStringLiteral("1 open "));
        shot(m_window.get(), QStringLiteral("desk-hidden"));
        // The link is an area of the summary bar, not a widget with its own click, so the press is
        // aimed at its rectangle.
        QTest::mouseClick(m_table->summaryBar(), Qt::LeftButton, {},
                          m_table->hiddenLinkRect().center());
        QTRY_COMPARE(m_table->model()->rowCount(), 1);
        QVERIFY(vo(scope->read(prefsProvider))->muted().isEmpty());
        // The selection was cleared by hiding.
        QVERIFY(!m_table->actionBar()->isVisible());
    }

    // The wide table keeps position ids in the lists the positions tab keeps symbols in: the
    // tab's hidden sheet lists the symbols only, and ids of closed positions leave both lists.
    void closedPositionsLeaveTheListsAndTheSheetListsSymbols() {
        Scope* scope = appScope();
        const ls::Instrument* jpy = m_service->market().findSymbol("USDJPY");
        QVERIFY(jpy);
        qint64 order = 0;
        m_service->broker().marketOrder(*m_account, jpy->id, ls::Side::Buy, 0.1, std::nullopt,
                                        std::nullopt, order);
        // The newest position is the last in the list.
        const QString jpyId = QString::number(m_account->positions.back().id);
        // Fetches at once instead of waiting for the next poll.
        scope->notifier(positionsProvider).refresh();
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(jpyId) >= 0, 5000);
        select(jpyId);
        m_table->barButton(QStringLiteral("Pin"))->click();
        QTRY_VERIFY(vo(scope->read(prefsProvider))->pinned().contains(jpyId));
        m_table->barButton(QStringLiteral("Hide"))->click();
        QTRY_VERIFY(vo(scope->read(prefsProvider))->muted().contains(jpyId));
        // Hides a symbol the way the positions tab does, so the muted list now mixes an id with a
        // symbol.
        test::awaitTask(scope->notifier(prefsProvider).toggleMuted(QStringLiteral("EURUSD")));
        // Reads the service's copy, so this waits for the upload as well as the local change. The
        // other two checks then look at the same stored lists.
        QTRY_VERIFY(storedList("muted").contains(QStringLiteral("EURUSD")));
        QVERIFY(storedList("muted").contains(jpyId));
        QVERIFY(storedList("pinned").contains(jpyId));

        // The positions tab's sheet: one row, the symbol, tapped anywhere.
        auto* desk = test::findWidget<DesktopTerminal>(m_window.get());
        desk->choosePane(1);
        DealsTab* tab = nullptr;
        QTRY_VERIFY((tab = test::findWidget<DealsTab>(m_window.get())) && tab->isVisible());
        QWidget* chip = nullptr;
        QTRY_VERIFY((chip = tab->findChild<QWidget*>(QStringLiteral("hiddenChip"))) &&
                    chip->isVisible());
        QTest::mouseClick(chip, Qt::LeftButton);
        QList<HiddenRow*> rows;
        QTRY_VERIFY(!(rows = m_window->findChildren<HiddenRow*>()).isEmpty());
        // The muted list holds both the USDJPY id and the symbol, yet only the symbol may get a
        // row.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]->symbol(), QStringLiteral("EURUSD"));
        QCOMPARE(HiddenRow::kIcon, OvIcon::eye);
        const QList<OvSheet*> sheets = OvSheet::openSheets(m_window.get());
        QVERIFY(!sheets.isEmpty());
        // Waits until the sheet's panel has reached its final place. Before that the row is still
        // moving and the click position computed below would be stale.
        QTRY_COMPARE(sheets.last()->panel()->geometry(), sheets.last()->panelTarget());
        shot(m_window.get(), QStringLiteral("desk-hidden-sheet"));
        // On the symbol, as the window system delivers it, not on the small "Unhide".
        QWindow* window = m_window->windowHandle();
        // Sent to the native window, so Qt itself decides which widget lies under the point. A
        // click sent straight to the row would succeed even if something covered it.
        QTest::mouseClick(window, Qt::LeftButton, {},
                          rows[0]->mapTo(m_window.get(), QPoint(40, rows[0]->height() / 2)));
        QTRY_VERIFY(!vo(scope->read(prefsProvider))->muted().contains(QStringLiteral("EURUSD")));
        QTRY_VERIFY(m_window->findChildren<HiddenRow*>().isEmpty());

        // The USDJPY position closes: its id leaves both lists, in one upload.
        const size_t patches = sent("PATCH /api/t/v1/preferences");
        m_service->broker().closePosition(*m_account, jpyId.toLongLong(), std::nullopt);
        scope->notifier(positionsProvider).refresh();
        const std::string kPositionsPoll = "GET /api/t/v1/positions?status=open";
        QTRY_VERIFY_WITH_TIMEOUT(
            !storedList("pinned").contains(jpyId) && !storedList("muted").contains(jpyId), 8000);
        const Json body = lastBody(std::string("PATCH /api/t/v1/preferences"));
        // Checked before the lists are read, because indexing a constant JSON object by a missing
        // key is undefined.
        QVERIFY2(body.contains("mobile") && body["mobile"].contains("pinned") &&
                     body["mobile"].contains("muted"),
                 body.dump().c_str());
        for (const char* list : {"pinned", "muted"})
            for (const Json& v : body["mobile"][list]) QVERIFY(v != jpyId.toStdString());
        // Later polls send nothing more.
        for (int i = 0; i < 2; ++i) {
            // Each round waits for a new request to arrive, so two separate polls are known to
            // have gone out.
            const size_t before = sent(kPositionsPoll);
            scope->notifier(positionsProvider).refresh();
            QTRY_VERIFY_WITH_TIMEOUT(sent(kPositionsPoll) > before, 5000);
        }
        // The request being counted does not mean its answer has been handled. An upload would
        // follow from the answer, so loading has to end before the uploads are counted.
        QTRY_VERIFY(!scope->read(positionsProvider).isLoading());
        // One upload in total: removing the id from each list separately would make it two.
        QCOMPARE(sent("PATCH /api/t/v1/preferences"), patches + 1);
        // The EURUSD position, pinned before and still open, keeps its place.
        QCOMPARE(vo(scope->read(prefsProvider))->pinned(), QStringList{m_eurId});
        // Back to the pane with the table, which the next case selects a row in.
        desk->choosePane(0);
    }

    // Pictures of the table and a dialog in the light theme, when pictures are asked for.
    void lightThemePictures() {
        if (test::shotsFolder().isEmpty()) QSKIP("no picture folder (OV_SHOTS)");
        Scope* scope = appScope();
        test::awaitTask(scope->notifier(prefsProvider).setTheme(QStringLiteral("light")));
        select(m_eurId);
        shot(m_window.get(), QStringLiteral("desk-light"));
        DeskDialog* dialog = openFromRow(m_eurId, DeskPart::modify);
        QVERIFY(dialog);
        shot(m_window.get(), QStringLiteral("desk-light-modify"));
        // Closes the dialog without saving, so the pictures leave the position as it was.
        dialog->reject();
        m_table->tapRow(rowOf(m_eurId));
        test::awaitTask(scope->notifier(prefsProvider).setTheme(QStringLiteral("dark")));
    }

    // Last: it replaces the window.
    void aViewOnlySessionShowsRowsButNoAction() {
        // From here m_table points to a destroyed widget, so the helpers that go through it, such
        // as rowOf, select and openFromRow, cannot be used. This case keeps its own table pointer
        // instead.
        m_window.reset();
        QCoreApplication::processEvents();
        ls::Account* viewed = m_service->broker().account("orvane-demo", "1000001");
        QVERIFY(viewed);
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        qint64 id = 0;
        // Guarantees at least one row. The account may hold other positions too, which is why the
        // row count is compared with the service's list and not with 1.
        m_service->broker().marketOrder(*viewed, eur->id, ls::Side::Buy, 0.2, std::nullopt,
                                        std::nullopt, id);
        // The account is saved and made active in this store before the app starts, so the app
        // signs in with these details instead of the ones used by the other cases.
        auto secure = std::make_shared<MemorySecureStore>();
        SavedAccount a;
        a.serverCode = QStringLiteral("orvane-demo");
        a.serverName = QStringLiteral("Orvane Demo");
        a.login = QStringLiteral("1000001");
        a.password = QStringLiteral("demo-view-1");
        Vault vault(secure);
        test::awaitTask(vault.upsert(a));
        test::awaitTask(vault.setActive(a.key()));

        // An id of a position closed long ago in its lists: a view-only sign-in leaves them be.
        viewed->prefs["mobile"]["pinned"] = Json::array({"999999"});

        m_window = std::make_unique<QMainWindow>();
        PlatformRegistry registry;
        QVERIFY(test::startSignedIn(*m_window, registry, *m_service, m_home, 15000, secure));
        auto* desk = test::findWidget<DesktopTerminal>(m_window.get());
        QVERIFY(desk);
        desk->choosePane(0);
        DesktopPositions* table = nullptr;
        QTRY_VERIFY((table = test::findWidget<DesktopPositions>(m_window.get())));
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), int(viewed->positions.size()), 10000);
        // Everything below rests on this: the saved password must have produced a view-only
        // session.
        QTRY_VERIFY(table->readOnly());
        QVERIFY(table->model()->rowCount() >= 1);
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            QVERIFY(!table->model()->row(row).actions);
            // The position opened above has no stop loss, yet the warning line stays away when
            // nothing can be done about it.
            QVERIFY(!table->model()->row(row).noStopLine);
            QVERIFY(table->list()->partRect(row, DeskPart::close).isEmpty());
        }
        DeskListView* list = table->list();
        // The same spot select() uses to pick a row. Here it may neither bring up the action bar
        // nor open a dialog.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).topLeft() + QPoint(80, 12));
        QVERIFY(!table->actionBar()->isVisible());
        QVERIFY(!m_window->findChild<DeskDialog*>());
        shot(m_window.get(), QStringLiteral("desk-view-only"));
        desk->choosePane(1);
        QTRY_VERIFY(test::findWidget<DealsTab>(m_window.get()));
        Scope* scope = appScope();
        // Preferences may not have loaded yet, so the value is tested before it is read.
        QTRY_VERIFY(vo(scope->read(prefsProvider)) &&
                    vo(scope->read(prefsProvider))->pinned() == QStringList{"999999"});
        // Two full polls give the clean-up of closed positions its chance to run, the same step
        // that removed the USDJPY id earlier. Here it has to leave the list alone.
        for (int i = 0; i < 2; ++i) {
            const size_t before = sent("GET /api/t/v1/positions?status=open");
            scope->notifier(positionsProvider).refresh();
            QTRY_VERIFY_WITH_TIMEOUT(sent("GET /api/t/v1/positions?status=open") > before, 5000);
        }
        QTRY_VERIFY(!scope->read(positionsProvider).isLoading());
        QCOMPARE(vo(scope->read(prefsProvider))->pinned(), QStringList{"999999"});
        // Checks the service's copy as well, as a change could have been uploaded without showing
        // locally.
        QCOMPARE(test::storedPrefsList(*viewed, "pinned"), QStringList{"999999"});
    }

private:
    // Row numbers change with every fetch, pin or hide, so callers look them up by id just before
    // use. The answer is -1 when the table does not show the position, hidden ones included.
    int rowOf(const QString& id) const {
        for (int i = 0; i < m_table->model()->rowCount(); ++i)
            if (m_table->model()->row(i).position.id == id) return i;
        return -1;
    }
    QRectF rowRect(const QString& id) const {
        DeskListView* list = m_table->list();
        return QRectF(list->visualRect(list->model()->index(rowOf(id), 0)));
    }
    // Clicks the row's button and gives the dialog it opened.
    DeskDialog* openFromRow(const QString& id, DeskPart part) {
        const int row = rowOf(id);
        if (row < 0) return nullptr;
        // The rectangle is empty when the row does not offer that button. Returning null then
        // makes the caller's check fail, instead of clicking on some other spot.
        const QRect at = m_table->list()->partRect(row, part);
        if (at.isEmpty()) return nullptr;
        QTest::mouseClick(m_table->list()->viewport(), Qt::LeftButton, {}, at.center());
        return shownDialog();
    }
    DeskDialog* openFromBar(const QString& label) {
        // Gives null both for a label the bar does not have and for a bar that is out of sight, as
        // when no row is selected.
        OvTappable* b = m_table->barButton(label);
        if (!b || !b->isVisible()) return nullptr;
        b->click();
        return shownDialog();
    }
    DeskDialog* shownDialog() {
        DeskDialog* dialog = nullptr;
        // Runs the event loop while it waits, so the dialog can open. One that exists but never
        // becomes visible in that time counts as not shown.
        const bool shown = QTest::qWaitFor([&] {
            dialog = m_window->findChild<DeskDialog*>();
            return dialog && dialog->isVisible();
        });
        return shown ? dialog : nullptr;
    }
    void select(const QString& id) {
        // Leaves an already selected row alone, so that a second tap cannot change the selection.
        if (m_table->selectedId() == id && m_table->actionBar()->isVisible()) return;
        const int row = rowOf(id);
        // A failed check leaves only this helper. The calling case goes on and normally fails at
        // its next step, for example when the bar's button is not there.
        QVERIFY(row >= 0);
        DeskListView* list = m_table->list();
        // The point near the row's upper left corner lies on the row's body, away from its
        // buttons.
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {},
            list->visualRect(list->model()->index(row, 0)).topLeft() + QPoint(80, 12));
        QTRY_VERIFY(m_table->actionBar()->isVisible());
        QCOMPARE(m_table->selectedId(), std::optional<QString>(id));
    }
    // The toast's message is read from its accessible name. With no toast the text is empty, so a
    // retried comparison simply keeps waiting.
    QString toastText() const {
        QWidget* t = currentToast(m_window.get());
        return t ? t->accessibleName() : QString();
    }
    // The body of the latest request of that line, as JSON.
    Json lastBody(const QString& line) const { return lastBody(line.toStdString()); }
    // Request lines and bodies are two lists with matching indexes. The search runs from the end,
    // and testing before decreasing keeps the unsigned index from wrapping, also when the list is
    // empty. With no match the result is JSON null, which equals none of the expected bodies. An
    // empty body cannot be parsed; lastRawBody is for those.
    Json lastBody(const std::string& line) const {
        const auto& got = m_service->received();
        for (size_t i = got.size(); i-- > 0;)
            if (got[i] == line) return Json::parse(m_service->receivedBodies()[i]);
        return Json();
    }
    std::string lastRawBody(const std::string& line) const {
        const auto& got = m_service->received();
        for (size_t i = got.size(); i-- > 0;)
            if (got[i] == line) return m_service->receivedBodies()[i];
        return "(none)";
    }
    // Whether the latest request of that line carried exactly this body (members in order).
    template <typename Line>
    bool bodyIs(const Line& line, const Json& want) const {
        const Json got = lastBody(line);
        // QVERIFY would report only that the condition was false, so both bodies are written to
        // the log here.
        if (got != want) qWarning("body %s, wanted %s", got.dump().c_str(), want.dump().c_str());
        return got == want;
    }
    QStringList storedList(const char* name) const {
        return test::storedPrefsList(*m_account, name);
    }
    // Counts exact matches of method, path and query, so a request for the same path with another
    // query is not included.
    size_t sent(const std::string& line) const {
        const auto& got = m_service->received();
        return size_t(std::count(got.begin(), got.end(), line));
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the service
    // and the window that use it.
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    // Borrowed from the service and the window, never deleted here.
    ls::Account* m_account = nullptr;
    DesktopPositions* m_table = nullptr;
    QString m_eurId, m_gbpId;
};

QTEST_MAIN(TestDeskPositionsEndToEnd)
#include "tst_deskpositions.moc"
