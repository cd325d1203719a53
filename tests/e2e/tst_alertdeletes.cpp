// Deleting price alerts with the mouse in the wide terminal, against the local trading service:
// the sheet stands at the bottom of the window and shrinks when a deleted row leaves, so the row
// above slides under the pointer. The second click of a quick double click on a bin must not
// delete that row; a click after the double-click interval does. Clicks go through the window
// with the timestamps a mouse gives; the service counts the deletes it received.

#include <QApplication>
#include <QMainWindow>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "broker.h"
#include "e2eapp.h"
#include "gestures.h"
#include "main.h"
#include "market.h"
#include "service.h"
#include "shots.h"
#include "state/live.h"
#include "state/session.h"
#include "ui/alerts/alertssheet.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovsheet.h"
#include "ui/shell/terminalheader.h"
#include "widgetfind.h"

using namespace ov;

#define WAIT_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 20000)
#define WAIT_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 20000)

class TestAlertDeletes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->port() > 0);
        m_service->broker().setFeedPaused(true);
        m_window = std::make_unique<QMainWindow>();
        QVERIFY(test::startSignedIn(*m_window, m_registry, *m_service, m_home, 20000));
        m_scope = appScope();
        QVERIFY(m_scope);
        m_account = test::signedInAccount(*m_service);
        QVERIFY(m_account);
    }

    void cleanupTestCase() {
        m_window.reset();
        m_service.reset();
    }

    void aQuickSecondClickDeletesNoOtherAlert() {
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        QVERIFY(eur);
        std::vector<qint64> ids;
        for (double price : {2.0, 2.5, 3.0})
            ids.push_back(m_service->broker().addAlert(*m_account, eur->id, true, price));
        AlertBell* bell = nullptr;
        WAIT_VERIFY((bell = test::findWidget<AlertBell>(m_window.get())));
        test::click(bell);
        AlertsSheet* sheet = nullptr;
        WAIT_VERIFY((sheet = test::findWidget<AlertsSheet>(m_window.get())));
        WAIT_COMPARE(sheet->rowTexts().size(), 3);
        QVERIFY(test::waitForSheetsSettled(m_window.get()));

        // The bin of the last row, where the pointer stays.
        const QList<OvIconButton*> bins = visibleBins(sheet);
        QCOMPARE(bins.size(), 3);
        QWindow* window = test::windowOf(sheet);
        const QPoint at = test::windowPoint(bins.last());
        const size_t before = m_service->received().size();
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        const int firstClick = QTest::lastMouseTimestamp - interval;
        WAIT_COMPARE(deletesSince(before), std::vector<qint64>{ids[2]});
        WAIT_COMPARE(sheet->rowTexts().size(), 2);
        QVERIFY(test::waitForSheetsSettled(m_window.get()));
        // The row above now lies under the pointer.
        WAIT_VERIFY(binAt(window, at) != nullptr);

        test::shot(m_window.get(), QStringLiteral("alerts-after-first-delete"));
        // The second click of the double click, well within the interval.
        QTest::lastMouseTimestamp = firstClick + 149;
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QVERIFY(!sheet->rowBusy(0));
        QVERIFY(!sheet->rowBusy(1));

        // A click after the interval is meant for the row under the pointer.
        QTest::lastMouseTimestamp = firstClick + interval + 200;
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        WAIT_COMPARE(deletesSince(before), (std::vector<qint64>{ids[2], ids[1]}));
        WAIT_COMPARE(sheet->rowTexts().size(), 1);
        QCOMPARE(m_account->alerts.size(), size_t(1));
        QCOMPARE(m_account->alerts[0].id, ids[0]);
        QCOMPARE(deletesSince(before).size(), size_t(2));
        for (OvSheet* open : OvSheet::openSheets(m_window.get())) open->dismiss();
        WAIT_VERIFY(!test::findWidget<AlertsSheet>(m_window.get()));
    }

private:
    PlatformRegistry m_registry;
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    Scope* m_scope = nullptr;
    ls::Account* m_account = nullptr;

    static QList<OvIconButton*> visibleBins(const AlertsSheet* sheet) {
        QList<OvIconButton*> out;
        for (OvIconButton* b : sheet->findChildren<OvIconButton*>(QStringLiteral("deleteAlert")))
            if (b->isVisible()) out << b;
        std::sort(out.begin(), out.end(), [](const QWidget* a, const QWidget* b) {
            return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
        });
        return out;
    }

    static QWidget* binAt(QWindow* window, QPoint at) {
        QWidget* w = QApplication::widgetAt(window->mapToGlobal(at));
        return w && w->objectName() == QLatin1String("deleteAlert") && w->isVisible() ? w : nullptr;
    }

    // The alerts the service was asked to delete since the first `from` requests, in order.
    std::vector<qint64> deletesSince(size_t from) const {
        const std::string prefix = "DELETE /api/t/v1/alerts/";
        std::vector<qint64> out;
        const auto& all = m_service->received();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].rfind(prefix, 0) == 0)
                out.push_back(std::stoll(all[i].substr(prefix.size())));
        return out;
    }
};

QTEST_MAIN(TestAlertDeletes)
#include "tst_alertdeletes.moc"
