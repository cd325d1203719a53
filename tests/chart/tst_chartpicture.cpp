// The chart picture: its caption and name, its size with the band, the caption cut to the
// width, and the pictures folder that never replaces a file and refuses when it can't write.

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "awaittask.h"
#include "core/theme/ovtheme.h"
#include "platform/photolibrary.h"
#include "ui/chart/chartpicture.h"

using namespace ov;

namespace {

const OvColors& colours() {
    // Built once, on the first call, and handed out by reference after that, so the compose call
    // and the comparisons read the same values. Only three colours are set; the rest keep what
    // OvColors gives by default. The surface differs from the red and black captures, so a band
    // pixel can't be taken for a chart pixel.
    static const OvColors c = [] {
        OvColors k;
        k.background = QColor(10, 10, 10);
        k.surface = QColor(30, 40, 50);
        k.text2 = QColor(200, 200, 200);
        return k;
    }();
    return c;
}

}  // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot ending in _data
// isn't a test itself: it fills the rows for the slot of the same name, which then runs once per
// row.
class TestChartPicture : public QObject {
    Q_OBJECT
private slots:
    void caption_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("broker");
        QTest::addColumn<QString>("text");
        QTest::newRow("all") << "EURUSD"
                             << "Orvane Markets"
                             << "EURUSD · 15m · 2025-03-07 09:05 · Orvane Markets";
        // An empty broker doesn't leave a dangling separator: the app name takes its place.
        QTest::newRow("no broker") << "EURUSD"
                                   << ""
                                   << "EURUSD · 15m · 2025-03-07 09:05 · OrvaneTrader";
        QTest::newRow("no symbol") << ""
                                   << "B"
                                   << "Chart · 15m · 2025-03-07 09:05 · B";
    }
    void caption() {
        QFETCH(QString, symbol);
        QFETCH(QString, broker);
        QFETCH(QString, text);
        // The 41 seconds must be dropped, not rounded: 09:05:41 is expected as 09:05. The period
        // code M15 passed below comes out as 15m.
        const QDateTime at(QDate(2025, 3, 7), QTime(9, 5, 41));
        QCOMPARE(chartCaption(symbol, QStringLiteral("M15"), at, broker), text);
    }

    void name() {
        // The slash stays in the name here. Making it fit for a file is left to the pictures
        // folder, as folderNeverReplaces shows.
        QCOMPARE(chartPictureName(QStringLiteral("EUR/USD"), 1741338341123),
                 QStringLiteral("OrvaneTrader-EUR/USD-1741338341123"));
        QCOMPARE(chartPictureName(QString(), 5), QStringLiteral("OrvaneTrader-chart-5"));
    }

    // The toast of a saved picture says its folder, the home folder written "~".
    void savedText_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        // Read at run time, so the expected texts hold for whichever user runs the tests.
        const QString home = QDir::homePath();
        QTest::newRow("under home")
            << home + QStringLiteral("/Pictures/OrvaneTrader/OrvaneTrader-EURUSD-1.png")
            << QDir::toNativeSeparators(QStringLiteral("Chart saved to ~/Pictures/OrvaneTrader"));
        QTest::newRow("elsewhere")
            << QStringLiteral("/srv/shots/a.png")
            << QDir::toNativeSeparators(QStringLiteral("Chart saved to /srv/shots"));
        // A home of /home/a gives /home/a2/x/a.png, which begins with the same letters but lies
        // outside home. A bare prefix test would turn it into ~2/x.
        QTest::newRow("a neighbour of home")
            << home + QStringLiteral("2/x/a.png")
            << QStringLiteral("Chart saved to ") +
                   QDir::toNativeSeparators(home + QStringLiteral("2/x"));
    }
    void savedText() {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QCOMPARE(pictureSavedText(file), text);
    }

    void sizeAndBand() {
        // 600 by 400 logical pixels at three image pixels each.
        QImage capture(1800, 1200, QImage::Format_ARGB32_Premultiplied);
        capture.fill(Qt::red);
        const QImage picture = composeChartPicture(capture, QStringLiteral("EURUSD"), colours());
        // The width stays and the height grows by the band: 1200 + 120 = 1320, where 120 is 40
        // logical pixels at three each.
        QCOMPARE(picture.size(), QSize(1800, 1320));
        QCOMPARE(picture.pixelColor(900, 600), QColor(Qt::red));
        // Rows from 1200 down belong to the band. The two points lie ten pixels in from its top
        // left and bottom right corners, away from the caption's letters, so the plain surface
        // colour is expected.
        QCOMPARE(picture.pixelColor(10, 1210), colours().surface);
        QCOMPARE(picture.pixelColor(1790, 1310), colours().surface);
    }

    void longCaptionIsCut() {
        QImage capture(300, 60, QImage::Format_ARGB32_Premultiplied);
        capture.fill(Qt::black);
        const QImage picture =
            composeChartPicture(capture, QString(200, QLatin1Char('W')), colours());
        // Nothing of the text in the last 48 pixels of the band.
        for (int x = picture.width() - 47; x < picture.width(); ++x) {
            // Starts at 60, the height of the capture, so only band rows are compared.
            for (int y = 60; y < picture.height(); ++y)
                QCOMPARE(picture.pixelColor(x, y), colours().surface);
        }
    }

    void folderNeverReplaces() {
        QTemporaryDir dir;
        // The subfolder doesn't exist yet, and mayAdd must still agree.
        PicturesFolderLibrary library(dir.path() + QStringLiteral("/OrvaneTrader"));
        QVERIFY(test::awaitTask(library.mayAdd()));
        // The data is plain text, not a picture, which lets the bytes be compared exactly further
        // down. Both calls ask for the same name.
        const QString one =
            test::awaitTask(library.addImage("one", QStringLiteral("OrvaneTrader-EUR/USD-1")));
        const QString two =
            test::awaitTask(library.addImage("two", QStringLiteral("OrvaneTrader-EUR/USD-1")));
        // The slash becomes an underscore, since it would otherwise split the name into a folder
        // and a file.
        QCOMPARE(one, library.folder() + QStringLiteral("/OrvaneTrader-EUR_USD-1.png"));
        // A taken name gets its number before the extension.
        QCOMPARE(two, library.folder() + QStringLiteral("/OrvaneTrader-EUR_USD-1-2.png"));
        QFile first(library.folder() + QStringLiteral("/OrvaneTrader-EUR_USD-1.png"));
        QFile second(library.folder() + QStringLiteral("/OrvaneTrader-EUR_USD-1-2.png"));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("one"));
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), QByteArray("two"));
    }

    void unwritableFolderRefuses() {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/ro");
        QVERIFY(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Some accounts, such as root, can write despite the missing permission bit, so a refusal
        // can't be provoked there.
        if (QFileInfo(folder).isWritable()) QSKIP("running with rights that write anywhere");
        PicturesFolderLibrary library(folder);
        QVERIFY(!test::awaitTask(library.mayAdd()));
        // Asking for access can't change the folder's rights, so the answer has to stay no.
        QVERIFY(!test::awaitTask(library.requestAccess()));
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

QTEST_MAIN(TestChartPicture)
#include "tst_chartpicture.moc"
