#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include "ui/shell/windowsetup.h"

using namespace ov;

class TestWindowSetup : public QObject {
    Q_OBJECT
private slots:
    void opensWindowedCentredAndTitled_data() {
        QTest::addColumn<int>("state");
        QTest::newRow("normal") << int(Qt::WindowNoState);
        QTest::newRow("maximised") << int(Qt::WindowMaximized);
        QTest::newRow("minimised") << int(Qt::WindowMinimized);
        QTest::newRow("full screen") << int(Qt::WindowFullScreen);
    }
    void opensWindowedCentredAndTitled() {
        QFETCH(int, state);
        QMainWindow w;
        w.setWindowState(Qt::WindowStates(state));
        prepareWindow(&w);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowState(), Qt::WindowNoState);
        QCOMPARE(w.size(), QSize(1480, 920));
        QCOMPARE(w.minimumSize(), QSize(1100, 700));
        QCOMPARE(w.windowTitle(), QStringLiteral("OrvaneTrader"));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(w.geometry().center(), area.center());
        QVERIFY(w.isVisible());
    }

    void cannotShrinkBelowMinimum() {
        QMainWindow w;
        prepareWindow(&w);
        w.resize(600, 400);
        QCOMPARE(w.size(), QSize(1100, 700));
    }

    void noWindowIsHarmless() { prepareWindow(nullptr); }
};

QTEST_MAIN(TestWindowSetup)
#include "tst_windowsetup.moc"
