/*
 * Runs ServerSearchScreen against a scripted HTTP server and checks both what the form shows and
 * which searches it sends. A test queues replies on f.server, starts the fixture to get a Scope,
 * builds a Host around it and opens the form with first() or added(). Replies arrive through the
 * event loop, so checks that depend on one poll with the QTRY macros, while effects expected at
 * once use plain QCOMPARE or QVERIFY. Counting recorded requests is also how the tests step
 * forward: they wait for a search to be sent before typing on, so that the debounce does not merge
 * two edits into one.
 */
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "shellfixture.h"
#include "ui/auth/serversearchscreen.h"
#include "ui/auth/signinscreen.h"
#include "ui/common/authpage.h"
#include "ui/common/navigator.h"
#include "ui/common/ovbutton.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/pill.h"
#include "ui/common/scopeof.h"
#include "ui/common/spinner.h"
#include "ui/common/toast.h"

using namespace ov;
using namespace ov::test;

namespace {

// Goes through t() both where replies are scripted and where recorded paths are compared, so the
// two sides agree on the form of the path.
const QString kServers = QStringLiteral("/servers");

// Builds one element of the reply array. An empty broker is still sent as "broker_name": "", so
// the screen has to treat the empty string as no broker.
Json server(const std::string& name, const std::string& broker, bool demo = false) {
    return Json{{"name", name}, {"broker_name", broker}, {"kind", demo ? "demo" : "live"}};
}

// The navigator window the form lives in. The two openers leave different depths: first() makes
// the form the sole page, added() leaves the home page below it.
struct Host : NavHost {
    explicit Host(Scope& scope, QSize size = QSize(520, 820)) : NavHost(scope, size) {}
    // The first-screen form as the navigator's first page.
    ServerSearchScreen* first() {
        auto* screen = new ServerSearchScreen(true);
        // The home page has to leave the navigator before the push, otherwise the form would be
        // its second page.
        nav->removeWidget(home);
        delete home;
        // Repointed because the old home page has just been deleted and the member would otherwise
        // dangle.
        home = screen;
        nav->push(screen);
        show();
        return screen;
    }
    // The added-account form pushed over the home page.
    ServerSearchScreen* added() {
        show();
        // The returned task is dropped here. The page is already pushed when the call returns,
        // which the next line depends on.
        openServerSearch(home);
        // Null when the top page is of another type, so a caller can check the result to see
        // whether the form opened.
        return qobject_cast<ServerSearchScreen*>(nav->top());
    }
};

// A snapshot taken at the moment of the call. Tests ask again after navigating or after a new
// reply rather than keep old row pointers.
QList<QAbstractButton*> rows(const QWidget* screen) {
    return buttonsNamed(screen, QStringLiteral("serverRow"));
}

QStringList rowNames(const QWidget* screen) {
    return buttonTexts(screen, QStringLiteral("serverRow"));
}

// Null when there is no such label below the widget, which is how a test checks that a row has no
// broker line.
OvLabel* label(const QWidget* screen, const char* name) {
    return screen->findChild<OvLabel*>(QString::fromLatin1(name));
}

// A missing widget counts as not shown, so the negated check accepts both a hidden widget and one
// that was not created. isVisible() also needs visible ancestors, so the window has to be up
// first.
bool shown(const QWidget* w) {
    return w && w->isVisible();
}

}  // namespace

// Tests with a screen declare the fixture before the Host, so the window is destroyed first, while
// the scope it was built on still exists.
class TestServerSearch : public QObject {
    Q_OBJECT

    // Every GET /servers so far, as the "q" values sent.
    static QStringList queries(const StateFixture& f) {
        // A request without any "q" also gives an empty string here, so this list alone cannot
        // tell "q=" from a missing parameter. Values are fully decoded and compare as plain typed
        // text.
        QStringList q;
        for (const RecordedRequest& r : f.server->requests())
            if (r.method == "GET" && r.path == t(kServers))
                q << r.queryItems().queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        return q;
    }

private slots:
    // The letter of a server's badge (and of the terminal header without a logo).
    void initial_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        // Names with nothing left after trimming fall back to "O".
        QTest::newRow("empty") << QString() << QStringLiteral("O");
        QTest::newRow("blanks") << QStringLiteral("   ") << QStringLiteral("O");
        QTest::newRow("leading blanks, lower case")
            << QStringLiteral("  meridian") << QStringLiteral("M");
        QTest::newRow("upper already") << QStringLiteral("Atlas FX") << QStringLiteral("A");
        // Trimming covers a tab as well as spaces, and the upper-casing reaches beyond ASCII.
        QTest::newRow("tab and umlaut") << QStringLiteral("\tärzte") << QStringLiteral("Ä");
        QTest::newRow("digit") << QStringLiteral("1st Broker") << QStringLiteral("1");
        // U+1D538 takes two UTF-16 units, so cutting the name after its first QChar would give
        // half a character.
        QTest::newRow("outside the basic plane")
            << QStringLiteral("\U0001D538tlas") << QStringLiteral("\U0001D538");
    }
    void initial() {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(nameInitial(name), letter);
    }

    void opensWithTheServersOfTheEmptyQuery() {
        StateFixture f;
        f.server->on("GET", t(kServers))
            .json(200, Json::array({server("Orvane-Live", "Orvane Markets"),
                                    server("Orvane-Demo", "", true)}));
        Scope& scope = f.start();
        Host host(scope);
        ServerSearchScreen* screen = host.first();
        QTRY_COMPARE(rowNames(screen), QStringList({"Orvane-Live", "Orvane-Demo"}));
        // The exact list shows that opening the form sent one search, with an empty query.
        QCOMPARE(queries(f), QStringList({QString()}));
        // Closes the gap left by queries(): the parameter itself must be present, even with
        // nothing in it.
        for (const RecordedRequest& r : f.server->requests())
            if (r.path == t(kServers)) QVERIFY(r.queryItems().hasQueryItem(QStringLiteral("q")));
        QVERIFY(!shown(screen->findChild<Spinner*>(QStringLiteral("serverSearchSpinner"))));

        // Broker under the name when given, and the pill by the server's kind.
        const QList<QAbstractButton*> list = rows(screen);
        QCOMPARE(label(list[0], "serverBroker")->text(), QStringLiteral("Orvane Markets"));
        // The second server came with an empty broker name, and its row has no broker label at
        // all.
        QVERIFY(!label(list[1], "serverBroker"));
        QCOMPARE(list[0]->findChild<Pill*>(QStringLiteral("serverPill"))->label(),
                 QStringLiteral("LIVE"));
        QCOMPARE(list[1]->findChild<Pill*>(QStringLiteral("serverPill"))->label(),
                 QStringLiteral("DEMO"));
        // The rows are keyboard-reachable buttons.
        QCOMPARE(list[0]->focusPolicy(), Qt::StrongFocus);
    }

    void theSpinnerShowsUntilTheFirstReply() {
        StateFixture f;
        // The request stays unanswered, which holds the screen in its loading state for as long as
        // the checks need.
        f.server->on("GET", t(kServers)).stall();
        Scope& scope = f.start();
        Host host(scope);
        ServerSearchScreen* screen = host.first();
        // Once the request is recorded, the spinner is known to stand for a search on its way, not
        // for one still to be sent.
        QTRY_COMPARE(queries(f).size(), 1);
        QVERIFY(shown(screen->findChild<Spinner*>(QStringLiteral("serverSearchSpinner"))));
        QVERIFY(!shown(label(screen, "serverSearchError")));
        QVERIFY(!shown(label(screen, "serverSearchNoMatch")));
        QVERIFY(!shown(screen->findChild<QWidget*>(QStringLiteral("serverSearchList"))));
    }

    void typingFastSendsOneSearch() {
        StateFixture f;
        f.server->on("GET", t(kServers)).json(200, Json::array({server("XML-1", "")}));
        Scope& scope = f.start();
        Host host(scope);
        ServerSearchScreen* screen = host.first();
        // The opening search has to be counted first, so that the next one can be put down to the
        // typing.
        QTRY_COMPARE(queries(f).size(), 1);

        QTest::keyClicks(screen->searchField(), QStringLiteral("xm"));
        QTest::qWait(100);  // a pause shorter than the debounce
        // Still one: the wait after "xm" has not run out. This holds as long as kDebounceMs is
        // comfortably above the 100 ms pause.
        QCOMPARE(queries(f).size(), 1);
        // Another key starts the wait afresh, so "xm" is not sent by itself and the next search
        // carries "xml".
        QTest::keyClicks(screen->searchField(), QStringLiteral("l"));
        QTRY_COMPARE(queries(f).size(), 2);
        QTest::qWait(ServerSearchScreen::kDebounceMs + 200);  // no third search comes after it
        QCOMPARE(queries(f), QStringList({QString(), QStringLiteral("xml")}));
    }

    void onlyTheNewestReplyIsApplied() {
        StateFixture f;
        // Replies are used in the order of the requests: "First" answers the empty query, "Slow"
        // answers "a" after 1200 ms, and "Fast" answers "ab" without delay.
        f.server->on("GET", t(kServers))
            .json(200, Json::array({server("First", "")}))
            .json(200, Json::array({server("Slow", "")}))
            .delay(1200)
            .json(200, Json::array({server("Fast", "")}));
        Scope& scope = f.start();
        Host host(scope);
        ServerSearchScreen* screen = host.first();
        QTRY_COMPARE(rowNames(screen), QStringList({"First"}));

        QTest::keyClicks(screen->searchField(), QStringLiteral("a"));
        // "a" must be on its way before "b" is typed. Typed together they would become one search,
        // and there would be no older reply to overtake.
        QTRY_COMPARE(queries(f).size(), 2);
        QTest::keyClicks(screen->searchField(), QStringLiteral("b"));
        QTRY_COMPARE(queries(f).size(), 3);
        QTRY_COMPARE(rowNames(screen), QStringList({"Fast"}));
        // The slow reply to "a" arrives last and changes nothing.
        QTest::qWait(1600);  // past the slow reply's 1200 ms
        // Had the late reply been applied, the row would now read "Slow".
        QCOMPARE(rowNames(screen), QStringList({"Fast"}));
        QCOMPARE(queries(f), QStringList({QString(), QStringLiteral("a"), QStringLiteral("ab")}));
    }

    void aReplyAfterTheScreenIsGoneIsDropped() {
        StateFixture f;
        // The 500 ms leave time to close the form while its search is still open.
        f.server->on("GET", t(kServers)).json(200, Json::array({server("Late", "")})).delay(500);
        Scope& scope = f.start();
        Host host(scope);
        ServerSearchScreen* screen = host.added();
        // Popping before the request is sent would leave no reply to arrive late.
        QTRY_COMPARE(queries(f).size(), 1);
        QPointer<ServerSearchScreen> guard(screen);
        host.nav->pop();
        // Polled, because the page may be deleted some time after pop() has returned.
        QTRY_VERIFY(!guard);
        QTest::qWait(800);  // the reply comes and finds nothing to update
        // Only the home page is left. The test mainly has to get this far without the reply
        // touching the deleted screen.
        QCOMPARE(host.nav->depth(), 1);
    }

    void theQueryIsTrimmed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        // The trimmed query equals the one sent on opening, yet a second search is expected: an
        // edit is searched even if its query comes out the same.
        QTest::newRow("blanks only") << "   "
                                     << "";
        // Only the outer blanks go; the one between the words is part of the name.
        QTest::newRow("blanks around a name") << "  xm global "
                                              << "xm global";
    }
    void theQueryIsTrimmed() {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        StateFixture f;
        f.server->on("GET", t(kServers)).json(200, Json::array());
        Scope& scope = f.start();
        Host host(scope);
        ServerSearchScreen* screen = host.first();
        QTRY_COMPARE(queries(f).size(), 1);
        QTest::keyClicks(screen->searchField(), typed);
        QTRY_COMPARE(queries(f).size(), 2);
        QCOMPARE(queries(f).last(), sent);
    }

    void anErrorReplacesTheListUntilTheNextSuccess() {
        StateFixture f;
        // One reply per search: rows for the opening query, a refusal for "a", rows again for
        // "ab". The detail of the 400 reply is the text the user should read.
        f.server->on("GET", t(kServers))
            .json(200, Json::array({server("Alpha", "")}))
            .json(400, Json{{"detail", "Search is down for maintenance."}})
            .json(200, Json::array({server("Beta", "")}));
        Scope& scope = f.start();
        Host host(scope);
        ServerSearchScreen* screen = host.first();
        QTRY_COMPARE(rowNames(screen), QStringList({"Alpha"}));
        // Both widgets are looked up once and used to the end, so the test relies on the screen
        // showing and hiding them, not building them anew.
        OvLabel* error = label(screen, "serverSearchError");
        QWidget* list = screen->findChild<QWidget*>(QStringLiteral("serverSearchList"));

        QTest::keyClicks(screen->searchField(), QStringLiteral("a"));
        QTRY_VERIFY(shown(error));
        QCOMPARE(error->text(), QStringLiteral("Search is down for maintenance."));
        QVERIFY(!shown(list));

        QTest::keyClicks(screen->searchField(), QStringLiteral("b"));
        QTRY_COMPARE(rowNames(screen), QStringList({"Beta"}));
        QTRY_VERIFY(shown(list));
        // Checked after the list is back: the error and the list are not meant to stand side by
        // side.
        QVERIFY(!shown(error));
    }

    void anEmptyReplyQuotesTheField() {
        StateFixture f;
        f.server->on("GET", t(kServers))
            .json(200, Json::array({server("Alpha", "")}))
            .json(200, Json::array());
        Scope& scope = f.start();
        Host host(scope);
        ServerSearchScreen* screen = host.first();
        // Starting from a filled list shows that an empty reply takes old rows off the screen.
        QTRY_COMPARE(rowNames(screen), QStringList({"Alpha"}));
        QTest::keyClicks(screen->searchField(), QStringLiteral("xm"));
        OvLabel* none = label(screen, "serverSearchNoMatch");
        QTRY_VERIFY(shown(none));
        QCOMPARE(none->text(), QStringLiteral("No servers match \"xm\"."));
        QVERIFY(!shown(screen->findChild<QWidget*>(QStringLiteral("serverSearchList"))));
    }

    void theClearButtonEmptiesTheFieldAndSearchesAgain() {
        StateFixture f;
        f.server->on("GET", t(kServers)).json(200, Json::array({server("Alpha", "")}));
        Scope& scope = f.start();
        Host host(scope);
        ServerSearchScreen* screen = host.first();
        auto* clear = screen->findChild<OvIconButton*>(QStringLiteral("serverSearchClear"));
        QVERIFY(clear);
        QVERIFY(!clear->isVisible());
        // With the opening search counted, the second one belongs to the typing and the third to
        // the clear button.
        QTRY_COMPARE(queries(f).size(), 1);

        QTest::keyClicks(screen->searchField(), QStringLiteral("ab"));
        // The button follows the field's text at once, without waiting for the debounce or a
        // reply.
        QVERIFY(clear->isVisible());
        QCOMPARE(clear->toolTip(), QStringLiteral("Clear"));
        QTRY_COMPARE(queries(f).size(), 2);
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(screen->searchField()->text(), QString());
        QVERIFY(!clear->isVisible());
        // Clearing counts as an edit like typing, so it leads to a search with the empty query.
        QTRY_COMPARE(queries(f).size(), 3);
        QCOMPARE(queries(f).last(), QString());
    }

    void theBadgeShowsTheFirstLetter_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        // The same rule as in initial(), but followed from the name in the reply to the label
        // drawn in the row.
        QTest::newRow("lower case") << "xm global"
                                    << "X";
        QTest::newRow("blanks before") << "  orbit-1"
                                       << "O";
        QTest::newRow("blank name") << "   "
                                    << "O";
        QTest::newRow("digit") << "7seas"
                               << "7";
    }
    void theBadgeShowsTheFirstLetter() {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        StateFixture f;
        // toStdString() gives UTF-8, the encoding the JSON library expects in its strings.
        f.server->on("GET", t(kServers)).json(200, Json::array({server(name.toStdString(), "")}));
        Scope& scope = f.start();
        Host host(scope);
        ServerSearchScreen* screen = host.first();
        QTRY_COMPARE(rows(screen).size(), 1);
        QCOMPARE(label(rows(screen).first(), "serverBadge")->text(), letter);
    }

    void aTapOpensTheSignInForThatServer() {
        StateFixture f;
        f.server->on("GET", t(kServers))
            .json(200, Json::array({server("Alpha", "Alpha Ltd"), server("Beta", "")}));
        Scope& scope = f.start();
        Host host(scope);
        ServerSearchScreen* screen = host.first();
        QTRY_COMPARE(rows(screen).size(), 2);
        QTest::mouseClick(rows(screen).at(0), Qt::LeftButton);
        // Read straight after the click, so the sign-in page has to be pushed within the click
        // handler.
        auto* signIn = qobject_cast<SignInScreen*>(host.nav->top());
        QVERIFY(signIn);
        QCOMPARE(signIn->server().name, QStringLiteral("Alpha"));
        QCOMPARE(signIn->server().broker, QStringLiteral("Alpha Ltd"));

        // And from the keyboard.
        host.nav->pop();
        // From here the first sign-in page must not be used any more; the pointer is set again
        // after the key press.
        QTRY_COMPARE(host.nav->top(), screen);
        rows(screen).at(1)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(rows(screen).at(1), Qt::Key_Return);
        signIn = qobject_cast<SignInScreen*>(host.nav->top());
        QVERIFY(signIn);
        QCOMPARE(signIn->server().name, QStringLiteral("Beta"));
    }

    void aRefusedDemoOpeningIsToasted_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("message");
        // A refusal without a detail gets the app's own sentence, while a detail from the service
        // is shown word for word.
        QTest::newRow("404") << 404 << ""
                             << "Demo accounts can't be opened from the app yet.";
        QTest::newRow("403") << 403 << "Demo opening is closed in your region."
                             << "Demo opening is closed in your region.";
    }
    void aRefusedDemoOpeningIsToasted() {
        QFETCH(int, status);
        QFETCH(QString, detail);
        QFETCH(QString, message);
        StateFixture f;
        f.server->on("GET", t(kServers)).json(200, Json::array());
        // An empty detail in the row stands for a bare status reply with no JSON detail to show.
        if (detail.isEmpty())
            f.server->on("POST", t(QStringLiteral("/demo/open"))).reply(status);
        else
            f.server->on("POST", t(QStringLiteral("/demo/open")))
                .json(status, Json{{"detail", detail.toStdString()}});
        Scope& scope = f.start();
        QVERIFY(f.settle());  // the first start tried a demo opening too
        Host host(scope);
        ServerSearchScreen* screen = host.first();
        auto* demo = screen->findChild<OvButton*>(QStringLiteral("openDemo"));
        QVERIFY(shown(demo));
        QCOMPARE(demo->text(), QStringLiteral("Open a demo account"));
        QCOMPARE(demo->kind(), BtnKind::ghost);
        // Taken after the start has settled, so the opening tried at start is in this number and
        // the button's own request is the one above it.
        const int before = f.server->count("POST", t(QStringLiteral("/demo/open")));

        QTest::mouseClick(demo, Qt::LeftButton);
        // Busy at once, before any reply, so there is no gap in which a second click could get
        // through.
        QVERIFY(demo->isBusy());
        QTest::mouseClick(demo, Qt::LeftButton);  // ignored while opening
        QTRY_VERIFY(currentToast(&host.window));
        QCOMPARE(currentToast(&host.window)->accessibleName(), message);
        QCOMPARE(currentToast(&host.window)->property("error").toBool(), true);
        QVERIFY(!demo->isBusy());
        // Two clicks but one more request.
        QCOMPARE(f.server->count("POST", t(QStringLiteral("/demo/open"))), before + 1);
    }

    void theFormsDiffer_data() {
        QTest::addColumn<bool>("firstScreen");
        QTest::newRow("first screen") << true;
        QTest::newRow("added account") << false;
    }
    void theFormsDiffer() {
        QFETCH(bool, firstScreen);
        StateFixture f;
        f.server->on("GET", t(kServers)).json(200, Json::array());
        // The first start's demo opening is refused with a message: that is the notice.
        f.server->on("POST", t(QStringLiteral("/demo/open")))
            .json(403, Json{{"detail", "Demo accounts are paused."}});
        Scope& scope = f.start();
        QVERIFY(f.settle());
        QCOMPARE(f.controller().notice(),
                 std::optional<QString>(QStringLiteral("Demo accounts are paused.")));

        Host host(scope);
        ServerSearchScreen* screen = firstScreen ? host.first() : host.added();
        QVERIFY(screen);
        // shown() is false for a missing widget too, so the added form may either hide these parts
        // or leave them out.
        QCOMPARE(shown(screen->findChild<QWidget*>(QStringLiteral("brandLine"))), firstScreen);
        QCOMPARE(shown(screen->findChild<QWidget*>(QStringLiteral("openDemo"))), firstScreen);
        // The first screen has no page below it to go back to, so the back button belongs to the
        // added form alone.
        QCOMPARE(shown(screen->findChild<QWidget*>(QStringLiteral("appBarBack"))), !firstScreen);
        QWidget* notice = screen->findChild<QWidget*>(QStringLiteral("serverNotice"));
        QCOMPARE(shown(notice), firstScreen);
        // Read in the first form only, since the notice widget may be null in the other.
        if (firstScreen) QCOMPARE(labelTexts(notice), QStringList({"Demo accounts are paused."}));
        // The added form puts the caret in the field at once.
        if (!firstScreen) QTRY_VERIFY(screen->searchField()->hasFocus());
        QCOMPARE(screen->searchField()->placeholderText(), QStringLiteral("Server name"));
        QCOMPARE(label(screen, "serverSearchHint")->text(),
                 QStringLiteral(
                     "Can't find it? Your broker's welcome email lists the exact server name."));
    }

    void theBackButtonClosesTheAddedForm() {
        StateFixture f;
        f.server->on("GET", t(kServers)).json(200, Json::array());
        Scope& scope = f.start();
        Host host(scope);
        host.show();
        bool closed = false;
        // The captures live in the lambda object, not in the coroutine, so "wait" and the locals
        // it refers to must outlive the suspended call.
        auto wait = [&]() -> QCoro::Task<> {
            co_await openServerSearch(host.home);
            closed = true;
        };
        // Runs up to the first suspension, by which time the page is pushed. The dropped task
        // carries on and sets the flag later.
        wait();
        QCOMPARE(host.nav->depth(), 2);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // laid out
        // The caller must still be waiting while the form is open; otherwise the flag would say
        // nothing about the back button.
        QVERIFY(!closed);
        QTest::mouseClick(host.nav->top()->findChild<QWidget*>(QStringLiteral("appBarBack")),
                          Qt::LeftButton);
        QTRY_COMPARE(host.nav->depth(), 1);
        // The awaiting caller may resume a little after the page has gone, so this is polled as
        // well.
        QTRY_VERIFY(closed);
    }

    void theNoticeFollowsTheSession() {
        StateFixture f;
        f.server->on("GET", t(kServers)).json(200, Json::array());
        // The opening at start gets the 403, whose detail becomes the notice. The one after the
        // rebuild gets the bare 404, which leaves none.
        f.server->on("POST", t(QStringLiteral("/demo/open")))
            .json(403, Json{{"detail", "Paused."}})
            .reply(404);
        Scope& scope = f.start();
        QVERIFY(f.settle());
        Host host(scope);
        ServerSearchScreen* screen = host.first();
        QWidget* notice = screen->findChild<QWidget*>(QStringLiteral("serverNotice"));
        QVERIFY(shown(notice));
        // The shell's retry builds the session again; this time there is no notice.
        scope.invalidate(sessionProvider);
        // Both conditions are needed: the notice could be gone while the session is still being
        // rebuilt, and that would not be the final state.
        QTRY_VERIFY(!scope.read(sessionProvider).isLoading() && !f.controller().notice());
        // The screen was not reopened, so it has to hide the notice by following the session.
        QTRY_VERIFY(!shown(notice));
    }
};

// The class is defined in this .cpp, so its generated moc code has to be included below it.
QTEST_MAIN(TestServerSearch)
#include "tst_serversearch.moc"
