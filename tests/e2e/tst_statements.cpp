// Statements and risk limits through their pages against the local trading service: this
// month's statement matches the service's figures, its PDF and CSV files are written privately
// and offered in the share dialog (also once the page has closed), and a tighter limit applies
// at once while a looser one waits and is cancelled, with the exact patches the service
// received; a save answered after its page closed is fetched again, and the editor waits for
// a save that runs.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <memory>

#include "awaittask.h"
#include "broker.h"
#include "core/apilog.h"
#include "data/repo.h"
#include "e2eapp.h"
#include "market.h"
#include "platform/privatefiles.h"
#include "reports.h"
#include "service.h"
#include "state/session.h"
#include "ui/account/accountpages.h"
#include "ui/account/risklimits.h"
#include "ui/account/statementscreen.h"
#include "ui/common/navigator.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovswitch.h"
#include "ui/common/sharedialog.h"
#include "ui/common/toast.h"
#include "widgetfind.h"

using namespace ov;

namespace {

// Upper bound in milliseconds for waits on the service. The QTRY macros poll and go on as soon as
// their condition holds, so a passing run does not spend it, but it must stay well above the 1500
// ms by which some tests hold back a reply.
constexpr int kWait = 20000;

// Uses lstat, so a symbolic link would report its own mode and not that of its target. The -1 of a
// missing path can equal neither 0600 nor 0700, so the callers' comparisons fail on it.
int modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

// A file that cannot be opened reads as empty, which the callers' checks for a first line or
// signature then reject.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Searches the top-level windows and not the page's children, so the dialog is found even when the
// page that asked for it is gone. Hidden dialogs are skipped, because a closed one may still exist
// until its deletion runs.
ShareDialog* shareDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<ShareDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Gives an empty string while no toast is up, so a polling comparison simply tries again.
QString toastText(const QWidget* window) {
    QWidget* shown = currentToast(window);
    return shown ? shown->accessibleName() : QString();
}

// Joins each line as label=value, so that one list comparison covers labels, values and their
// order.
QStringList values(const QList<StatementLine>& lines) {
    QStringList out;
    for (const StatementLine& l : lines) out << l.label + u'=' + l.value;
    return out;
}

}  // namespace

// The tests share one service, window and account, and Qt Test runs them in the order declared,
// which matters here: downloads() works on the page that thisMonthsStatement() leaves open, and
// editorWaitsForTheRunningSave() needs the limits page and the "soft" mode left by
// limitSavedAfterThePageClosed(). Run alone, either of them stops at its check for the page. The
// statement figures rest on the two trades made in initTestCase().
class TestStatementsEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        QVERIFY(QDir().mkpath(m_home.path() + QStringLiteral("/tmp")));
        // Qt takes its temporary path from TMPDIR on Unix, so this has to be set before anything
        // asks for that path. Files then land under the test's own home, which QTemporaryDir
        // removes at the end.
        qputenv("TMPDIR", (m_home.path() + QStringLiteral("/tmp")).toUtf8());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service);
        m_window = std::make_unique<QMainWindow>();
        QVERIFY(test::startSignedIn(*m_window, m_registry, *m_service, m_home, kWait));
        m_scope = appScope();
        QVERIFY(m_scope);
        // The session key is two parts joined by a colon, and the broker looks the account up by
        // both. With no session the split of an empty string gives one part, so the size check
        // fails before key[1] is read.
        const QStringList key = m_scope->read(sessionKeyProvider).value_or(QString()).split(':');
        QCOMPARE(key.size(), 2);
        m_account = m_service->broker().account(key[0].toStdString(), key[1].toStdString());
        QVERIFY(m_account);
        m_nav = test::findWidget<Navigator>(m_window.get());
        QVERIFY(m_nav);

        // Two closed trades today: a buy and a sell.
        auto& broker = m_service->broker();
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        const ls::Instrument* gbp = m_service->market().findSymbol("GBPUSD");
        QVERIFY(eur && gbp);
        qint64 id = 0;
        // The order leaves the new position's id in `id`, which the close then takes. One variable
        // serves both trades because the first is closed before the second is opened.
        broker.marketOrder(*m_account, eur->id, ls::Side::Buy, 0.5, std::nullopt, std::nullopt, id);
        broker.closePosition(*m_account, id, std::nullopt);
        broker.marketOrder(*m_account, gbp->id, ls::Side::Sell, 1.0, std::nullopt, std::nullopt,
                           id);
        broker.closePosition(*m_account, id, std::nullopt);
    }

    void cleanupTestCase() {
        // Pages are closed and their pending events run while window and service still exist.
        // After that the window goes before the service it talks to. The null check matters when
        // initTestCase() failed early, as this function runs even then.
        if (m_nav) m_nav->popToFirst();
        QCoreApplication::processEvents();
        m_window.reset();
        m_service.reset();
    }

    // Runs after every test and data row, also after a failed one, so that shareDialog() cannot
    // find the dialog of an earlier test. Deferred deletions are sent explicitly, since
    // processEvents() alone does not carry them out when called outside an event loop.
    void cleanup() {
        if (ShareDialog* d = shareDialog()) d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    void thisMonthsStatement() {
        openStatementScreen(m_nav->top());
        StatementScreen* page = nullptr;
        QTRY_VERIFY((page = qobject_cast<StatementScreen*>(m_nav->top())));
        // summary() gives null until the statement is there, so this is the wait for the reply.
        QTRY_VERIFY_WITH_TIMEOUT(page->summary(), kWait);

        // The service's own figures for the same UTC days.
        const QDate from = page->from();
        const QDate to = page->to();
        // The range runs from midnight UTC of the first day to midnight UTC after the last, so
        // that the last day counts in full: for 1 to 10 March it ends on 11 March at 00:00.
        const qint64 start = QDateTime(from, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        const qint64 end = QDateTime(to.addDays(1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        // The figures go through text, as they would in a reply, to become the Json type that
        // statementSummary() reads.
        const Json expected =
            Json::parse(ls::statementJson(m_service->broker(), *m_account, start, end).dump());
        QCOMPARE(expected["stats"]["trades"].get<int>(), 2);
        // The expected texts come from statementSummary() itself, so equality proves the figures
        // more than the wording. The start of the headline and the account line are therefore
        // spelled out here as literals.
        const StatementSummary want = statementSummary(expected);
        QVERIFY(want.headline.startsWith(QStringLiteral("2 trades closed, ")));
        QCOMPARE(page->summary()->headline, want.headline);
        QCOMPARE(page->summary()->account,
                 QStringLiteral("Account ") + QString::fromStdString(m_account->login) +
                     QStringLiteral(" · ") +
                     QString::fromStdString(expected["account"]["broker"].get<std::string>()));
        QCOMPARE(values(page->summary()->balances), values(want.balances));
        QCOMPARE(values(page->summary()->results), values(want.results));
        // Expects the closing balance as the second balance line, so a line added before it in the
        // summary breaks this check.
        const qint64 closing = expected["balance"]["closing"].get<qint64>();
        QCOMPARE(page->summary()->balances[1].value,
                 Money(closing, QString::fromStdString(m_account->currency)).format());
        // Compared as a whole string, so the order of the parameters counts too. Here `end` names
        // the last day itself, unlike the following midnight used for the service's own figures
        // above.
        const std::string asked =
            "GET /api/t/v1/reports/statement?format=json&start=" + dateKey(from).toStdString() +
            "&end=" + dateKey(to).toStdString();
        QVERIFY(std::find(m_service->received().begin(), m_service->received().end(), asked) !=
                m_service->received().end());
    }

    // Each row gives the format as busyFormat() and the file name use it, the object name of the
    // button, and the bytes the file must begin with.
    void downloads_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("pdf") << "pdf"
                             << "statementPdf" << QByteArray("%PDF");
        QTest::newRow("csv") << "csv"
                             << "statementCsv" << QByteArray("OrvaneTrader account statement");
    }
    void downloads() {
        QFETCH(QString, format);
        QFETCH(QString, button);
        QFETCH(QByteArray, head);
        // Opens no page itself: the statement page must still be on top from the test before, and
        // it stays there for both rows.
        auto* page = qobject_cast<StatementScreen*>(m_nav->top());
        QVERIFY(page);
        auto* press = page->findChild<OvButton*>(button);
        QVERIFY(press);
        QTest::mouseClick(press, Qt::LeftButton);
        // Checked straight after the click without polling, so the page has to mark itself busy
        // inside the click handler and not when the request goes out later.
        QCOMPARE(page->busyFormat(), format);
        ShareDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shareDialog()), kWait);
        QTRY_VERIFY(page->busyFormat().isEmpty());

        const QString from = dateKey(page->from());
        const QString to = dateKey(page->to());
        const QString folder = statementFolder();
        // Makes sure the files go under the test's home and not into the real temporary folder of
        // whoever runs the test.
        QVERIFY(folder.startsWith(m_home.path()));
        const QString path = QDir(folder).filePath(statementFileName(from, to, format));
        QCOMPARE(dialog->files(), QStringList{path});
        QCOMPARE(dialog->windowTitle(), statementSubject(from, to));
        // Only the owner may enter the folder or read the file, since a statement holds account
        // data.
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(path), 0600);
        const QByteArray bytes = contentOf(path);
        QVERIFY2(bytes.startsWith(head), bytes.left(40).constData());
        if (format == QLatin1String("csv"))
            QVERIFY(bytes.contains(QByteArray::fromStdString(m_account->login)));

        // A copy goes where the trader says.
        const QString copy = m_home.path() + QStringLiteral("/copy.") + format;
        QVERIFY(dialog->saveCopyTo(copy));
        QCOMPARE(contentOf(copy), bytes);
        dialog->close();
    }

    void limitsTightenAndLoosen() {
        m_nav->popToFirst();
        showLimitsSheet(m_nav->top());
        LimitsScreen* page = nullptr;
        QTRY_VERIFY((page = qobject_cast<LimitsScreen*>(m_nav->top())));
        QTRY_VERIFY_WITH_TIMEOUT(page->shown(), kWait);
        // Marks where this test's requests begin, so that the patches collected at the end leave
        // out whatever was sent earlier.
        const size_t before = m_service->received().size();
        // Looks the button up again on each call, so no pointer is held across a save that might
        // rebuild the rows. A wrong key gives null, which the callers do not check.
        const auto row = [&page](const char* key) {
            return page->findChild<QAbstractButton*>(QStringLiteral("limitRow_") +
                                                     QLatin1String(key));
        };
        const auto toggle = [&page](const char* name) {
            return page->findChild<OvSwitch*>(QLatin1String(name));
        };
        // While limits are switched off the amount rows cannot be pressed. The row becoming
        // enabled is then the sign that the first switch took effect.
        QVERIFY(!row("daily_loss_amount")->isEnabled());

        // On, strict.
        QTest::mouseClick(toggle("limitsEnabledSwitch"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(row("daily_loss_amount")->isEnabled(), kWait);
        // Waiting until the switch can be pressed keeps the two saves apart, so their patches
        // arrive in the order compared at the end.
        QTRY_VERIFY(toggle("limitsStrictSwitch")->isEnabled());
        QTest::mouseClick(toggle("limitsStrictSwitch"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(toggle("limitsStrictSwitch")->isOn(), kWait);

        // Types a value into the editor of one row and returns once the sheet has closed. The
        // checks inside return only from this lambda, so after a failure here the test function
        // still goes on to its next line. value(0) is null while no sheet is open, which keeps the
        // poll going.
        const auto enter = [&](const char* key, const QString& text) {
            QTest::mouseClick(row(key), Qt::LeftButton);
            OvSheet* sheet = nullptr;
            QTRY_VERIFY((sheet = OvSheet::openSheets(m_window.get()).value(0)));
            auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("limitField"));
            QVERIFY(field);
            field->clear();
            QTest::keyClicks(field, text);
            QTest::keyClick(field, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(OvSheet::openSheets(m_window.get()).isEmpty(), kWait);
        };
        // Tighter: applies at once.
        enter("daily_loss_amount", QStringLiteral("500"));
        QTRY_COMPARE_WITH_TIMEOUT(row("daily_loss_amount")->accessibleDescription(),
                                  QStringLiteral("500.00 USD"), kWait);
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("limitsPending")));
        // Amounts are stored in hundredths: "500" typed is shown as 500.00 USD and kept as 50000.
        QCOMPARE(m_account->limits["daily_loss_amount"].get<qint64>(), 50000);

        // Looser: waits, and says so.
        enter("daily_loss_amount", QStringLiteral("1000"));
        QTRY_COMPARE_WITH_TIMEOUT(
            toastText(m_window.get()),
            QStringLiteral("That change makes your limits looser, so it waits 24 hours."), kWait);
        OvLabel* waiting = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (waiting = page->findChild<OvLabel*>(QStringLiteral("limitsPendingText"))), kWait);
        QVERIFY2(waiting->text().startsWith(QStringLiteral("1 change apply on ")),
                 qPrintable(waiting->text()));
        // The row goes on showing the limit in force, 500.00, while the 1000.00 just entered is
        // only pending.
        QCOMPARE(row("daily_loss_amount")->accessibleDescription(), QStringLiteral("500.00 USD"));

        // Cancelled: the limit stays as it was.
        auto* cancel = page->findChild<OvButton*>(QStringLiteral("limitsCancelPending"));
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!page->findChild<QWidget*>(QStringLiteral("limitsPending")),
                                 kWait);
        QCOMPARE(m_account->limits["daily_loss_amount"].get<qint64>(), 50000);
        QVERIFY(m_account->limits["pending"].empty());

        // received() and receivedBodies() run in step, so the index of a request line also finds
        // its body.
        std::vector<std::string> patches;
        for (size_t i = before; i < m_service->received().size(); ++i)
            if (m_service->received()[i] == "PATCH /api/t/v1/limits")
                patches.push_back(m_service->receivedBodies()[i]);
        // One body for each of the five actions above, compared as text: a repeated save, another
        // order or another number form such as 50000.0 would fail.
        const std::vector<std::string> sent = {
            R"({"enabled":true})",
            R"({"mode":"hard"})",
            R"({"daily_loss_amount":50000})",
            R"({"daily_loss_amount":100000})",
            R"({"clear_pending":true})",
        };
        QCOMPARE(patches, sent);
    }

    // A save answered once its page has closed still has the limits fetched again: the page
    // opened next shows the saved limit, from one new request.
    void limitSavedAfterThePageClosed() {
        m_nav->popToFirst();
        // The limits are changed directly at the service, behind the terminal's back, so the
        // provider has to be invalidated for the page to show them. The "soft" mode also serves
        // the next test, whose click on the strict switch must turn it to "hard".
        m_account->limits["enabled"] = true;
        m_account->limits["mode"] = "soft";
        m_account->limits["max_trades_day"] = nullptr;
        m_scope->invalidate(limitsProvider);
        LimitsScreen* page = openLimits();
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(limitRow(page, "max_trades_day")->accessibleDescription(),
                                  QStringLiteral("Off"), kWait);
        // Holds the reply back long enough for the sheet and the page to close first.
        test::delayOnce(*m_service, "PATCH", "/api/t/v1/limits", 1500);
        QTest::mouseClick(limitRow(page, "max_trades_day"), Qt::LeftButton);
        OvSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = OvSheet::openSheets(m_window.get()).value(0)));
        sheet->findChild<QLineEdit*>(QStringLiteral("limitField"))->setText(QStringLiteral("6"));
        QTest::mouseClick(sheet->findChild<OvButton*>(QStringLiteral("limitSave")), Qt::LeftButton);
        // Shows that the service has taken the save in before the page is closed. Closing earlier
        // might test a save that was never sent.
        QTRY_VERIFY_WITH_TIMEOUT(m_account->limits["max_trades_day"] == Json(6.0), kWait);

        // Gone before the reply.
        const QPointer<LimitsScreen> closed(page);
        sheet->dismiss();
        m_nav->popToFirst();
        QTRY_VERIFY(!closed);
        QTRY_VERIFY_WITH_TIMEOUT(answered("PATCH", "/limits", "max_trades_day"), kWait);
        const auto fetches = [this] {
            return std::count(m_service->received().begin(), m_service->received().end(),
                              std::string("GET /api/t/v1/limits"));
        };
        // Counted after the reply has come and before the page opens, so the one extra request
        // checked below belongs to the new page. No extra request would mean it was served from
        // limits fetched earlier.
        const auto fetched = fetches();

        page = openLimits();
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(limitRow(page, "max_trades_day")->accessibleDescription(),
                                  QStringLiteral("6"), kWait);
        QCOMPARE(fetches(), fetched + 1);
    }

    // The editor's save while another save of the page runs shows it waits, sends nothing,
    // and sends once that save is over.
    void editorWaitsForTheRunningSave() {
        // Needs the limits page that the test before left on top.
        LimitsScreen* page = qobject_cast<LimitsScreen*>(m_nav->top());
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->shown(), kWait);
        const size_t before = m_service->received().size();
        // The first save has to be still running while the editor is opened and its button
        // pressed, so all of that must fit into these 1500 ms.
        test::delayOnce(*m_service, "PATCH", "/api/t/v1/limits", 1500);
        QTest::mouseClick(page->findChild<OvSwitch*>(QStringLiteral("limitsStrictSwitch")),
                          Qt::LeftButton);
        QVERIFY(page->isBusy());
        QTest::mouseClick(limitRow(page, "max_positions"), Qt::LeftButton);
        OvSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = OvSheet::openSheets(m_window.get()).value(0)));
        auto* save = sheet->findChild<OvButton*>(QStringLiteral("limitSave"));
        auto* none = sheet->findChild<OvButton*>(QStringLiteral("limitNone"));
        QVERIFY(save && none);
        QVERIFY(save->isBusy());
        QVERIFY(none->isBusy());
        sheet->findChild<QLineEdit*>(QStringLiteral("limitField"))->setText(QStringLiteral("5"));
        // This press falls while the other save runs and must send nothing, which the comparison
        // of patches below confirms.
        QTest::mouseClick(save, Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), kWait);
        QVERIFY(!save->isBusy());
        QVERIFY(!none->isBusy());
        QCOMPARE(limitPatches(before), std::vector<std::string>{R"({"mode":"hard"})"});
        // The sheet stayed open with the 5 still in its field, so the same button now sends it
        // without retyping.
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(OvSheet::openSheets(m_window.get()).isEmpty(), kWait);
        // The count leaves as a floating-point number, 5 becoming 5.0, whereas the loss amounts in
        // the test above go out as whole hundredths.
        const std::vector<std::string> sent = {R"({"mode":"hard"})", R"({"max_positions":5.0})"};
        QCOMPARE(limitPatches(before), sent);
    }

    // A statement that arrives once its page has closed is written and offered all the same.
    void downloadEndingAfterThePageClosed() {
        m_nav->popToFirst();
        openStatementScreen(m_nav->top());
        StatementScreen* page = nullptr;
        QTRY_VERIFY((page = qobject_cast<StatementScreen*>(m_nav->top())));
        QTRY_VERIFY_WITH_TIMEOUT(page->summary(), kWait);
        // The dates and the path are worked out now, because the page is gone by the time the
        // dialog is checked.
        const QString from = dateKey(page->from());
        const QString to = dateKey(page->to());
        const QString path = QDir(statementFolder()).filePath(statementFileName(from, to, "csv"));
        // The csv row of downloads() writes to the same path when the dates are the same. Removing
        // that file makes sure the checks at the end see one written by this download.
        QFile::remove(path);
        test::delayOnce(*m_service, "GET", "/api/t/v1/reports/statement", 1500);
        QTest::mouseClick(page->findChild<OvButton*>(QStringLiteral("statementCsv")),
                          Qt::LeftButton);
        QCOMPARE(page->busyFormat(), QStringLiteral("csv"));
        const QPointer<StatementScreen> closed(page);
        m_nav->popToFirst();
        QTRY_VERIFY(!closed);

        ShareDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shareDialog()), kWait);
        QCOMPARE(dialog->files(), QStringList{path});
        QCOMPARE(dialog->windowTitle(), statementSubject(from, to));
        QCOMPARE(modeOf(path), 0600);
        QVERIFY(contentOf(path).startsWith("OrvaneTrader account statement"));
    }

private:
    // Returns as soon as a limits page is on top, or null if none comes within qWaitFor's default
    // time. Callers go back to the first page beforehand, or an older limits page could be taken
    // for the new one. The limits themselves may not have loaded yet.
    LimitsScreen* openLimits() {
        showLimitsSheet(m_nav->top());
        LimitsScreen* page = nullptr;
        if (!QTest::qWaitFor([&] { return (page = qobject_cast<LimitsScreen*>(m_nav->top())); }))
            return nullptr;
        return page;
    }
    static QAbstractButton* limitRow(const LimitsScreen* page, const char* key) {
        return page->findChild<QAbstractButton*>(QStringLiteral("limitRow_") + QLatin1String(key));
    }
    // The bodies of the limit patches the service received since the request numbered `from`.
    std::vector<std::string> limitPatches(size_t from) const {
        std::vector<std::string> out;
        for (size_t i = from; i < m_service->received().size(); ++i)
            if (m_service->received()[i] == "PATCH /api/t/v1/limits")
                out.push_back(m_service->receivedBodies()[i]);
        return out;
    }
    // Whether the terminal has the reply to a request of that method to a path ending in
    // `tail` whose body held `part`.
    static bool answered(const QString& method, const QString& tail, const QString& part) {
        // An entry with status 0 has no reply yet, while any other status counts, errors included.
        // The whole log is searched, so `part` must be text that no earlier matching request held;
        // "max_trades_day" is sent by one test only.
        for (const ApiLogEntry& e : ApiLog::entries())
            if (e.method == method && e.path.endsWith(tail) && e.request.contains(part) && e.status)
                return true;
        return false;
    }

    // Declared first and so destroyed last, after the service and the window that were started
    // with it.
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    PlatformRegistry m_registry;
    // These three pointers are borrowed: the account belongs to the service's broker and the
    // navigator to the window, so none may be used once cleanupTestCase() has reset those.
    Scope* m_scope = nullptr;
    ls::Account* m_account = nullptr;
    Navigator* m_nav = nullptr;
};

QTEST_MAIN(TestStatementsEndToEnd)
#include "tst_statements.moc"
