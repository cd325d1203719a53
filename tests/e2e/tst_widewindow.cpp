// The wide terminal on a display of 2560 × 1440 device pixels scaled to 175 % (1463 × 823
// logical pixels, less than the first window size): the first window fits the display, and at
// that size as at the smallest the terminal allows, prices, symbols and the account figures read
// whole and Buy and Sell lie on the display. Checked on the texts as painted: what each line
// showed after its own elision against the text it was given.

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "e2eapp.h"
#include "main.h"
#include "platform/registry.h"
#include "service.h"
#include "shots.h"
#include "ui/chart/chartcontrols.h"
#include "ui/chart/tradedock.h"
#include "ui/common/accountstrip.h"
#include "ui/common/paintedtexts.h"
#include "ui/desktop/desktopstrip.h"
#include "ui/shell/windowsetup.h"
#include "ui/trade/tradewidgets.h"
#include "widgetfind.h"

using namespace ov;
using ov::test::shot;

namespace {

QRect onScreen(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

}  // namespace

class TestWideWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        m_window = std::make_unique<QMainWindow>();
        PlatformRegistry registry;
        QVERIFY(test::startSignedIn(*m_window, registry, *m_service, m_home));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase() {
        m_window.reset();
        m_service.reset();
    }

    void firstSizeFitsTheScaledScreen() {
        const QRect area = m_window->screen()->availableGeometry();
        QVERIFY2(
            area.width() < kStartWindowSize.width() && area.height() < kStartWindowSize.height(),
            qPrintable(QStringLiteral("%1x%2").arg(area.width()).arg(area.height())));
        QVERIFY(area.contains(m_window->frameGeometry()));
        QCOMPARE(m_window->frameGeometry().size(), area.size());
        QCOMPARE(m_window->minimumSize(), kMinWindowSize);
        m_firstSize = m_window->size();
    }

    void readsWhole_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("first size") << QSize();
        QTest::newRow("minimum size") << kMinWindowSize;
    }

    // Labels may give way; prices, the symbol and the figures may not.
    void readsWhole() {
        QFETCH(QSize, size);
        const QRect area = m_window->screen()->availableGeometry();
        if (!size.isValid()) size = m_firstSize;
        QVERIFY(size.isValid());
        m_window->resize(size);
        QTRY_COMPARE(m_window->size(), size);
        TradeDock* dock = nullptr;
        ChartTopBar* bar = nullptr;
        DesktopStrip* strip = nullptr;
        QTRY_VERIFY((dock = test::findWidget<TradeDock>(m_window.get())) &&
                    (bar = test::findWidget<ChartTopBar>(m_window.get())) &&
                    (strip = test::findWidget<DesktopStrip>(m_window.get())));
        QTRY_VERIFY(!strip->me().currency.isEmpty() && !bar->symbolText().isEmpty() &&
                    !bar->priceText().isEmpty() && !dock->buyButton()->line().isEmpty());
        QTRY_COMPARE(strip->width(), size.width());

        // On the display, and not under the volume stepper between them.
        const QRect stepper = onScreen(dock->lotsBox()->parentWidget());
        for (const QWidget* side : {dock->buyButton(), dock->sellButton()}) {
            QVERIFY(side->isVisible());
            QVERIFY2(area.contains(onScreen(side)), qPrintable(side->accessibleName()));
            QVERIFY2(!onScreen(side).intersects(stepper), qPrintable(side->accessibleName()));
        }

        PaintedTexts painted;
        m_window->grab();
        const Me& me = strip->me();
        const QStringList expected = {dock->buyButton()->line(),
                                      dock->sellButton()->line(),
                                      bar->symbolText(),
                                      bar->priceText(),
                                      me.floating.format(true),
                                      me.equity.format(),
                                      me.balance.format(),
                                      me.margin.format(),
                                      me.freeMargin.format(),
                                      deskLevelText(me.marginLevel),
                                      stripLeverageText(me.leverage)};
        for (const QString& text : expected) {
            const QList<PaintedText> lines = painted.of(text);
            QVERIFY2(!lines.isEmpty(), qPrintable(text + QStringLiteral(" is not painted")));
            for (const PaintedText& line : lines)
                QVERIFY2(line.whole(), qPrintable(text + QStringLiteral(" reads ") + line.shown));
        }
        shot(m_window.get(), QStringLiteral("wide-%1x%2").arg(size.width()).arg(size.height()));
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    QSize m_firstSize;
};

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + OV_SOURCE_DIR
                                   "/tests/support/offscreen-175.json");
    QApplication app(argc, argv);
    TestWideWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_widewindow.moc"
