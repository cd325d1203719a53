/*
 * Checks that a window comes out of prepareWindow() shown, titled, centred and in its normal
 * state, whatever state it had before, and that it keeps a minimum size. The sizing rule is tested
 * apart from any real window: fitWindow() takes a display area and a frame, so a table of made-up
 * displays can drive it. The window tests use the primary screen of the machine they run on.
 */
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
        // Needs a primary screen whose free area holds 1480 by 920, since the fit shrinks the
        // window on a smaller one.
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

    // A scaled display can offer less than the first size, even less than the minimum.
    void fitsTheDisplay_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QSize>("minimum");
        // The spare room is halved: (1920 - 1480) / 2 = 220 and (1080 - 920) / 2 = 80.
        QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QMargins()
                                   << QRect(220, 80, 1480, 920) << QSize(1100, 700);
        QTest::newRow("second display") << QRect(1920, 0, 1920, 1080) << QMargins()
                                        << QRect(2140, 80, 1480, 920) << QSize(1100, 700);
        QTest::newRow("2560x1440 at 175 %")
            << QRect(0, 0, 1463, 823) << QMargins() << QRect(0, 0, 1463, 823) << QSize(1100, 700);
        // The frame comes off the area first: 1463 - 1 - 1 = 1461 wide, 796 - 30 - 1 = 765 high,
        // starting at x 1 and y 27 + 30 = 57.
        QTest::newRow("with frame and panel") << QRect(0, 27, 1463, 796) << QMargins(1, 30, 1, 1)
                                              << QRect(1, 57, 1461, 765) << QSize(1100, 700);
        QTest::newRow("1920x1080 at 175 %")
            << QRect(0, 0, 1097, 617) << QMargins() << QRect(0, 0, 1097, 617) << QSize(1097, 617);
    }
    void fitsTheDisplay() {
        QFETCH(QRect, area);
        QFETCH(QMargins, frame);
        QFETCH(QRect, geometry);
        QFETCH(QSize, minimum);
        const WindowFit fit = fitWindow(area, frame);
        QCOMPARE(fit.geometry, geometry);
        QCOMPARE(fit.minimum, minimum);
        // The geometry leaves out the frame, so the frame is added back before checking that
        // nothing hangs off the display.
        QVERIFY(area.contains(fit.geometry.marginsAdded(frame)));
    }

    void noWindowIsHarmless() { prepareWindow(nullptr); }
};

QTEST_MAIN(TestWindowSetup)
#include "tst_windowsetup.moc"
