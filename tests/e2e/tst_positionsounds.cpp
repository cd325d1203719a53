// Which trade sounds the positions screens play against the local trading service: a close the
// trader starts from the positions tab holds the automatic close sound back and plays its own
// close or error sound; cancelling plays close or error; break even and trailing stops play
// none; the wide positions table plays none itself, so the positions holder's automatic close
// sound is the one heard when its close empties a position.

#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "broker.h"
#include "core/formats.h"
#include "core/sounds.h"
#include "e2eapp.h"
#include "market.h"
#include "platform/sound.h"
#include "service.h"
#include "state/live.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovsheet.h"
#include "ui/common/segmented.h"
#include "ui/deals/dealsmodel.h"
#include "ui/deals/dealstab.h"
#include "ui/desktop/desktoppositions.h"
#include "ui/desktop/desktoptable.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/trade/modifysheet.h"
#include "widgetfind.h"

using namespace ov;

namespace {

// File names of the sounds played, in order. RecordedSound::play() appends to it; sounds() empties
// it just before the action under test and compares the whole list at the end. It is a global
// because the outputs are made by a factory that captures nothing.
QStringList g_played;
// The time that Sounds reads, in place of the real clock. It stands still during a row and moves
// on by 60'000 at the start of the next, so the length of the waits in sounds() has no effect on
// what Sounds decides by time.
qint64 g_now = 1'000'000;

// A sound output that makes no noise: it remembers which file it was given and notes that name
// when played.
class RecordedSound : public SoundOutput {
public:
    QCoro::Task<void> load(QUrl source, std::chrono::milliseconds) override {
        // The file name without its directory is kept, so a row can expect plain "close.wav"
        // wherever the sound files are stored.
        m_name = source.fileName();
        co_return;
    }
    QCoro::Task<void> seekToStart(std::chrono::milliseconds) override { co_return; }
    void play() override { g_played << m_name; }

private:
    QString m_name;
};

// Gives the first visible button whose accessible name is exactly this one, or null. Callers poll
// it with QTRY_VERIFY, so null simply means "not there yet". The visibility test passes over
// buttons of panes and sheets that exist but are not on screen.
QAbstractButton* button(QWidget* root, const QString& name) {
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->accessibleName() == name) return b;
    return nullptr;
}

// Like button(), but matches the beginning of the name, for entries whose label goes on after the
// part the test knows.
QAbstractButton* buttonStartingWith(QWidget* root, const QString& start) {
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->accessibleName().startsWith(start)) return b;
    return nullptr;
}

}  // namespace

// One service and one window serve all the rows, so a row starts by emptying the account and ends
// by clearing the faults, the open sheets and the table's selection. A row that left one of these
// behind would change what the next one sees.
class TestPositionSounds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        Sounds::setClock([] { return g_now; });
        m_service = test::startLocalService(m_home);
        // Set before the app is started, so that outputs requested during startup already come
        // from this factory.
        Sounds::setPlatform([] { return std::make_unique<RecordedSound>(); },
                            std::make_shared<DesktopAudioSession>());
        // With the feed paused, prices stay where setBid puts them, and the position's profit
        // cannot drift during a row.
        m_service->broker().setFeedPaused(true);
        m_window = std::make_unique<QMainWindow>();
        PlatformRegistry registry;
        QVERIFY(test::startSignedIn(*m_window, registry, *m_service, m_home));
        m_account = test::signedInAccount(*m_service);
        QVERIFY(m_account);
        m_desk = test::findWidget<DesktopTerminal>(m_window.get());
        QVERIFY(m_desk);
        // The two screens are brought up in turn and their widgets remembered; sounds() later
        // switches between them by the same pane numbers, 1 for the tab and 0 for the table.
        m_desk->choosePane(1);
        QTRY_VERIFY((m_tab = test::findWidget<DealsTab>(m_window.get())));
        m_desk->choosePane(0);
        QTRY_VERIFY((m_table = test::findWidget<DesktopPositions>(m_window.get())));
    }

    void cleanupTestCase() {
        // The window goes before the service it talks to, and the sound hooks are reset last, when
        // no widget of the window is left to ask for a sound.
        m_window.reset();
        m_service.reset();
        Sounds::reset();
    }

    // The action's name steers sounds(): a "table" prefix picks the wide table, and an ending of
    // "close" (or "tab-winners") means the position must disappear. A new action has to follow
    // this naming. An empty list in the last column means silence.
    void sounds_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("refused");  // the service answers 409
        QTest::addColumn<QStringList>("played");
        const QStringList close{QStringLiteral("close.wav")};
        const QStringList error{QStringLiteral("error.wav")};
        QTest::newRow("tab: one position closed") << "tab-close" << false << close;
        QTest::newRow("tab: a close refused") << "tab-close" << true << error;
        QTest::newRow("tab: close winners") << "tab-winners" << false << close;
        QTest::newRow("tab: a pending order cancelled") << "tab-cancel" << false << close;
        QTest::newRow("tab: a cancel refused") << "tab-cancel" << true << error;
        QTest::newRow("tab: break even") << "tab-breakeven" << false << QStringList();
        QTest::newRow("tab: trailing stop") << "tab-trailing" << false << QStringList();
        QTest::newRow("tab: a modify refused") << "tab-modify" << true << error;
        // The sheet is gone when the refusal arrives, so the error sound must not depend on the
        // sheet still being there.
        QTest::newRow("tab: a modify refused after its sheet was dismissed")
            << "tab-modify-dismissed" << true << error;
        QTest::newRow("table: a close, heard from the holder") << "table-close" << false << close;
        // The table plays nothing itself, and the refused position stays open, so the holder has
        // no close to announce either.
        QTest::newRow("table: a close refused") << "table-close" << true << QStringList();
        QTest::newRow("table: trailing stop") << "table-trailing" << false << QStringList();
    }
    void sounds() {
        QFETCH(QString, action);
        QFETCH(bool, refused);
        QFETCH(QStringList, played);
        // Past any quiet period of the row before.
        g_now += 60'000;
        auto& broker = m_service->broker();
        // Starting from an empty account makes the new position row 0, the index used by all the
        // clicks below. Orders are cleared too, since a refused cancel leaves its order behind and
        // a cancel row expects exactly one.
        broker.closeAll(*m_account, "all");
        m_account->orders.clear();
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        qint64 id = 0;
        broker.marketOrder(*m_account, eur->id, ls::Side::Buy, 0.1, std::nullopt, std::nullopt, id);
        // A copy, because the account's list changes once the position closes while the id and
        // open price are still needed. Prices are whole numbers of 0.00001: an open price of
        // 110000 is 1.10000, and the bid set below becomes 110300, or 1.10300.
        const ls::Position position = m_account->positions.back();
        const QString pid = QString::number(position.id);
        // In profit, so that break even and close winners apply.
        QVERIFY(m_service->setBid("EURUSD", double(position.openPrice + 300) / 100000.0));
        // The order waits 2000 points under the open price, 1.08000 for an open at 1.10000, where
        // the paused price cannot reach it before it is cancelled.
        if (action == QLatin1String("tab-cancel"))
            broker.pendingOrder(*m_account, eur->id, ls::Side::Buy, true,
                                double(position.openPrice - 2000) / 100000.0, 0.1, std::nullopt,
                                std::nullopt, id);
        const bool table = action.startsWith(QLatin1String("table"));
        m_desk->choosePane(table ? 0 : 1);
        // The account was changed directly at the broker, so the app is told to fetch again. The
        // wait that follows looks for the new id, as the previous row's position may still be on
        // screen.
        appScope()->notifier(positionsProvider).refresh();
        appScope()->notifier(pendingProvider).refresh();
        QTRY_VERIFY_WITH_TIMEOUT(shows(pid, table), 8000);
        if (action == QLatin1String("tab-cancel")) {
            m_tab->segments()->segment(1)->click();
            QTRY_COMPARE_WITH_TIMEOUT(m_tab->model()->rowCount(), 1, 8000);
        } else {
            // Needed because a cancel row leaves the tab on the other segment.
            m_tab->segments()->segment(0)->click();
        }
        if (refused) {
            ls::FaultRule fault;
            fault.kind = ls::FaultRule::Kind::Fail;
            fault.path = action == QLatin1String("tab-cancel") ? "/api/t/v1/orders/pending/"
                                                               : "/api/t/v1/positions/";
            fault.status = 409;
            fault.times = 1;
            // Assigning a fresh list drops any earlier rule. With times set to 1, a single request
            // is refused.
            m_service->faults().rules = {fault};
        }
        // Emptying the account above may itself have been heard as a close; that sound does not
        // belong to this row.
        g_played.clear();
        const size_t before = m_service->received().size();

        if (action == QLatin1String("tab-close")) {
            tabEntry(QStringLiteral("Close position  "));
            confirm(QStringLiteral("Close"));
        } else if (action == QLatin1String("tab-winners")) {
            m_tab->runBulk(QStringLiteral("winners"));
            confirm(QStringLiteral("Close"));
        } else if (action == QLatin1String("tab-cancel")) {
            QTest::mouseClick(m_tab->list()->viewport(), Qt::LeftButton, {},
                              m_tab->list()->cancelRect(0).center());
            confirm(QStringLiteral("Cancel order"));
        } else if (action == QLatin1String("tab-breakeven")) {
            tabEntry(QStringLiteral("Move stop to break even"));
        } else if (action == QLatin1String("tab-trailing")) {
            tabEntry(QStringLiteral("Trailing stop…"));
            QAbstractButton* off = nullptr;
            // The assignment sits inside the condition so that the search is repeated on each try
            // until the button appears.
            QTRY_VERIFY((off = button(m_window.get(), QStringLiteral("Turn trailing off"))));
            off->click();
        } else if (action.startsWith(QLatin1String("tab-modify"))) {
            const bool dismissed = action.endsWith(QLatin1String("dismissed"));
            const std::string path = "/api/t/v1/positions/" + pid.toStdString();
            if (dismissed) {
                // The refusal arrives once the trader has put the sheet away.
                ls::FaultRule slow;
                slow.kind = ls::FaultRule::Kind::Delay;
                slow.method = "PATCH";
                slow.path = path;
                slow.delayMs = 1500;
                // Added beside the 409 rule, not in its place: the same PATCH has to be held for
                // 1.5 seconds and then refused.
                m_service->faults().rules.push_back(slow);
            }
            tabEntry(QStringLiteral("Modify stop loss / take profit"));
            ModifySheet* sheet = nullptr;
            QTRY_VERIFY((sheet = test::findWidget<ModifySheet>(m_window.get())));
            // 500 points below the open price, 1.09500 for an open at 1.10000, is a sensible stop
            // for a buy, so the refusal comes from the fault rule and not from the value.
            sheet->slField()->setText(fmtPrice(double(position.openPrice - 500) / 100000.0, 5));
            sheet->saveButton()->click();
            if (dismissed) {
                const std::string patch = "PATCH " + path;
                // Dismissing before the request has left could mean that nothing is sent, so the
                // service's log must show the PATCH first.
                QTRY_VERIFY(std::count(m_service->received().begin(), m_service->received().end(),
                                       patch) == 1);
                for (OvSheet* open : OvSheet::openSheets(m_window.get())) open->dismiss();
                QTRY_VERIFY(!test::findWidget<ModifySheet>(m_window.get(), false));
            } else {
                // A refused save keeps the sheet open with its error, so the test has to put it
                // away itself.
                QTRY_VERIFY(!sheet->error().isEmpty());
                for (OvSheet* open : OvSheet::openSheets(m_window.get())) open->dismiss();
            }
        } else if (action == QLatin1String("table-close")) {
            QTest::mouseClick(m_table->list()->viewport(), Qt::LeftButton, {},
                              m_table->list()->partRect(0, DeskPart::close).center());
            DeskDialog* dialog = nullptr;
            QTRY_VERIFY((dialog = m_window->findChild<DeskDialog*>()) && dialog->isVisible());
            dialog->confirmButton()->click();
        } else if (action == QLatin1String("table-trailing")) {
            // The bar's buttons act on the selected row, hence the tap first. The selection is
            // undone at the end of the row.
            m_table->tapRow(0);
            m_table->barButton(QStringLiteral("Trailing"))->click();
            DeskDialog* dialog = nullptr;
            QTRY_VERIFY((dialog = m_window->findChild<DeskDialog*>()) && dialog->isVisible());
            dialog->confirmButton()->click();
        }

        // The request went, and its outcome (and the holder's next look) arrived.
        QTRY_VERIFY_WITH_TIMEOUT(m_service->received().size() > before, 5000);
        // Cancelling is left out because it removes the pending order while the position stays
        // open.
        const bool closes = !refused && (action.endsWith(QLatin1String("close")) ||
                                         action == QLatin1String("tab-winners"));
        if (closes) QTRY_VERIFY_WITH_TIMEOUT(!shows(pid, table), 8000);
        // "At least" lets a surplus sound through to the exact comparison below. For a silent row
        // this holds at once, and the two polls do the real checking.
        QTRY_VERIFY_WITH_TIMEOUT(g_played.size() >= played.size(), 5000);
        // Two more polls of the positions: nothing else is heard.
        appScope()->notifier(positionsProvider).refresh();
        QTest::qWait(300);  // time for the poll to come back, to show it plays nothing
        appScope()->notifier(positionsProvider).refresh();
        QTest::qWait(300);  // time for the poll to come back, to show it plays nothing
        QCOMPARE(g_played, played);
        m_service->faults().rules.clear();
        // Sheets and dialogs may take a moment to go away, and the next row's search could
        // otherwise pick up the old one.
        QTRY_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        QTRY_VERIFY(!m_window->findChild<DeskDialog*>());
        // Tapping the selected row again clears the selection.
        if (m_table->selectedId()) m_table->tapRow(0);
    }

private:
    // Asks the view's own data and not the service, so a true answer means the app has caught up
    // with the broker.
    bool shows(const QString& id, bool table) const {
        if (table) {
            for (int i = 0; i < m_table->model()->rowCount(); ++i)
                if (m_table->model()->row(i).position.id == id) return true;
            return false;
        }
        for (const Position& p : m_tab->shown())
            if (p.id == id) return true;
        return false;
    }
    void tabEntry(const QString& label) {
        // Waits until closing sheets are deleted too, so that the entry found next belongs to the
        // sheet opened here.
        QTRY_VERIFY(m_window->findChildren<OvSheet*>().isEmpty());
        m_tab->openActions(0);
        QAbstractButton* entry = nullptr;
        QTRY_VERIFY((entry = buttonStartingWith(m_window.get(), label)));
        entry->click();
    }
    void confirm(const QString& label) {
        QAbstractButton* yes = nullptr;
        // The exact match matters: "Close" must not hit an entry such as "Close position  ".
        QTRY_VERIFY((yes = button(m_window.get(), label)));
        yes->click();
    }

    // Members are destroyed in reverse order, so the window goes first, then the service, then the
    // directory the service was started with.
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    ls::Account* m_account = nullptr;
    // Widgets inside m_window, found once in initTestCase. The window owns them, and they are gone
    // after m_window.reset().
    DesktopTerminal* m_desk = nullptr;
    DealsTab* m_tab = nullptr;
    DesktopPositions* m_table = nullptr;
};

QTEST_MAIN(TestPositionSounds)
#include "tst_positionsounds.moc"
