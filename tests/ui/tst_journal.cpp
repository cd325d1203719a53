// The journal page against a scripted service: which body the profile's reply gives, the link
// banner, the calendar's grid and shading, the day sheet after a failed read, the entry sheet's
// refusals, the reports' sections and the writes that succeed with any body.

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <nlohmann/json.hpp>

#include <QListView>
#include "core/theme/ovcolors.h"
#include "data/repo.h"
#include "shellfixture.h"
#include "state/journal/journal.h"
#include "ui/common/errorretry.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtextbutton.h"
#include "ui/common/segmented.h"
#include "ui/common/toast.h"
#include "ui/journal/journalcalendar.h"
#include "ui/journal/journalparts.h"
#include "ui/journal/journalscreen.h"
#include "widgetfind.h"

using namespace ov;
using namespace ov::test;

// Drives the real journal page, inside a navigator host, against a scripted server and checks both
// what the page shows and which requests reach the service. open() scripts the profile, statistics
// and options replies, signs in and pushes the page; it does not wait for the profile, so tests
// wait for home() or a named widget themselves. Tests change a route's reply between steps and
// compare request counts to show that a write was sent, held back or followed by a fresh read.
// Declaring std::string as a metatype lets the data tables carry raw JSON text.
Q_DECLARE_METATYPE(std::string)

namespace {

// Builds the full route from a path inside the journal service: "/me" becomes "/api/j/v1/me".
// Scripted replies and request counts both use it, so they refer to the same route.
QString j(const QString& path) {
    return QStringLiteral("/api/j/v1") + path;
}

// Returns the first match that is visible, so null means either absent or hidden. The checks that
// something is not shown rely on this, and a widget on a page not yet shown is not found.
template <typename T = QWidget>
T* named(const QWidget* root, const QString& name) {
    for (T* w : root->findChildren<T*>(name))
        if (w->isVisible()) return w;
    return nullptr;
}

// A null argument leaves the current_account key out altogether instead of sending it as null;
// profile(nullptr) is thus a signed-in user with no current account.
Json profile(const Json& current) {
    Json p{{"user", {{"first_name", "Alex"}, {"last_name", "Morgan"}, {"email", "a@b.c"}}},
           {"accounts", Json::array({Json{{"id", 3}, {"login", "1"}, {"server", "Demo"}}})}};
    if (!current.is_null()) p["current_account"] = current;
    return p;
}

// Gives an empty string when no toast is up, so a retried comparison can start before the toast
// appears.
QString toastText(const QWidget* window) {
    QWidget* shown = currentToast(window);
    return shown ? shown->accessibleName() : QString();
}

// Amounts are in hundredths: the setup's net of 900 is shown as +9.00 in reportSections(). The
// extra braces around by_setup make it a list holding one object. by_mistake is present but empty,
// which is the case that brings up the mistake card's hint.
Json stats() {
    return Json{
        {"summary", {{"currencies", {"USD"}}, {"trades", 4}, {"net", 3000}}},
        {"calendar", Json::array()},
        {"by_mistake", Json::array()},
        {"by_setup", {{{"key", "Breakout"}, {"trades", 2}, {"win_rate", 50.0}, {"net", 900}}}}};
}

}  // namespace

// Each test builds its own session, through open() or by hand when the page must be reached from
// the tile, because the first profile reply differs between cases. cleanup() then takes down the
// host and the scope.
class TestJournalUi : public QObject {
    Q_OBJECT

private:
    StateFixture f;
    std::unique_ptr<NavHost> m_host;
    // The page lives in the navigator, so this is a QPointer that turns null when the page is
    // destroyed, not an owner.
    QPointer<JournalScreen> m_screen;

    // Resets the fixture and scripts the replies before the page is pushed, so its first reads
    // already have answers. The status applies to the profile alone; statistics and options
    // succeed. False means the sign-in failed, and then there is no host or page to use.
    bool open(const Json& me, int status = 200) {
        useAppTheme(QStringLiteral("dark"));
        f.reset();
        if (!f.signedInPaused(account(QStringLiteral("srv"), QStringLiteral("1")))) return false;
        f.server->on("GET", j(QStringLiteral("/me"))).json(status, me);
        f.server->on("GET", j(QStringLiteral("/stats"))).json(200, stats());
        f.server->on("GET", j(QStringLiteral("/options")))
            .json(200, Json{{"setups", {"Breakout"}},
                            {"mistakes", {"Moved stop"}},
                            {"emotions", {"Calm", 7}}});
        m_host = std::make_unique<NavHost>(*f.scope, QSize(1100, 820));
        m_screen = new JournalScreen(*f.scope);
        m_host->nav->push(m_screen);
        m_host->show();
        return true;
    }
    // Waits up to 5 seconds for a visible widget of that name anywhere in the host window and
    // returns null on timeout. Sheets are searched for from the window because they are not
    // children of the page's own widgets.
    QWidget* sheetNamed(const QString& name) {
        QWidget* found = nullptr;
        if (!QTest::qWaitFor([&] { return (found = named(&m_host->window, name)) != nullptr; },
                             5000))
            return nullptr;
        return found;
    }

    // The day sheet of the 1st of this month, from the calendar tab.
    QWidget* openFirstDay() {
        if (!QTest::qWaitFor([&] { return m_screen->home() != nullptr; }, 5000)) return nullptr;
        m_screen->home()->setTab(2);
        MonthGrid* grid = nullptr;
        if (!QTest::qWaitFor([&] { return (grid = test::findWidget<MonthGrid>(m_screen)); }, 5000))
            return nullptr;
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(1).center().toPoint());
        return sheetNamed(QStringLiteral("journalDaySheet"));
    }

private slots:
    void cleanup() {
        // The host was built on a reference to the scope, so it has to go first.
        m_host.reset();
        f.scope.reset();
    }

    // The page's body by the profile's reply.
    void bodyByReply_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("reply");
        QTest::addColumn<QString>("shown");
        // The third column holds either a widget name or an error text. A list where an object is
        // expected is treated as a failure even though its status is 200, and the message says
        // what was found.
        QTest::newRow("profile") << 200 << profile(nullptr).dump() << "journalHome";
        QTest::newRow("no session") << 403 << std::string(R"({"detail":"x"})") << "journalAuth";
        QTest::newRow("down") << 500 << std::string(R"({"detail":"Journal is down."})")
                              << "Journal is down.";
        QTest::newRow("list for object")
            << 200 << std::string("[]")
            << "Unexpected response — /j/v1/me: expected an object, got list";
    }
    void bodyByReply() {
        QFETCH(int, status);
        QFETCH(std::string, reply);
        QFETCH(QString, shown);
        QVERIFY(open(Json::parse(reply), status));
        // The comparison is case-sensitive, so "journalHome" is taken as a widget name while
        // "Journal is down." falls through to the error branch. The profile button belongs to the
        // home body and must be missing from the sign-in form.
        if (shown.startsWith(QLatin1String("journal"))) {
            QTRY_VERIFY(named(m_screen, shown));
            QCOMPARE(named(m_screen, QStringLiteral("journalProfileButton")) != nullptr,
                     shown == QLatin1String("journalHome"));
            return;
        }
        ErrorRetry* error = nullptr;
        QTRY_VERIFY((error = test::findWidget<ErrorRetry>(m_screen)));
        QCOMPARE(error->messageLabel()->text(), shown);
        // The count is taken before the retry, and the reply is made good before the click. Ending
        // at before + 1 shows that one click causes one new read and no further ones.
        const int before = f.server->count("GET", j(QStringLiteral("/me")));
        f.server->on("GET", j(QStringLiteral("/me"))).json(200, profile(nullptr));
        error->retryButton()->click();
        QTRY_VERIFY(named(m_screen, QStringLiteral("journalHome")));
        QCOMPARE(f.server->count("GET", j(QStringLiteral("/me"))), before + 1);
    }

    // The account tab's card opens the journal as a page of its navigator.
    void tileOpensJournal() {
        useAppTheme(QStringLiteral("dark"));
        f.reset();
        QVERIFY(f.signedInPaused(account(QStringLiteral("srv"), QStringLiteral("1"))));
        f.server->on("GET", j(QStringLiteral("/me"))).json(401, Json{{"detail", "No"}});
        m_host = std::make_unique<NavHost>(*f.scope, QSize(1100, 820));
        auto* tile = new JournalTile(m_host->home);
        m_host->show();
        QCOMPARE(tile->accessibleName(), QStringLiteral("Trading journal"));
        QTest::mouseClick(tile, Qt::LeftButton);
        // The home page counts as depth 1, so opening the journal gives 2 and going back gives 1
        // again.
        QCOMPARE(m_host->nav->depth(), 2);
        auto* screen = dynamic_cast<JournalScreen*>(m_host->nav->top());
        QVERIFY(screen);
        QTRY_VERIFY(named(screen, QStringLiteral("journalAuth")));
        QTest::mouseClick(named(screen, QStringLiteral("journalBack")), Qt::LeftButton);
        QCOMPARE(m_host->nav->depth(), 1);
    }

    // While the journal is still loading, its page already shows the back control; a click on
    // it or Esc returns to the account tab.
    void backWhileLoading_data() {
        QTest::addColumn<bool>("esc");
        QTest::newRow("back control") << false;
        QTest::newRow("Esc") << true;
    }
    void backWhileLoading() {
        QFETCH(bool, esc);
        useAppTheme(QStringLiteral("dark"));
        f.reset();
        QVERIFY(f.signedInPaused(account(QStringLiteral("srv"), QStringLiteral("1"))));
        // The request is held without an answer, which keeps the page in its loading state for as
        // long as the test needs.
        f.server->on("GET", j(QStringLiteral("/me"))).stall();
        m_host = std::make_unique<NavHost>(*f.scope, QSize(1100, 820));
        auto* tile = new JournalTile(m_host->home);
        m_host->show();
        QTest::mouseClick(tile, Qt::LeftButton);
        QCOMPARE(m_host->nav->depth(), 2);
        QWidget* back = named(m_host->nav->top(), QStringLiteral("journalBack"));
        QVERIFY(back);
        // Waiting until the server has the request makes sure the page is really loading when the
        // back control is used, not merely about to load.
        QTRY_VERIFY(f.server->count("GET", j(QStringLiteral("/me"))) > 0);
        QVERIFY(back->isVisible());
        if (esc)
            QTest::keyClick(m_host->window.windowHandle(), Qt::Key_Escape);
        else
            QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(m_host->nav->depth(), 1);
        // The stalled look ends (its connection cut, asked again and answered), so that no
        // request of this case is still open when the program ends.
        f.server->on("GET", j(QStringLiteral("/me"))).json(401, Json{{"detail", "No"}});
        f.server->refuse();
        f.server->resume();
        QTRY_VERIFY(f.server->count("GET", j(QStringLiteral("/me"))) > 1);
        QTRY_VERIFY(!f.scope->read(journalMeProvider).isLoading());
    }

    void banner_data() {
        QTest::addColumn<std::string>("current");
        QTest::addColumn<bool>("shown");
        // Parsed as JSON null, which profile() turns into a reply without a current account.
        QTest::newRow("missing") << std::string("null") << false;
        QTest::newRow("linked") << std::string(R"({"login":"1","linked":true})") << false;
        QTest::newRow("read-only")
            << std::string(R"({"login":"1","linked":false,"read_only":true})") << false;
        // The banner needs a current account that is neither linked nor read-only; the other rows
        // each fail one of these conditions.
        QTest::newRow("not linked") << std::string(R"({"login":"1","linked":false})") << true;
    }
    void banner() {
        QFETCH(std::string, current);
        QFETCH(bool, shown);
        QVERIFY(open(profile(Json::parse(current))));
        QTRY_VERIFY(m_screen->home());
        QCOMPARE(named(m_screen, QStringLiteral("journalBanner")) != nullptr, shown);
        // The calendar hides the period chips; the others keep the period chosen.
        m_screen->home()->setDays(3650);
        m_screen->home()->setTab(2);
        QVERIFY(!named(m_screen, QStringLiteral("journalPeriods")));
        m_screen->home()->setTab(3);
        QVERIFY(named(m_screen, QStringLiteral("journalPeriods")));
        QCOMPARE(m_screen->home()->days(), 3650);
    }

    // A month that starts on a Sunday begins in the last column; a day's tone follows its
    // result's size.
    void calendarGrid() {
        // February 2026 starts on a Sunday. The inner braces make a list of day objects, with one
        // gain, one smaller loss and one zero result; the 5th has no entry.
        CalendarMonth month = calendarMonth(Json{{"calendar",
                                                  {{{"day", "2026-02-02"}, {"net", 5000}},
                                                   {{"day", "2026-02-03"}, {"net", -2000}},
                                                   {{"day", "2026-02-04"}, {"net", 0}}}}},
                                            QDate(2026, 2, 1));
        MonthGrid grid(QDate(2026, 2, 1), month, QStringLiteral("USD"));
        grid.resize(700, grid.heightForWidth(700));
        // The 1st stands alone in the first row, in the seventh column. The other 27 days need 4
        // more rows, since 27 / 7 is just under 4, which makes 5.
        QCOMPARE(grid.rows(), 5);
        const QRectF first = grid.cellRect(1);
        // The 2nd is a Monday in the first column, so the 1st lies six steps to its right, a step
        // being a cell's width plus the gap.
        QCOMPARE(int(first.left()),
                 int(grid.cellRect(2).left() + 6 * (first.width() + MonthGrid::kGap)));
        QCOMPARE(first.width() / first.height(), 0.78);
        QCOMPARE(grid.dayAt(grid.cellRect(2).center()), 2);
        const OvColors& c = OvContext::colors();
        // The opacities fit 0.14 + 0.5 × |net| / largest |net|. For 5000 that is 0.14 + 0.5 =
        // 0.64; for -2000 the share is 0.4, giving 0.14 + 0.2 = 0.34; for 0 it is 0.14 in the
        // muted colour. A day without an entry keeps the plain surface colour.
        QCOMPARE(grid.cellColour(2, c), withOpacityOf(c.up, 0.64));
        QCOMPARE(grid.cellColour(3, c), withOpacityOf(c.down, 0.34));
        QCOMPARE(grid.cellColour(4, c), withOpacityOf(c.muted, 0.14));
        QCOMPARE(grid.cellColour(5, c), c.surface);
    }

    // After a failed read of the day's notes the sheet shows the failure with a retry and
    // cannot save; once a read succeeds it can.
    void daySheetAfterFailedRead() {
        QVERIFY(open(profile(nullptr)));
        f.server->on("GET", j(QStringLiteral("/days")))
            .json(500, Json{{"detail", "Notes are down."}});
        QWidget* sheet = openFirstDay();
        QVERIFY(sheet);
        ErrorRetry* error = nullptr;
        QTRY_VERIFY((error = test::findWidget<ErrorRetry>(sheet)));
        QCOMPARE(error->messageLabel()->text(), QStringLiteral("Notes are down."));
        auto* save = named<OvButton>(sheet, QStringLiteral("journalSaveDay"));
        // The button is visible but has no tap handler, so the click must send nothing. Saving
        // here would overwrite stored notes that were not read.
        QVERIFY(save && !save->hasOnTap());
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(f.server->count("POST",
                                 j(QStringLiteral("/days/") +
                                   dateKey(QDate(f.now.date().year(), f.now.date().month(), 1)))),
                 0);

        f.server->on("GET", j(QStringLiteral("/days")))
            .json(200, Json::array({Json{{"plan", "p"}, {"review", "r"}, {"mood", "Focused"}}}));
        error->retryButton()->click();
        QTRY_VERIFY(named(sheet, QStringLiteral("journalPlan")));
        QCOMPARE(sheet->findChild<TextArea*>(QStringLiteral("journalPlan"))->text(),
                 QStringLiteral("p"));
        // This is the same button object as before the retry: it gains its handler when the notes
        // arrive and is not rebuilt.
        QVERIFY(save->hasOnTap());
        // The options' non-text emotion is read as text.
        QStringList moods;
        for (auto* b :
             named(sheet, QStringLiteral("journalMoods"))->findChildren<QAbstractButton*>())
            moods << b->text();
        QCOMPARE(moods, QStringList({"Calm", "7"}));
        // A stored mood outside the emotions is kept and sent.
        const QString path = j(QStringLiteral("/days/") +
                               dateKey(QDate(f.now.date().year(), f.now.date().month(), 1)));
        f.server->on("POST", path).json(200, Json{{"day", {}}});
        QTest::mouseClick(save, Qt::LeftButton);
        // The body is compared as text, so the order of the keys counts as well as their values.
        // "Focused" is not among the mood buttons listed above, yet it is sent back unchanged.
        QTRY_COMPARE(f.server->count("POST", path), 1);
        QCOMPARE(bodyOf(f.server->requests().back()).dump(),
                 std::string(R"({"plan":"p","review":"r","mood":"Focused"})"));
    }

    // A planned stop that is not a price is refused before anything is sent; a refused save
    // (a note too long for the service) keeps the sheet open with the text as typed.
    void entryRefusals() {
        QVERIFY(open(profile(nullptr)));
        f.server->on("GET", j(QStringLiteral("/trades")))
            .json(200, Json::array({Json{{"id", 12},
                                         {"symbol", "EURUSD"},
                                         {"net", -500},
                                         {"currency", "USD"},
                                         {"stop_loss", 1.08}}}));
        QTRY_VERIFY(m_screen->home());
        m_screen->home()->setTab(1);
        QListView* list = nullptr;
        QTRY_VERIFY((list = named<QListView>(m_screen, QStringLiteral("journalTradeList"))));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).center());
        QWidget* sheet = sheetNamed(QStringLiteral("journalEntrySheet"));
        QVERIFY(sheet);
        auto* stop = named<QLineEdit>(sheet, QStringLiteral("journalPlannedStop"));
        // The trade has a stop loss of 1.08 and no planned stop, so the field is empty and its
        // hint names the fallback.
        QCOMPARE(stop->placeholderText(), QStringLiteral("Defaults to the stop loss it had"));
        // Letters reach the field unhindered; the refusal happens on saving, with an error toast
        // and no request.
        QTest::keyClicks(stop, QStringLiteral("abc"));
        QTest::mouseClick(named(sheet, QStringLiteral("journalSaveEntry")), Qt::LeftButton);
        QWidget* shown = currentToast(&m_host->window);
        QVERIFY(shown);
        QCOMPARE(shown->accessibleName(), QStringLiteral("Planned stop must be a price"));
        QVERIFY(shown->property("error").toBool());
        QCOMPARE(f.server->count("POST", j(QStringLiteral("/trades/12"))), 0);

        stop->clear();
        // 10000 characters is over the 5000 in the scripted refusal. The app sends the note as it
        // is and leaves the limit to the service.
        const QString note(10000, QLatin1Char('n'));
        sheet->findChild<QPlainTextEdit*>()->setPlainText(note);
        f.server->on("POST", j(QStringLiteral("/trades/12")))
            .json(422, Json{{"detail", "notes: must be at most 5000 characters"}});
        QTest::mouseClick(named(sheet, QStringLiteral("journalSaveEntry")), Qt::LeftButton);
        QTRY_COMPARE(f.server->count("POST", j(QStringLiteral("/trades/12"))), 1);
        // The toast about the planned stop may still be up, so the wait compares the text instead
        // of settling for a toast of whatever kind.
        QTRY_VERIFY(currentToast(&m_host->window) &&
                    currentToast(&m_host->window)->accessibleName() ==
                        QStringLiteral("notes: must be at most 5000 characters"));
        QVERIFY(!OvSheet::openSheets(&m_host->window).isEmpty());
        QCOMPARE(sheet->findChild<QPlainTextEdit*>()->toPlainText(), note);
        // The button leaves its busy state after the refusal, so the save can be tried again.
        QTRY_VERIFY(named<OvButton>(sheet, QStringLiteral("journalSaveEntry"))->isBusy() == false);
    }

    // Reports: the mistake card with its hint when empty, no card for an empty breakdown
    // without one, and the setup insight.
    void reportSections() {
        QVERIFY(open(profile(nullptr)));
        QTRY_VERIFY(m_screen->home());
        m_screen->home()->setTab(3);
        QWidget* reports = nullptr;
        QTRY_VERIFY((reports = named(m_screen, QStringLiteral("journalReports"))));
        QTRY_VERIFY(named(reports, QStringLiteral("journalInsights")));
        QStringList lists;
        for (QWidget* s : reports->findChildren<QWidget*>(QStringLiteral("journalSection")))
            lists << s->property("list").toString();
        // Only breakdowns with rows get a card, except by_mistake, which is kept for its hint. The
        // list checks the order of the cards as well.
        QCOMPARE(lists, QStringList({"by_setup", "by_mistake"}));
        const QStringList texts = labelTexts(reports);
        QVERIFY(texts.contains(
            QStringLiteral("Tag mistakes on your trades to see what they cost you.")));
        QVERIFY(texts.contains(
            QStringLiteral("Your best setup is \"Breakout\": +9.00, 50.0% win rate.")));
    }

    // Any successful reply to a journal write, whatever its body, counts as done, and the write
    // goes on to what follows it: the profile fetched again, the trades refreshed, the sheet
    // closed with its message.
    void successWithAnyBody_data() {
        QTest::addColumn<QString>("write");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        const struct {
            const char* name;
            int status;
            QByteArray body;
            QByteArray type;
        } replies[] = {{"no content", 204, {}, {}},
                       {"empty JSON", 200, {}, "application/json"},
                       {"list", 200, "[]", "application/json"},
                       {"text", 201, "OK", "text/plain"}};
        // Crosses five writes with four replies, giving 20 cases. The replies cover no body at
        // all, an empty body declared as JSON, a list where an object might be expected, and plain
        // text.
        for (const char* write : {"sign in", "register", "link", "save entry", "save day"})
            for (const auto& r : replies)
                QTest::addRow("%s, %s", write, r.name)
                    << QString::fromLatin1(write) << r.status << r.body << r.type;
    }
    void successWithAnyBody() {
        QFETCH(QString, write);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        // Signing in and registering need the sign-in form, which a 401 for the profile brings up.
        // The other writes start from a profile whose account is not linked, so that the banner is
        // there for the link case.
        const bool form = write == QLatin1String("sign in") || write == QLatin1String("register");
        QVERIFY(open(
            form ? Json{{"detail", "Sign in"}} : profile(Json{{"login", "1"}, {"linked", false}}),
            form ? 401 : 200));
        f.server->on("GET", j(QStringLiteral("/days"))).json(200, Json::array());
        f.server->on("GET", j(QStringLiteral("/trades")))
            .json(200, Json::array({Json{{"id", 12}, {"symbol", "EURUSD"}, {"net", -500}}}));

        if (form) {
            QWidget* auth = sheetNamed(QStringLiteral("journalAuth"));
            QVERIFY(auth);
            const bool creating = write == QLatin1String("register");
            // The form opens in its register mode, so signing in has to choose the first segment,
            // while registering fills in the two name fields as well.
            if (!creating)
                QTest::mouseClick(
                    named<Segmented>(auth, QStringLiteral("journalAuthMode"))->segment(0),
                    Qt::LeftButton);
            if (creating) {
                QTest::keyClicks(named<QLineEdit>(auth, QStringLiteral("journalFirstName")), "A");
                QTest::keyClicks(named<QLineEdit>(auth, QStringLiteral("journalLastName")), "M");
            }
            QTest::keyClicks(named<QLineEdit>(auth, QStringLiteral("journalEmail")), "a@b.c");
            QTest::keyClicks(named<QLineEdit>(auth, QStringLiteral("journalPassword")),
                             "long enough");
            const QString path =
                j(creating ? QStringLiteral("/register") : QStringLiteral("/login"));
            f.server->on("POST", path).reply(status, body, type);
            // Scripted before submitting, so the read that follows the write finds a signed-in
            // profile. The total of 2 is the first read, answered with 401, and this one.
            f.server->on("GET", j(QStringLiteral("/me")))
                .json(200, profile(Json{{"login", "1"}, {"linked", true}}));
            QTest::mouseClick(named(auth, QStringLiteral("journalAuthSubmit")), Qt::LeftButton);
            QTRY_VERIFY(m_screen->home());
            QCOMPARE(f.server->count("POST", path), 1);
            QCOMPARE(f.server->count("GET", j(QStringLiteral("/me"))), 2);
            return;
        }
        QTRY_VERIFY(m_screen->home());
        if (write == QLatin1String("link")) {
            QWidget* banner = sheetNamed(QStringLiteral("journalBanner"));
            QVERIFY(banner);
            f.server->on("POST", j(QStringLiteral("/link"))).reply(status, body, type);
            f.server->on("GET", j(QStringLiteral("/me")))
                .json(200, profile(Json{{"login", "1"}, {"linked", true}}));
            QTest::mouseClick(named(banner, QStringLiteral("journalBannerLink")), Qt::LeftButton);
            QTRY_COMPARE(toastText(&m_host->window), QStringLiteral("Account #1 linked"));
            QVERIFY(!currentToast(&m_host->window)->property("error").toBool());
            // The banner goes because the profile read after the link says the account is linked;
            // the reply to the link request itself carries nothing the page could use.
            QTRY_VERIFY(!named(m_screen, QStringLiteral("journalBanner")));
            QCOMPARE(f.server->count("GET", j(QStringLiteral("/me"))), 2);
            return;
        }
        if (write == QLatin1String("save entry")) {
            m_screen->home()->setTab(1);
            QListView* list = nullptr;
            QTRY_VERIFY((list = named<QListView>(m_screen, QStringLiteral("journalTradeList"))));
            // Until the trades arrive the list has no row, and a click would open nothing.
            QTRY_COMPARE(list->model()->rowCount(), 1);
            // Taken after the first load, so fetched + 1 below counts the refresh caused by
            // saving.
            const int fetched = f.server->count("GET", j(QStringLiteral("/trades")));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(list->model()->index(0, 0)).center());
            QWidget* sheet = sheetNamed(QStringLiteral("journalEntrySheet"));
            QVERIFY(sheet);
            f.server->on("POST", j(QStringLiteral("/trades/12"))).reply(status, body, type);
            QTest::mouseClick(named(sheet, QStringLiteral("journalSaveEntry")), Qt::LeftButton);
            QTRY_COMPARE(toastText(&m_host->window), QStringLiteral("Journal saved"));
            QTRY_VERIFY(OvSheet::openSheets(&m_host->window).isEmpty());
            QTRY_COMPARE(f.server->count("GET", j(QStringLiteral("/trades"))), fetched + 1);
            return;
        }
        // What remains is the day's save. Its button works once the notes have been read, so the
        // test waits for the plan field before clicking.
        QWidget* sheet = openFirstDay();
        QVERIFY(sheet);
        QTRY_VERIFY(named(sheet, QStringLiteral("journalPlan")));
        const QString path = j(QStringLiteral("/days/") +
                               dateKey(QDate(f.now.date().year(), f.now.date().month(), 1)));
        f.server->on("POST", path).reply(status, body, type);
        QTest::mouseClick(named(sheet, QStringLiteral("journalSaveDay")), Qt::LeftButton);
        QTRY_COMPARE(toastText(&m_host->window), QStringLiteral("Day saved"));
        QTRY_VERIFY(OvSheet::openSheets(&m_host->window).isEmpty());
        QCOMPARE(f.server->count("POST", path), 1);
    }

private:
    // Works on a copy of the colour, so the theme's own is unchanged. The opacity replaces
    // whatever alpha the colour had and is not multiplied with it.
    static QColor withOpacityOf(QColor c, double opacity) {
        c.setAlphaF(float(opacity));
        return c;
    }
};

QTEST_MAIN(TestJournalUi)
#include "tst_journal.moc"
