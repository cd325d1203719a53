// Closing from the positions tab against the local trading service: the modify sheet's close
// and the partial close send what is open, not what was read when the sheet opened; a list
// close sends no lots and goes on past connections the service closed without saying so; one
// bulk close runs at a time; a long list keeps the automatic close sound quiet to its end. Each
// counts the requests the service received and checks their bodies.

#include <QLineEdit>
#include <QMainWindow>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

#include "awaittask.h"
#include "broker.h"
#include "core/sounds.h"
#include "e2eapp.h"
#include "e2ereceived.h"
#include "faults.h"
#include "main.h"
#include "market.h"
#include "service.h"
#include "shots.h"
#include "state/live.h"
#include "state/refresh.h"
#include "state/session.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovchip.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtappable.h"
#include "ui/common/toast.h"
#include "ui/deals/dealsmodel.h"
#include "ui/deals/dealstab.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/trade/modifysheet.h"
#include "ui/trade/partialsheet.h"
#include "widgetfind.h"

using namespace ov;

#define WAIT_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 20000)
#define WAIT_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 20000)

namespace {

// Sounds played, by file name, instead of an audio output.
QStringList g_played;

// The visible control whose accessible name starts with `name`.
QAbstractButton* control(const QWidget* root, const QString& name) {
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->accessibleName().startsWith(name)) return b;
    return nullptr;
}

QAbstractButton* confirmButton(const QWidget* window) {
    for (OvSheet* sheet : OvSheet::openSheets(window))
        if (auto* b = sheet->findChild<QAbstractButton*>(QStringLiteral("confirmAccept"))) return b;
    return nullptr;
}

}  // namespace

class TestClosesEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        Sounds::setPlatform([] { return std::make_unique<test::RecordedSound>(g_played); },
                            std::make_shared<DesktopAudioSession>());
        QVERIFY(m_service->port() > 0);
        m_service->broker().setFeedPaused(true);
        m_window = std::make_unique<QMainWindow>();
        QVERIFY(test::startSignedIn(*m_window, m_registry, *m_service, m_home, 20000));
        m_scope = appScope();
        QVERIFY(m_scope);
        m_account = test::signedInAccount(*m_service);
        QVERIFY(m_account);
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        QVERIFY(eur);
        m_eur = eur->id;
        auto* desk = test::findWidget<DesktopTerminal>(m_window.get());
        QVERIFY(desk);
        if (QAbstractButton* orders = control(desk, QStringLiteral("Orders")))
            orders->click();
        else
            desk->choosePane(1);
        WAIT_VERIFY((m_tab = test::findWidget<DealsTab>(m_window.get())));
        WAIT_VERIFY(m_tab->isVisible());
    }

    void init() {
        // Each case starts with no position, none of them still shown, and no sheet.
        m_service->broker().closeAll(*m_account, "all");
        m_service->faults().rules.clear();
        refreshTrading(*m_scope);
        WAIT_COMPARE(m_tab->model()->rowCount(), 0);
        // What a failed case left open goes; not even one sliding out stays, whose content
        // would still be found.
        for (OvSheet* sheet : OvSheet::openSheets(m_window.get()))
            QTest::keyClick(sheet, Qt::Key_Escape);
        WAIT_VERIFY(m_window->findChildren<OvSheet*>().isEmpty());
        // Nor the toast of the case before.
        if (QWidget* t = currentToast(m_window.get())) t->hide();
    }

    void cleanupTestCase() {
        m_window.reset();
        m_service.reset();
        Sounds::reset();
    }

    // The sheet's header follows the live lots; its close goes without lots, so a partial
    // close elsewhere after the sheet opened leaves nothing open.
    void modifySheetClosesWhatIsOpen() {
        const QString id = open(ls::Side::Buy, 1.0);
        showModifySheet(m_tab, shownPosition(id), 5);
        ModifySheet* sheet = nullptr;
        WAIT_VERIFY((sheet = test::findWidget<ModifySheet>(m_window.get())));
        m_service->broker().closePosition(*m_account, id.toLongLong(), 0.4);
        refreshTrading(*m_scope);
        WAIT_COMPARE(sheet->live().lots, 0.6);
        const size_t before = m_service->received().size();
        sheet->closeButton()->click();
        WAIT_VERIFY(!isOpen(id));
        WAIT_VERIFY(!test::findWidget<ModifySheet>(m_window.get()));
        QCOMPARE(bodiesSince(before, closePath(id)), std::vector<std::string>{""});
    }

    // Lots beyond the hundredths: the whole close closes them exactly; below a hundredth the
    // sheet offers nothing but the whole close.
    void partialCloseOfOddLots_data() {
        QTest::addColumn<qint64>("units");  // the service's ten-thousandths of a lot
        QTest::addColumn<bool>("choices");
        QTest::addColumn<QString>("closing");
        QTest::newRow("1.234 lots, 100%") << qint64(12340) << true << "1.234 lots · 100%";
        QTest::newRow("0.001 lot") << qint64(10) << false << "0.001 lots · 100%";
    }
    void partialCloseOfOddLots() {
        QFETCH(qint64, units);
        QFETCH(bool, choices);
        const QString id = open(ls::Side::Buy, 0.01);
        m_account->positions.back().lots = units;
        refreshTrading(*m_scope);
        WAIT_COMPARE(shownPosition(id).lots, double(units) / 10000.0);
        showPartialCloseSheet(m_tab, shownPosition(id));
        PartialCloseSheet* sheet = nullptr;
        WAIT_VERIFY((sheet = test::findWidget<PartialCloseSheet>(m_window.get())));
        QCOMPARE(sheet->chips().first()->isVisible(), choices);
        QCOMPARE(sheet->lotsField()->isVisible(), choices);
        if (choices) sheet->chips().last()->click();
        QTEST(sheet->closingText(), "closing");
        test::shot(m_window.get(), QStringLiteral("partial-%1").arg(units));
        QCOMPARE(sheet->closeButton()->text(), QStringLiteral("Close whole position"));
        const size_t before = m_service->received().size();
        sheet->closeButton()->click();
        WAIT_VERIFY(!isOpen(id));
        QCOMPARE(bodiesSince(before, closePath(id)), std::vector<std::string>{""});
    }

    // A list close sends each close without lots: a position of 0.285 lots, which no whole
    // number of hundredths closes, goes with the rest.
    void listCloseOfOddLots() {
        const QString odd = open(ls::Side::Buy, 0.01);
        m_account->positions.back().lots = 2850;
        const QString even = open(ls::Side::Buy, 0.1);
        refreshTrading(*m_scope);
        WAIT_COMPARE(shownPosition(odd).lots, 0.285);
        WAIT_COMPARE(m_tab->model()->rowCount(), 2);
        const size_t before = m_service->received().size();
        m_tab->runBulk(QStringLiteral("buys"));
        QAbstractButton* yes = nullptr;
        WAIT_VERIFY((yes = confirmButton(m_window.get())));
        yes->click();
        WAIT_COMPARE(toastText(), QStringLiteral("Closed 2 positions"));
        QVERIFY(!isOpen(odd));
        QVERIFY(!isOpen(even));
        QCOMPARE(bodiesSince(before, closePath(odd)), std::vector<std::string>{""});
        QCOMPARE(bodiesSince(before, closePath(even)), std::vector<std::string>{""});
    }

    // The service answers each close as if the connection stayed open, then closes it: every
    // close of the list still reaches it, once.
    void listCloseGoesOnPastHungUpConnections() {
        const QString first = open(ls::Side::Sell, 0.1);
        const QString second = open(ls::Side::Sell, 0.2);
        WAIT_COMPARE(m_tab->model()->rowCount(), 2);
        m_service->faults().rules.push_back(
            *ls::FaultRule::parse(QStringLiteral("hang-up:POST@/api/t/v1/positions/:1"), nullptr));
        const size_t before = m_service->received().size();
        m_tab->runBulk(QStringLiteral("sells"));
        QAbstractButton* yes = nullptr;
        WAIT_VERIFY((yes = confirmButton(m_window.get())));
        yes->click();
        WAIT_COMPARE(toastText(), QStringLiteral("Closed 2 positions"));
        QVERIFY(!isOpen(first));
        QVERIFY(!isOpen(second));
        QCOMPARE(bodiesSince(before, closePath(first)).size(), size_t(1));
        QCOMPARE(bodiesSince(before, closePath(second)).size(), size_t(1));
    }

    // While a "Close all" runs, the bulk button and the actions' close entries are disabled
    // and a second bulk close starts nothing: one close-all reaches the service.
    void oneBulkCloseAtATime() {
        const QString buy = open(ls::Side::Buy, 0.1);
        open(ls::Side::Sell, 0.1);
        WAIT_COMPARE(m_tab->model()->rowCount(), 2);
        m_service->faults().rules.push_back(*ls::FaultRule::parse(
            QStringLiteral("delay:POST@/api/t/v1/positions/close-all:1:4000"), nullptr));
        const size_t before = m_service->received().size();
        m_tab->runBulk(QStringLiteral("all"));
        QAbstractButton* yes = nullptr;
        WAIT_VERIFY((yes = confirmButton(m_window.get())));
        yes->click();
        WAIT_VERIFY(!m_tab->bulkButton()->isEnabled());

        // The actions sheet of a row offers its close entries disabled.
        m_tab->openActions(0);
        QAbstractButton* close = nullptr;
        WAIT_VERIFY((close = control(m_window.get(), QStringLiteral("Close position"))));
        QVERIFY(!close->isEnabled());
        test::shot(m_window.get(), QStringLiteral("actions-while-closing"));
        for (OvSheet* sheet : OvSheet::openSheets(m_window.get()))
            QTest::keyClick(sheet, Qt::Key_Escape);
        WAIT_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());

        // Whatever asks now, as a trader confirming every question would.
        for (const char* second : {"all", "buys"}) {
            m_tab->runBulk(QString::fromLatin1(second));
            if (QAbstractButton* again = confirmButton(m_window.get())) again->click();
        }
        WAIT_VERIFY(!isOpen(buy));
        // The reply comes late; the close ends with it.
        WAIT_VERIFY(m_tab->bulkButton()->isEnabled());
        WAIT_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty());
        QCOMPARE(bodiesSince(before, "POST /api/t/v1/positions/close-all?which=all").size(),
                 size_t(1));
        QCOMPARE(closesSince(before), size_t(0));
    }

    // Every close of a list starts the quiet period of the automatic close sound, so a list
    // longer than the period plays only its own close sound.
    void longListStaysQuiet() {
        QStringList ids;
        for (int i = 0; i < 3; ++i) ids << open(ls::Side::Buy, 0.1);
        WAIT_COMPARE(m_tab->model()->rowCount(), 3);
        g_played.clear();
        // Each close the service receives moves the sound clock on by 3 s: three closes outlast
        // one 5-second quiet period.
        const size_t before = m_service->received().size();
        Sounds::setClock([this, before] {
            return qint64(1'000'000'000'000) + 3000 * qint64(closesSince(before));
        });
        m_tab->runBulk(QStringLiteral("buys"));
        QAbstractButton* yes = nullptr;
        WAIT_VERIFY((yes = confirmButton(m_window.get())));
        yes->click();
        WAIT_COMPARE(closesSince(before), size_t(3));
        WAIT_VERIFY(!m_tab->busy());
        // The positions fetched after the list: the holder has seen them go.
        const size_t afterList = m_service->received().size();
        refreshTrading(*m_scope);
        WAIT_VERIFY(test::receivedSince(*m_service, afterList, "GET /api/t/v1/positions"));
        WAIT_COMPARE(m_tab->model()->rowCount(), 0);
        QCOMPARE(g_played, QStringList{QStringLiteral("close.wav")});
        Sounds::setClock([] {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        });
        for (const QString& id : ids) QVERIFY(!isOpen(id));
    }

private:
    QTemporaryDir m_home;
    PlatformRegistry m_registry;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    Scope* m_scope = nullptr;
    ls::Account* m_account = nullptr;
    qint64 m_eur = 0;
    DealsTab* m_tab = nullptr;

    // A EURUSD position opened at the service; its id once the tab shows it.
    QString open(ls::Side side, double lots) {
        qint64 id = 0;
        m_service->broker().marketOrder(*m_account, m_eur, side, lots, std::nullopt, std::nullopt,
                                        id);
        const QString text = QString::number(id);
        refreshTrading(*m_scope);
        const bool shown = QTest::qWaitFor(
            [&] {
                for (const Position& p : m_tab->shown())
                    if (p.id == text) return true;
                return false;
            },
            20000);
        return shown ? text : QString();
    }

    QString toastText() const {
        const QWidget* t = currentToast(m_window.get());
        return t && t->isVisible() ? t->accessibleName() : QString();
    }

    Position shownPosition(const QString& id) const {
        for (const Position& p : m_tab->shown())
            if (p.id == id) return p;
        return Position();
    }

    bool isOpen(const QString& id) const {
        for (const ls::Position& p : m_account->positions)
            if (QString::number(p.id) == id) return true;
        return false;
    }

    static std::string closePath(const QString& id) {
        return "POST /api/t/v1/positions/" + id.toStdString() + "/close";
    }

    std::vector<std::string> bodiesSince(size_t from, const std::string& request) const {
        return test::bodiesSince(*m_service, from, request);
    }

    // Closes of single positions received since `from`.
    size_t closesSince(size_t from) const {
        size_t n = 0;
        const auto& all = m_service->received();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].rfind("POST /api/t/v1/positions/", 0) == 0 &&
                all[i].find("close-all") == std::string::npos && all[i].size() > 6 &&
                all[i].compare(all[i].size() - 6, 6, "/close") == 0)
                ++n;
        return n;
    }
};

QTEST_MAIN(TestClosesEndToEnd)
#include "tst_closes.moc"
