// The statement page against a scripted service: what it shows for whole, partial and broken
// replies, that only the newest request counts, and the downloads: busy buttons, the file
// written privately and handed to the share sheet, and the failures that end in a toast.

#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "platform/privatefiles.h"
#include "shellfixture.h"
#include "ui/account/statementscreen.h"
#include "ui/common/ovbutton.h"
#include "ui/common/sharedialog.h"
#include "ui/common/toast.h"

using namespace ov;
using namespace ov::test;

namespace {

// The scripts and the request filters below share this one path. The page's figures and the
// downloads both use it, and only the "format" query tells them apart.
const QString kStatement = t(QStringLiteral("/reports/statement"));

// Builds a reply whose figures agree with each other: the closing balance is the fixed opening
// plus the net, so a net of -1250 gives 98750. Amounts are in minor units, which makes that net
// read as 12.50 down.
Json fullReply(int trades, qint64 net) {
    return Json{{"account", {{"currency", "USD"}, {"login", "5001"}, {"broker", "Orvane"}}},
                {"balance", {{"opening", 100000}, {"closing", 100000 + net}, {"change", net}}},
                {"stats", {{"trades", trades}, {"net", net}, {"win_rate", 50.0}, {"lots", 0.2}}}};
}

// Uses lstat, so a link would show its own mode and not its target's. A path that can't be read
// gives -1, which matches no permission bits.
int modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

// Reads the toast's words from its accessible name. With no toast up it returns an empty string,
// so QTRY_COMPARE can keep asking until one appears.
QString toastText(const QWidget& window) {
    QWidget* shown = currentToast(&window);
    return shown ? shown->accessibleName() : QString();
}

// A scripted service, a share sheet that records, and the page on a host window.
struct Page {
    // Declared first so that it is destroyed last: the scope below holds the fixture's api and its
    // stores, and its clock reads f.now.
    StateFixture f;
    std::shared_ptr<MemoryShareSheet> share = std::make_shared<MemoryShareSheet>();
    std::unique_ptr<Scope> scope;
    std::unique_ptr<NavHost> host;
    // Pushed onto the host's navigator and not deleted here. Don't use it once the host has been
    // reset.
    StatementScreen* screen = nullptr;

    // The order matters. The replies are scripted and the account is signed in before the screen
    // exists, because the screen asks for its statement as soon as it opens.
    explicit Page(const std::function<void(ScriptServer&)>& script) {
        script(*f.server);
        // Requests go out for a signed-in account only.
        f.save(account(QStringLiteral("S"), QStringLiteral("5001")));
        f.acceptLogins();
        // Puts the fixture's service, stores and clock and the recording share sheet in place of
        // the real ones. The clock override captures this page and reads f.now at each call, so
        // the page has to stay where it was built.
        scope = std::make_unique<Scope>(std::vector<Override>{
            apiProvider.overrideWithValue(f.api.get()),
            secureStoreProvider.overrideWithValue(f.secure),
            prefsStoreProvider.overrideWithValue(f.prefs),
            clockProvider.overrideWithValue([this] { return f.now; }),
            shareSheetProvider.overrideWithValue(std::shared_ptr<ShareSheet>(share)),
        });
        host = std::make_unique<NavHost>(*scope, QSize(700, 900));
        screen = new StatementScreen(*scope);
        host->nav->push(screen);
        host->show();
    }
    // Takes the widgets down first and lets their pending events run while the scope and the
    // service still exist. The members are then destroyed in reverse order.
    ~Page() {
        host.reset();
        QCoreApplication::processEvents();
    }
    // The latest statement request: the signed-in terminal's own requests come and go beside it.
    RecordedRequest lastStatement() const {
        // Goes through all recorded requests and keeps the last match. If no statement was asked
        // for, the result is a default request, whose query values are empty.
        RecordedRequest last;
        for (const RecordedRequest& r : f.server->requests())
            if (r.path == kStatement) last = r;
        return last;
    }
    // Counts by the "format" query, so the page's own json request on the same path isn't taken
    // for a download.
    int fileRequests(const char* format) const {
        int n = 0;
        for (const RecordedRequest& r : f.server->requests())
            if (r.path == kStatement && r.queryItems().queryItemValue("format") == format) ++n;
        return n;
    }
};

}  // namespace

class TestStatementScreen : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any page is built. It points the temporary folder into m_tmp, so
    // statementFolder() lands there and the downloads leave nothing behind in the real one.
    void initTestCase() {
        QVERIFY(m_tmp.isValid());
        qputenv("TMPDIR", m_tmp.path().toUtf8());
    }
    // Objects given to deleteLater() are not removed by processEvents() when called like this,
    // outside an event loop, so their deletion is sent explicitly. Otherwise widgets of one test
    // could live on into the next.
    void cleanup() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    void opensOnThisMonth() {
        Page page([](ScriptServer& s) { s.on("GET", kStatement).json(200, fullReply(3, -1250)); });
        QTRY_VERIFY(page.screen->summary());
        QCOMPARE(page.screen->summary()->headline, QStringLiteral("3 trades closed, down 12.50"));
        QCOMPARE(page.screen->periodName(), QStringLiteral("This month"));
        // The dates follow from the fixture's clock, which stands at 6 May 2024: this month runs
        // from the 1st to that day. The page asks with the format "json", while downloads use
        // "pdf" or "csv".
        const RecordedRequest r = page.lastStatement();
        QCOMPARE(r.queryItems().queryItemValue("format"), QStringLiteral("json"));
        QCOMPARE(r.queryItems().queryItemValue("start"), QStringLiteral("2024-05-01"));
        QCOMPARE(r.queryItems().queryItemValue("end"), QStringLiteral("2024-05-06"));
        const QStringList shown = labelTexts(page.screen);
        QVERIFY(shown.contains(QStringLiteral("2024-05-01  to  2024-05-06")));
        QVERIFY(shown.contains(QStringLiteral("Results")));
        QVERIFY(shown.contains(QStringLiteral("Account 5001 · Orvane")));
    }

    // An empty object is a valid reply with nothing in it: the page shows zero trades and leaves
    // out the "Results" heading. A reply that is no object at all is an error, as the next test
    // shows.
    void aReplyWithoutObjects() {
        Page page([](ScriptServer& s) { s.on("GET", kStatement).json(200, Json::object()); });
        QTRY_VERIFY(page.screen->summary());
        const QStringList shown = labelTexts(page.screen);
        QVERIFY(shown.contains(QStringLiteral("No trades closed in this period")));
        QVERIFY(shown.contains(QStringLiteral("Account  · ")));
        QVERIFY(!shown.contains(QStringLiteral("Results")));
    }

    void aReplyThatIsNoObject() {
        Page page([](ScriptServer& s) { s.on("GET", kStatement).json(200, Json::array({1})); });
        QTRY_VERIFY(!page.screen->errorShown().isEmpty());
        // Only the start of the message is compared. What follows "got" describes the value
        // received and is left open.
        QVERIFY2(page.screen->errorShown().startsWith(QStringLiteral(
                     "Unexpected response — /reports/statement: expected an object, got ")),
                 qPrintable(page.screen->errorShown()));
    }

    void aFailureThenAnotherPeriod() {
        Page page([](ScriptServer& s) {
            // The replies are used in the order they are chained: the first request gets the 503
            // and the one made by pick() gets the 200.
            s.on("GET", kStatement)
                .json(503, Json{{"detail", "Reports are resting."}})
                .json(200, fullReply(1, 0));
        });
        QTRY_COMPARE(page.screen->errorShown(), QStringLiteral("Reports are resting."));
        page.screen->pick(QStringLiteral("Last month"));
        QTRY_VERIFY(page.screen->summary());
        QCOMPARE(page.screen->summary()->headline, QStringLiteral("1 trade closed, up 0.00"));
        const RecordedRequest r = page.lastStatement();
        // The clock says 6 May, so last month is the whole of April and ends on the 30th, not
        // today.
        QCOMPARE(r.queryItems().queryItemValue("start"), QStringLiteral("2024-04-01"));
        QCOMPARE(r.queryItems().queryItemValue("end"), QStringLiteral("2024-04-30"));
    }

    // The first request, sent on opening, gets the slow reply with 5 trades, and the one for "This
    // year" gets the quick reply with 2. The replies therefore arrive in the opposite order to the
    // requests, and the late one must be dropped.
    void onlyTheNewestRequestIsShown() {
        Page page([](ScriptServer& s) {
            s.on("GET", kStatement)
                .json(200, fullReply(5, 100))
                .delay(400)
                .json(200, fullReply(2, 50));
        });
        page.screen->pick(QStringLiteral("This year"));
        QTRY_VERIFY(page.screen->summary());
        QCOMPARE(page.screen->summary()->headline, QStringLiteral("2 trades closed, up 0.50"));
        // The older reply arrives later and changes nothing.
        QTRY_COMPARE(page.f.server->count("GET", kStatement), 2);
        QTest::qWait(600);  // past the older reply's 400 ms delay, to show it changes nothing
        QCOMPARE(page.screen->summary()->headline, QStringLiteral("2 trades closed, up 0.50"));
        QCOMPARE(page.screen->periodName(), QStringLiteral("This year"));
    }

    void aCustomRange() {
        Page page([](ScriptServer& s) { s.on("GET", kStatement).json(200, fullReply(1, 1)); });
        QTRY_VERIFY(page.screen->summary());
        page.screen->custom();
        RangeDialog* dialog = page.screen->rangeDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Statement period"));
        // The calendars limit what can be chosen: the start goes back to 1 January 2021 at the
        // earliest, and the end stops at the clock's today. The dialog opens on the range the page
        // is showing.
        QCOMPARE(dialog->fromCalendar()->minimumDate(), QDate(2021, 1, 1));
        QCOMPARE(dialog->toCalendar()->maximumDate(), QDate(2024, 5, 6));
        QCOMPARE(dialog->from(), QDate(2024, 5, 1));
        // Only the start is changed. The period becomes "Custom" and a new request goes out when
        // the range is used, and both are waited for.
        dialog->fromCalendar()->setSelectedDate(QDate(2024, 2, 3));
        dialog->useRange();
        QTRY_COMPARE(page.screen->periodName(), QStringLiteral("Custom"));
        QTRY_COMPARE(page.lastStatement().queryItems().queryItemValue("start"),
                     QStringLiteral("2024-02-03"));
    }

    void aDownloadIsWrittenPrivatelyAndShared() {
        Page page([](ScriptServer& s) { s.on("GET", kStatement).json(200, fullReply(1, 1)); });
        QTRY_VERIFY(page.screen->summary());
        // Scripted only after the page has its figures, because the downloads use the same path
        // and would otherwise compete for these replies. The delay keeps the first download
        // running long enough to look at the busy state.
        page.f.server->on("GET", kStatement)
            .reply(200, "%PDF-1.4 first", "application/pdf")
            .delay(300)
            .reply(200, "%PDF-1.4 second", "application/pdf");
        auto* pdf = page.screen->findChild<OvButton*>(QStringLiteral("statementPdf"));
        auto* csv = page.screen->findChild<OvButton*>(QStringLiteral("statementCsv"));
        QTest::mouseClick(pdf, Qt::LeftButton);
        // Checked without waiting: the format has to be busy as soon as the click returns, or a
        // quick second tap could start another download.
        QCOMPARE(page.screen->busyFormat(), QStringLiteral("pdf"));
        QCOMPARE(pdf->text(), QStringLiteral("Preparing PDF…"));
        QVERIFY(!pdf->hasOnTap());
        QVERIFY(!csv->hasOnTap());
        // A second tap on either does nothing.
        page.screen->download(QStringLiteral("csv"));
        QTest::mouseClick(pdf, Qt::LeftButton);
        QTRY_VERIFY(page.screen->busyFormat().isEmpty());
        // Taps made while busy are dropped, not queued: one PDF request went out, and no CSV
        // request followed it.
        QCOMPARE(page.fileRequests("pdf"), 1);
        QCOMPARE(page.fileRequests("csv"), 0);
        QCOMPARE(pdf->text(), QStringLiteral("Download PDF"));
        QVERIFY(pdf->hasOnTap() && csv->hasOnTap());

        const QString folder = statementFolder();
        QVERIFY(folder.startsWith(m_tmp.path()));
        QCOMPARE(modeOf(folder), 0700);
        const QString path =
            QDir(folder).filePath("orvanetrader-statement-2024-05-01-to-2024-05-06.pdf");
        // Compared without waiting, because the file has to be handed to the share sheet before
        // the busy state ends.
        QCOMPARE(page.share->shared.size(), 1);
        QCOMPARE(page.share->shared[0].files, QStringList{path});
        QCOMPARE(page.share->shared[0].subject,
                 QStringLiteral("OrvaneTrader statement 2024-05-01 to 2024-05-06"));
        QVERIFY(!page.share->shared[0].origin.isEmpty());
        QCOMPARE(modeOf(path), 0600);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("%PDF-1.4 first"));
        // Closed so that the same QFile can open the path again after the second download and read
        // what is there then.
        file.close();

        // The same period and format again replaces the file.
        page.screen->download(QStringLiteral("pdf"));
        QTRY_COMPARE(page.share->shared.size(), 2);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("%PDF-1.4 second"));
        QCOMPARE(modeOf(path), 0600);
    }

    // The rows fail at different stages: a 200 with no bytes, a refusal with the service's own
    // explanation, and a good file that the share sheet turns down. Each must end in its own
    // toast.
    void downloadFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("shareAnswer");
        QTest::addColumn<QString>("toast");
        QTest::newRow("an empty file")
            << 200 << QByteArray() << true << QStringLiteral("The server sent an empty file.");
        QTest::newRow("the service's words")
            << 400 << QByteArray(R"({"detail":"No statement for that range."})") << true
            << QStringLiteral("No statement for that range.");
        QTest::newRow("nothing shown to share with")
            << 200 << QByteArray("a,b\n") << false
            << QStringLiteral("The statement could not be shared.");
    }
    void downloadFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, shareAnswer);
        QFETCH(QString, toast);
        Page page([](ScriptServer& s) { s.on("GET", kStatement).json(200, fullReply(1, 1)); });
        QTRY_VERIFY(page.screen->summary());
        page.share->answer = shareAnswer;
        // All rows are sent as text/csv, even the refusal whose body is JSON. Its "detail" must
        // still be found and shown.
        page.f.server->on("GET", kStatement).reply(status, body, "text/csv");
        page.screen->download(QStringLiteral("csv"));
        QTRY_COMPARE(toastText(page.host->window), toast);
        // Not waited for: once the toast is up the buttons have to be free again, so the user can
        // retry.
        QVERIFY(page.screen->busyFormat().isEmpty());
        // What was shown stays.
        QVERIFY(page.screen->summary());
    }

private:
    // Belongs to the test object, so it outlasts the pages of all tests. Its folder and the
    // statements in it are removed at the end.
    QTemporaryDir m_tmp;
};

QTEST_MAIN(TestStatementScreen)
#include "tst_statementscreen.moc"
