/*
 * Runs the logo loader against a local scripted HTTP server and checks which addresses it accepts,
 * what it sends, what it keeps and what it turns down. A test scripts a route, calls loadLogo()
 * and then looks at the image as well as at the requests the server recorded. A failed load
 * arrives through the same signal as a good one, with a null image. Pictures are kept beyond the
 * life of one loader, so tests must not share addresses.
 */
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "data/logoloader.h"
#include "pngbytes.h"
#include "scriptserver.h"

using namespace ov;
using ov::test::pngBytes;
using ov::test::RecordedRequest;
using ov::test::ScriptRoute;
using ov::test::ScriptServer;

namespace {

// Waits for one answer of the loader.
QImage loadLogo(const QString& url) {
    LogoLoader loader;
    // The spy has to be in place before load(), since an answer given during that call would
    // otherwise be missed.
    QSignalSpy spy(&loader, &LogoLoader::loaded);
    loader.load(url);
    // The spy is looked at first because wait() waits for a further signal. A timeout returns a 1
    // by 1 image, which is not null, so a test expecting a refusal fails on silence.
    if (spy.isEmpty() && !spy.wait(10000)) return QImage(QSize(1, 1), QImage::Format_Mono);
    return spy.first().at(1).value<QImage>();
}

}  // namespace

class TestLogoLoader : public QObject {
    Q_OBJECT
private:
    // Every test gets a server of its own; the earlier ones stay up, so that no port (and no
    // logo address the loader keeps) comes round twice.
    std::vector<std::unique_ptr<ScriptServer>> m_servers;
    ScriptServer& server() { return *m_servers.back(); }

private slots:
    // Qt Test calls init() before each test and each data row, so request counts start from zero
    // in every row.
    void init() { m_servers.push_back(std::make_unique<ScriptServer>()); }

    void logoAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://cdn.example/logo.png" << true;
        QTest::newRow("plain http elsewhere") << "http://cdn.example/logo.png" << false;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:9/logo.png" << true;
        QTest::newRow("http to localhost") << "http://localhost/logo.png" << true;
        QTest::newRow("http to ::1") << "http://[::1]:8080/l.png" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
        QTest::newRow("relative") << "/files/logo.png" << false;
    }
    void logoAddresses() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(LogoLoader::isAllowed(QUrl(url)), allowed);
    }

    void logoIsFetchedWithoutCookies() {
        server()
            .on("GET", QStringLiteral("/files/ok.png"))
            .reply(200, pngBytes(QSize(64, 40), Qt::red), "image/png");
        const QString url = server().url(QStringLiteral("/files/ok.png")).toString();
        const QImage image = loadLogo(url);
        QCOMPARE(image.size(), QSize(64, 40));
        QCOMPARE(server().requests().size(), 1);
        const RecordedRequest& r = server().requests().first();
        QVERIFY(!r.hasHeader("cookie"));
        QVERIFY(!r.hasHeader("authorization"));
        // Kept: a second header shows it without asking again.
        QVERIFY(!LogoLoader::cached(url).isNull());
        // loadLogo() builds a new loader, yet the count below stays at 1: the picture comes from
        // what the first one left behind.
        QCOMPARE(loadLogo(url).size(), QSize(64, 40));
        QCOMPARE(server().requests().size(), 1);
    }

    void logoFailures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("location");
        QTest::newRow("not found") << "/files/missing.png" << 404 << QByteArray() << QByteArray();
        QTest::newRow("not a picture")
            << "/files/text.png" << 200 << QByteArray("<html>nope</html>") << QByteArray();
        // The body is 614400 bytes, against a limit of 524288.
        QTest::newRow("over 512 KB")
            << "/files/big.png" << 200 << QByteArray(600 * 1024, 'x') << QByteArray();
        QTest::newRow("too many pixels")
            << "/files/huge.png" << 200 << pngBytes(QSize(4000, 10), Qt::blue) << QByteArray();
        QTest::newRow("redirect to plain http elsewhere")
            << "/files/moved.png" << 302 << QByteArray()
            << QByteArray("http://cdn.example/logo.png");
    }
    void logoFailures() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, location);
        ScriptRoute& route = server().on("GET", path).reply(status, body, "image/png");
        // The redirect's target is judged by the same rule as a first address, so the load ends in
        // a null image after the one request to this server.
        if (!location.isEmpty()) route.header("Location", location);
        const QImage image = loadLogo(server().url(path).toString());
        QVERIFY(image.isNull());
        QCOMPARE(server().requests().size(), 1);
    }

    void redirectWithinAllowedAddresses() {
        server()
            .on("GET", QStringLiteral("/files/ok.png"))
            .reply(200, pngBytes(QSize(20, 20), Qt::red), "image/png");
        // The Location is this server's own loopback address, which is allowed although it is
        // plain http.
        server()
            .on("GET", QStringLiteral("/files/old.png"))
            .reply(301)
            .header("Location", server().url(QStringLiteral("/files/ok.png")).toEncoded());
        QCOMPARE(loadLogo(server().url(QStringLiteral("/files/old.png")).toString()).size(),
                 QSize(20, 20));
        QCOMPARE(server().count("GET", QStringLiteral("/files/ok.png")), 1);
    }

    // A refused address must still be answered, with a null image; without an answer loadLogo()
    // would return its 1 by 1 image and the check would fail.
    void refusedLogoAddressAsksNothing() {
        const QImage image = loadLogo(QStringLiteral("http://cdn.example/logo.png"));
        QVERIFY(image.isNull());
    }
};

QTEST_MAIN(TestLogoLoader)
#include "tst_logoloader.moc"
