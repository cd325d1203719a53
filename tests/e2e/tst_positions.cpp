// The positions tab in the wide terminal against the local trading service: what it lists of
// the service's positions and orders, and what the service holds after the trader's gestures.

#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "awaittask.h"
#include "broker.h"
#include "core/formats.h"
#include "core/sounds.h"
#include "main.h"
#include "market.h"
#include "platform/prefsstore.h"
#include "platform/registry.h"
#include "platform/securestore.h"
#include "platform/sound.h"
#include "service.h"
#include "shots.h"
#include "state/live.h"
#include "state/session.h"
#include "ui/common/detailgrid.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtappable.h"
#include "ui/common/paintedtexts.h"
#include "ui/common/segmented.h"
#include "ui/deals/dealsmodel.h"
#include "ui/deals/dealstab.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/shell/appshell.h"
#include "ui/trade/dealsrules.h"
#include "ui/trade/modifysheet.h"
#include "ui/trade/partialsheet.h"
#include "widgetfind.h"

using namespace ov;
using ov::test::shot;

namespace {

// The visible tappable control whose accessible name is `name`.
QAbstractButton* button(QWidget* root, const QString& name) {
    // The first visible match wins. The result is null when nothing on screen carries the name, so
    // callers poll it inside QTRY_VERIFY until the control appears, or check it before clicking.
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->accessibleName() == name) return b;
    return nullptr;
}

// Sounds played, by file name, instead of an audio output.
QStringList g_played;

// Stands in for the audio output: load() keeps the file name of the source and play() appends it
// to g_played, so a test can compare the list with the names it expects. Loading and seeking
// finish at once and ignore their timeouts.
class RecordedSound : public SoundOutput {
public:
    QCoro::Task<void> load(QUrl source, std::chrono::milliseconds) override {
        m_name = source.fileName();
        co_return;
    }
    QCoro::Task<void> seekToStart(std::chrono::milliseconds) override { co_return; }
    void play() override { g_played << m_name; }

private:
    QString m_name;
};

}  // namespace

// Qt Test runs the private slots in the order they are declared, and these build on one another:
// one service, window and account serve them all. The first position gets its stop in one slot and
// a later one reuses it, and the partial close counts on the one-lot sell still being whole.
// Moving or removing a slot changes the starting state of those after it.
class TestPositions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        // The sound factory and the environment are set before appMain runs, so that the app
        // starts with the recorder in place and with its home inside the temporary folder.
        Sounds::setPlatform([] { return std::make_unique<RecordedSound>(); },
                            std::make_shared<DesktopAudioSession>());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
        ls::ServiceConfig config;
        // Port 0 lets the system pick a free port, which is why the address is asked of the
        // service with url() only after start() has succeeded.
        config.port = 0;
        config.quiet = true;
        config.fineDays = 1;
        config.coarseDays = 10;
        m_service = std::make_unique<ls::LocalService>(config);
        QString error;
        QVERIFY2(m_service->start(&error), qPrintable(error));
        // With the feed paused the bid keeps still between the moment a test reads it and the
        // moment it compares a price, a stop or a total derived from it.
        m_service->broker().setFeedPaused(true);

        PlatformRegistry registry;
        // Both stores live in memory, so the run neither reads nor leaves behind keys or
        // preferences on the machine.
        registry.registrarFor(plugin::secureStore)
            .provide<std::shared_ptr<SecureStore>>(std::make_shared<MemorySecureStore>());
        registry.registrarFor(plugin::preferences)
            .provide<std::shared_ptr<PrefsStore>>(std::make_shared<MemoryPrefsStore>());
        m_window = std::make_unique<QMainWindow>();
        StartOptions options;
        options.serviceUrl = m_service->url(QStringLiteral("/api/t/v1"));
        options.dataFolder = m_home.path() + "/app";
        test::awaitTask(appMain(m_window.get(), registry, options));
        QTRY_VERIFY(m_window->isVisible());
        AppShell* shell = nullptr;
        QTRY_VERIFY((shell = test::findWidget<AppShell>(m_window.get())));
        QTRY_VERIFY_WITH_TIMEOUT(shell->page() == AppShell::Page::signedIn, 15000);
        Scope* scope = appScope();
        QVERIFY(scope);
        // The session key is two parts joined by a colon, and the broker looks the account up by
        // both. A missing key becomes an empty string, which splits into a single empty part, so
        // the size check fails here instead of key[1] being read out of range.
        const QStringList key = scope->read(sessionKeyProvider).value_or(QString()).split(':');
        QCOMPARE(key.size(), 2);
        m_account = m_service->broker().account(key[0].toStdString(), key[1].toStdString());
        QVERIFY(m_account);

        // A buy without a stop, a sell of one lot and a pending order.
        auto& broker = m_service->broker();
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        const ls::Instrument* gbp = m_service->market().findSymbol("GBPUSD");
        QVERIFY(eur && gbp);
        m_eur = eur->id;
        qint64 id = 0;
        // The order of these two calls matters: later tests take the buy as row 0 and
        // positions.front(), and the sell as row 1 and positions.back(). The id is an output
        // argument that each call needs and the test does not read.
        broker.marketOrder(*m_account, eur->id, ls::Side::Buy, 0.5, std::nullopt, std::nullopt, id);
        broker.marketOrder(*m_account, gbp->id, ls::Side::Sell, 1.0, std::nullopt, std::nullopt,
                           id);
        // The service keeps prices as whole numbers of the fifth decimal. With a bid of 110000 the
        // order is placed at (110000 - 500) / 100000 = 1.09500.
        const double below = double(m_service->market().bid(eur->id) - 500) / 100000.0;
        broker.pendingOrder(*m_account, eur->id, ls::Side::Buy, true, below, 0.2, std::nullopt,
                            std::nullopt, id);

        auto* desk = test::findWidget<DesktopTerminal>(m_window.get());
        QVERIFY(desk);
        QAbstractButton* orders = button(desk, QStringLiteral("Orders"));
        if (orders)
            orders->click();
        else
            desk->choosePane(1);
        // The assignment sits inside the polled condition, so the search is repeated until the tab
        // exists, and m_tab is then set for all the tests.
        QTRY_VERIFY((m_tab = test::findWidget<DealsTab>(m_window.get())));
    }

    void cleanupTestCase() {
        // The window goes first, so the app is torn down while the service it talks to still
        // exists. After these resets m_tab and m_account no longer point at anything usable.
        m_window.reset();
        m_service.reset();
        Sounds::reset();
    }

    void listsTheServicePositionsAndTotals() {
        // The rows arrive over the network, hence the polling. The cast is there because QCOMPARE
        // wants both sides of the same type.
        QTRY_COMPARE_WITH_TIMEOUT(m_tab->model()->rowCount(), int(m_account->positions.size()),
                                  10000);
        // In the service's order, the sell second.
        QCOMPARE(m_tab->model()->row(0).position->symbol, QStringLiteral("EURUSD"));
        QCOMPARE(m_tab->model()->row(1).position->side, Side::sell);
        const ls::Figures figures = m_service->broker().figures(*m_account);
        // The positions' floating result: their profits and swaps less their commissions, as
        // the service's own account figures count it.
        const qint64 floating = figures.floating;
        QTRY_COMPARE(m_tab->summaryText(),
                     QStringLiteral("2 open · margin ") +
                         Money(figures.margin, QStringLiteral("USD")).format());
        QTRY_COMPARE(
            m_tab->floatingText(),
            QStringLiteral("Floating ") + Money(floating, QStringLiteral("USD")).format(true));
        QCOMPARE(m_tab->segments()->options().at(0), QStringLiteral("Positions · 2"));
        QTRY_COMPARE(m_tab->segments()->options().at(1), QStringLiteral("Pending · 1"));
        shot(m_window.get(), QStringLiteral("positions-tab"));
    }

    void protectNudgeAndSaveStoresTheStopLoss() {
        DealsListView* list = m_tab->list();
        const QRect chip = list->protectRect(0);
        // The buy was opened without a stop, so its row offers the Protect chip. The rectangle is
        // in viewport coordinates, and the click goes to the viewport, not to the list itself.
        QVERIFY(!chip.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, chip.center());
        ModifySheet* sheet = nullptr;
        QTRY_VERIFY((sheet = test::findWidget<ModifySheet>(m_window.get())));
        QVERIFY(sheet->slField()->text().isEmpty());
        const qint64 bid = m_service->market().bid(m_eur);
        QCOMPARE(sheet->reference(), double(bid) / 100000.0);
        QAbstractButton* lower = button(sheet, QStringLiteral("Lower Stop loss"));
        QVERIFY(lower);
        lower->click();
        // From an empty field, one tap on Lower lands 10 points under the reference price, which
        // is the bid for this buy: a bid of 110000 gives 1.09990 in the field and 109990 in the
        // service.
        QCOMPARE(sheet->slField()->text(), fmtPrice(double(bid - 10) / 100000.0, 5));
        shot(m_window.get(), QStringLiteral("modify-sheet"));
        sheet->saveButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_account->positions.front().sl, bid - 10, 5000);
        QTRY_VERIFY(!test::findWidget<ModifySheet>(m_window.get()));
    }

    void aPendingOrderIsCancelled() {
        m_tab->segments()->segment(1)->click();
        QTRY_COMPARE(m_tab->model()->rowCount(), 1);
        QVERIFY(m_tab->model()->row(0).order);
        const QRect cancel = m_tab->list()->cancelRect(0);
        QVERIFY(!cancel.isEmpty());
        QTest::mouseClick(m_tab->list()->viewport(), Qt::LeftButton, {}, cancel.center());
        QAbstractButton* confirm = nullptr;
        QTRY_VERIFY((confirm = button(m_window.get(), QStringLiteral("Cancel order"))));
        confirm->click();
        // Cleared after the click but before the event loop turns again in the next line. This
        // drops the sounds of earlier steps and of the click itself without losing the one that
        // follows the service's answer, so the list must then hold exactly one name.
        g_played.clear();
        QTRY_VERIFY_WITH_TIMEOUT(m_account->orders.empty(), 5000);
        QTRY_COMPARE(g_played, QStringList{QStringLiteral("close.wav")});
        QTRY_COMPARE(m_tab->model()->rowCount(), 0);
        // Back to the positions segment, because the tests that follow address positions by row
        // number in this same tab.
        m_tab->segments()->segment(0)->click();
        QTRY_COMPARE(m_tab->model()->rowCount(), 2);
    }

    void aHalfPartialCloseLeavesHalf() {
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        DealsListView* list = m_tab->list();
        const QModelIndex row = list->model()->index(1, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
        QAbstractButton* partial = nullptr;
        QTRY_VERIFY((partial = button(m_window.get(), QStringLiteral("Partial close…"))));
        partial->click();
        PartialCloseSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = test::findWidget<PartialCloseSheet>(m_window.get())));
        // The same half lot in three scales: the sheet counts hundredths of a lot, so 50 is 0.50
        // lots, while the service counts 10000 to the lot, so closing half of the 1.0 sell leaves
        // 5000 there.
        QCOMPARE(sheet->amount(), qint64(50));
        QCOMPARE(sheet->lotsField()->text(), QStringLiteral("0.50"));
        QCOMPARE(sheet->closingText(), QStringLiteral("0.50 lots · 50%"));
        shot(m_window.get(), QStringLiteral("partial-sheet"));
        sheet->closeButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_account->positions.back().lots, qint64(5000), 5000);
        // A partial close shrinks the position in place: it neither removes it nor adds another.
        QCOMPARE(m_account->positions.size(), size_t(2));
    }

    void breakEvenKeepsTheTakeProfitAndTrailingIsSetAndCleared() {
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        // A reference into the service's own list, read again after each gesture to see the new
        // state. It is held to the end of the test, so no step in between may open or close a
        // position.
        ls::Position& eur = m_account->positions.front();
        const double open = double(eur.openPrice) / 100000.0;
        // The current stop is passed along because the call sets both levels: a missing value
        // clears one, as further down. The take profit is 0.0100 above the open price, that is
        // 1000 points, which is the figure checked after the move to break even.
        m_service->broker().modifyPosition(*m_account, eur.id, double(eur.sl) / 100000.0,
                                           open + 0.0100);
        // The bid is put 500 points above the open price, so the buy is in profit and a stop at
        // the open price lies below the market. The next wait lets both the profit and the take
        // profit reach the client's row before its actions are used.
        QVERIFY(m_service->setBid("EURUSD", open + 0.0050));
        QTRY_VERIFY_WITH_TIMEOUT(m_tab->model()->row(0).position->profit.minor() > 0 &&
                                     m_tab->model()->row(0).position->tp,
                                 8000);
        auto tapAction = [&](const QString& label) {
            // Not even one sliding out, whose entries are still on screen.
            QTRY_VERIFY(m_window->findChildren<OvSheet*>().isEmpty());
            DealsListView* list = m_tab->list();
            const QModelIndex row = list->model()->index(0, 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(row).topLeft() + QPoint(40, 20));
            QAbstractButton* entry = nullptr;
            QTRY_VERIFY((entry = button(m_window.get(), label)));
            entry->click();
        };
        tapAction(QStringLiteral("Move stop to break even"));
        QTRY_COMPARE_WITH_TIMEOUT(eur.sl, eur.openPrice, 5000);
        QCOMPARE(eur.tp, eur.openPrice + 1000);

        tapAction(QStringLiteral("Trailing stop…"));
        QLineEdit* field = nullptr;
        QTRY_VERIFY((field = m_window->findChild<QLineEdit*>(QStringLiteral("trailingPoints"))));
        QTest::keyClicks(field, QStringLiteral("150"));
        button(m_window.get(), QStringLiteral("Set trailing stop"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(eur.trailPoints, qint64(150), 5000);

        // The trailing stop the service runs shows where the stop does: in the actions
        // sheet's details, in the modify sheet beside the stop loss, and in the row, which no
        // longer asks for a stop once the stop loss is gone.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_tab->model()->row(0).position->trailing == std::optional<double>(150), 5000);
        // The level is read from the service and not worked out here, since a running trailing
        // stop may already have moved it away from break even.
        const QString level = fmtPrice(double(eur.sl) / 100000.0, 5);
        QCOMPARE(stopText(*m_tab->model()->row(0).position, 5),
                 std::optional<QString>(QStringLiteral("SL ") + level + " · Trailing 150 pts"));
        tapAction(QStringLiteral("Modify stop loss / take profit"));
        ModifySheet* sheet = nullptr;
        QTRY_VERIFY((sheet = test::findWidget<ModifySheet>(m_window.get())));
        QCOMPARE(sheet->trailingNote(),
                 QStringLiteral("Trailing 150 pts · runs on our servers and moves the stop loss"));
        auto* note = sheet->findChild<QWidget*>(QStringLiteral("trailingNote"));
        QTRY_VERIFY(note && note->isVisible());
        // Measures each widget's top edge in the sheet's coordinates, so that widgets with
        // different parents can be compared. The note has to fall between the stop loss and take
        // profit fields.
        const auto top = [&](QWidget* w) { return w->mapTo(sheet, QPoint(0, 0)).y(); };
        QVERIFY(top(note) > top(sheet->slField()) && top(note) < top(sheet->tpField()));
        shot(m_window.get(), QStringLiteral("modify-sheet-trailing"));
        // Escape leaves the sheet without saving, so the levels and the trailing distance stay as
        // they were.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!test::findWidget<ModifySheet>(m_window.get()));

        QTRY_VERIFY(m_window->findChildren<OvSheet*>().isEmpty());
        // Clears the stop loss by passing no value and hands the take profit back so that it
        // survives. The trailing distance is not part of the call and stays at 150, which leaves
        // the row with a trailing stop alone.
        m_service->broker().modifyPosition(*m_account, eur.id, std::nullopt,
                                           double(eur.tp) / 100000.0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_tab->model()->row(0).position->sl, 5000);
        QCOMPARE(stopText(*m_tab->model()->row(0).position, 5),
                 std::optional<QString>(QStringLiteral("Trailing 150 pts")));
        QVERIFY(m_tab->list()->protectRect(0).isEmpty());
        DealsListView* list = m_tab->list();
        {
            // As painted: the trailing stop where the stop goes, no warning and no Protect chip.
            PaintedTexts painted;
            // grab() paints the viewport at once, and it has to happen while the recorder above is
            // alive for the texts to be collected.
            list->viewport()->grab();
            const QRectF row(list->visualRect(list->model()->index(0, 0)));
            const QList<PaintedText> lines = painted.of(QStringLiteral("Trailing 150 pts · TP ") +
                                                        fmtPrice(double(eur.tp) / 100000.0, 5));
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].whole() && row.contains(lines[0].rect), qPrintable(lines[0].shown));
            // Only texts that touch the first row count. The sell in the second row was never
            // given a stop, so the warning and the chip may rightly be painted there.
            for (const PaintedText& t : painted.texts())
                QVERIFY2(!row.intersects(t.rect) ||
                             (t.text != QLatin1String("No stop loss on this trade") &&
                              t.text != QLatin1String("Protect")),
                         qPrintable(t.text));
        }
        shot(m_window.get(), QStringLiteral("positions-trailing"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).topLeft() + QPoint(40, 20));
        DetailGrid* grid = nullptr;
        QTRY_VERIFY((grid = test::findWidget<DetailGrid>(m_window.get())));
        const auto stopItem =
            std::find_if(grid->items().begin(), grid->items().end(),
                         [](const DetailItem& i) { return i.label == QLatin1String("Stop loss"); });
        QVERIFY(stopItem != grid->items().end());
        QCOMPARE(stopItem->value, QStringLiteral("Trailing 150 pts"));
        QTest::keyClick(OvSheet::openSheets(m_window.get()).last(), Qt::Key_Escape);
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());

        tapAction(QStringLiteral("Trailing stop…"));
        QAbstractButton* off = nullptr;
        QTRY_VERIFY((off = button(m_window.get(), QStringLiteral("Turn trailing off"))));
        off->click();
        // Zero points is how the service holds a position without a trailing stop.
        QTRY_COMPARE_WITH_TIMEOUT(eur.trailPoints, qint64(0), 5000);
    }

    void closeWinnersAsksTheService() {
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        // The length of the request log before the action. The scan starts from there, so position
        // requests made by the earlier tests cannot satisfy the check.
        const size_t before = m_service->received().size();
        m_tab->runBulk(QStringLiteral("winners"));
        QAbstractButton* confirm = nullptr;
        QTRY_VERIFY((confirm = button(m_window.get(), QStringLiteral("Close"))));
        confirm->click();
        // Sent, and then the positions fetched again once the answer came.
        auto sentThenRefreshed = [&] {
            const auto& got = m_service->received();
            bool sent = false;
            for (size_t i = std::min(before, got.size()); i < got.size(); ++i) {
                if (got[i] == "POST /api/t/v1/positions/close-all?which=winners") sent = true;
                if (sent && got[i].rfind("GET /api/t/v1/positions", 0) == 0) return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sentThenRefreshed(), 5000);
    }

private:
    // Declared first and so destroyed last, after the service and the window whose files lie in
    // it.
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    // Belongs to the service's broker. The tests read it to see what the service really holds, as
    // opposed to what the tab shows.
    ls::Account* m_account = nullptr;
    qint64 m_eur = 0;
    // Found inside the window, which owns it. The same tab is used from the first test to the
    // last.
    DealsTab* m_tab = nullptr;
};

// Supplies main() with an application object and runs the slots. The moc include below is needed
// because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestPositions)
#include "tst_positions.moc"
