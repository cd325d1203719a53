// orvane-screens: pictures of whole screens for a look by eye, run by hand.
//
// Each screen is drawn against a scripted trading service on 127.0.0.1, in the states worth
// looking at, and saved into $OV_SHOTS_DIR (default /tmp/shots):
//   accountsheet_dark            the chart screen's account sheet with its figures
//   strip_<stage>_<theme>        the narrow account strip at each margin stage and band setting
//   strip_compact_<theme>        the compact strip of the account sheet
//   desktopstrip_<loss|profit>_<theme>
//   header_<demo|live>_<theme>   the terminal header (with the demo band), three alerts unseen
//   tabbar_<normal|compact>_<theme>
//   accounts                     the accounts list with three saved accounts
//   signin, signin_error         the sign-in form, and after a refused sign-in
//   serversearch, serversearch_typed, serversearch_added, serversearch_short,
//   serversearch_short_end, serversearch_wide
//   narrow_tab0, narrow_tab2     the narrow terminal on its first and third tab
//   narrow_pending_failed, narrow_pending_details
//   wide_dark, wide_light, wide_fullscreen
// A single screen: orvane-screens <name of its function>, as with any Qt Test program.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

#include "accountfigures.h"
#include "awaittask.h"
#include "shellfixture.h"
#include "shots.h"
#include "state/alertbadge.h"
#include "state/live.h"
#include "state/prefs.h"
#include "ui/account/accountslist.h"
#include "ui/auth/serversearchscreen.h"
#include "ui/auth/signinscreen.h"
#include "ui/chart/accountsheet.h"
#include "ui/common/accountstrip.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtappable.h"
#include "ui/common/scopeof.h"
#include "ui/desktop/desktopstrip.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/shell/demoband.h"
#include "ui/shell/ovtabbar.h"
#include "ui/shell/terminal.h"
#include "ui/shell/terminalheader.h"
#include "widgetfind.h"
#include "widgettheme.h"

using namespace ov;
using namespace ov::test;
using namespace ov::shots;

namespace {

// A window filled with this colour, for pictures of what it holds.
void fillWith(QWidget& frame, const QColor& colour) {
    // The fill colour comes from the palette's Window role, so the flag and the palette are set as
    // a pair. The palette starts from the application default and changes that one role. The
    // colour is copied at the time of the call, so a frame filled before a theme change keeps the
    // old colour.
    frame.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, colour);
    frame.setPalette(palette);
}

// The symbol and price are fixed, so alerts made here differ by id and firing time alone. The time
// is in milliseconds.
Json alertOf(const char* id, qint64 firedMs) {
    return Json{{"id", id}, {"symbol", "EURUSD"}, {"price", 1.1}, {"fired_at", firedMs}};
}

// An empty broker is sent as an empty string instead of being left out of the reply, which gives
// the list a row with no broker name to draw.
Json serverOf(const std::string& name, const std::string& broker, bool demo = false) {
    return Json{{"name", name}, {"broker_name", broker}, {"kind", demo ? "demo" : "live"}};
}

// One path serves both the read and the change of preferences, told apart by the HTTP method in
// the scripts below.
const QString kPrefs = t(QStringLiteral("/preferences"));

// Signed in to a scripted account whose preferences the screens may change.
bool signedInWithPrefs(StateFixture& f) {
    // The replies are scripted before sign-in so that the first read of the preferences already
    // finds them. The result is false when sign-in fails or when no preferences arrive within 10
    // seconds. It is returned instead of checked here because QVERIFY would leave this helper and
    // not the screen that called it.
    f.server->on("GET", kPrefs).json(200, Json{{"mobile", Json{{"margin_band", "full"}}}});
    // Accepts the margin band changes that strips() makes through the notifier.
    f.server->on("PATCH", kPrefs).json(200, Json::object());
    if (!f.signedInPaused(account(QStringLiteral("S"), QStringLiteral("1")))) return false;
    return QTest::qWaitFor([&] { return f.scope->read(prefsProvider).hasValue(); }, 10000);
}

// A few instruments with prices, and bars of the first, for the terminal's lists and chart.
void scriptMarkets(StateFixture& f) {
    // The ask is derived from the bid, so a spread can't come out negative by a slip in the table:
    // 1.08457 with 0.00012 gives an ask of 1.08469.
    const auto quote = [](int id, const char* symbol, double bid, double spread, int digits,
                          const char* asset) {
        return Json{{"id", id},         {"symbol", symbol},    {"bid", bid}, {"ask", bid + spread},
                    {"digits", digits}, {"asset_class", asset}};
    };
    // Id 7 must stay in step with the candles path below, which holds the bars of EURUSD.
    f.server->on("GET", t(QStringLiteral("/quotes")))
        .json(200, Json{{"quotes", Json::array({quote(7, "EURUSD", 1.08457, 0.00012, 5, "forex"),
                                                quote(8, "USDJPY", 151.234, 0.012, 3, "forex"),
                                                quote(9, "XAUUSD", 2331.52, 0.35, 2, "metals"),
                                                quote(10, "US500", 5210.2, 0.5, 1, "indices")})}});
    // 200 bars of 15 minutes up to the fixture's clock.
    const qint64 end = f.now.toSecsSinceEpoch() / 900 * 900;
    // The integer division above drops the part of a quarter hour that has begun: 1000000 seconds
    // become 1111 * 900 = 999900. Bar times therefore fall on 15 minute boundaries whatever the
    // fixture's clock says.
    Json rows = Json::array();
    // Bars run from oldest to newest. The first starts 199 * 900 = 179100 seconds before the end
    // and the last starts exactly at the end.
    for (int i = 0; i < 200; ++i) {
        // Two sine waves, a slow wide one and a faster small one, give a curve with swings that is
        // the same on every run. The open stays within 1.0816 and 1.0864, close to the quoted bid.
        const double o = 1.084 + 0.002 * std::sin(i / 9.0) + 0.0004 * std::sin(i / 2.3);
        // The close differs from the open by at most 0.0003, with a sign that changes often, so
        // rising and falling bars are mixed.
        const double c = o + 0.0003 * std::sin(i * 1.7);
        // The order is time, open, high, low, close and a constant 10. The high and low are taken
        // from the larger and smaller of open and close and pushed out by 0.0002, so they enclose
        // the body of the bar whichever way it went.
        rows.push_back(Json::array({end - qint64(199 - i) * 900, o, std::max(o, c) + 0.0002,
                                    std::min(o, c) - 0.0002, c, 10}));
    }
    f.server->on("GET", t(QStringLiteral("/candles/7"))).json(200, Json{{"candles", rows}});
}

// A terminal of type T over a signed-in account with three positions, in a window of its own.
template <typename T>
class TerminalShots : public TerminalFixture<T> {
public:
    // The fixture starts with the object, so a screen can add its scripts between declaring this
    // and signing in. The base depends on T, which is why its members need this-> or the using
    // lines below to be found.
    TerminalShots() { this->start(); }
    ~TerminalShots() { this->stop(); }
    using TerminalFixture<T>::f;
    using TerminalFixture<T>::m_window;
    using TerminalFixture<T>::openAt;
    using TerminalFixture<T>::signInOnly;
    using TerminalFixture<T>::signInWith;

    // The tab is held in the scope and not in the terminal, so it can be set before a window is
    // opened, as narrowPending() does. Pending events are run so that an open terminal has a
    // chance to react before the call returns.
    void setTab(int tab) {
        f.scope->notifier(tabProvider).set(tab);
        QCoreApplication::processEvents();
    }
};

// Finds the first visible descendant with exactly this text, or null. Hidden buttons are skipped
// because they can't be clicked or seen. Callers wait for a result with QTRY_VERIFY, which repeats
// the search on each try.
OvTappable* action(QWidget* parent, const QString& label) {
    for (OvTappable* b : parent->findChildren<OvTappable*>())
        if (b->text() == label && b->isVisible()) return b;
    return nullptr;
}

}  // namespace

// Qt Test runs the private slots as separate screens, with init() and cleanup() around each. A
// failed check returns from its slot, and the fixtures and windows on its stack are then
// destroyed. Fixtures are declared before the windows that use them, so the windows go first and
// their scope is still there.
class Screens : public QObject {
    Q_OBJECT
private slots:
    // mkpath also succeeds when the folder exists already. If it fails, Qt Test runs none of the
    // screens, as there would be nowhere to save them.
    void initTestCase() { QVERIFY(QDir().mkpath(folder())); }
    // Screens such as strips() and header() end in the light theme. Setting dark here keeps a
    // picture from depending on which screen ran before it.
    void init() { setTheme(QStringLiteral("dark")); }
    // Sheets and pages closed by a screen's end let their waiting callers finish.
    void cleanup() {
        // processEvents alone does not carry out deleteLater() calls, so deferred deletions are
        // delivered by name first. The events these deletions cause are then handled by the second
        // call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    void accountSheet() {
        StateFixture f;
        QVERIFY(signedInWithPrefs(f));
        f.server->on("GET", t(QStringLiteral("/me"))).json(200, levelFiveHundredFive());
        QWidget window;
        // The sheet is opened with nothing but the window, so the scope is attached to the window
        // beforehand.
        setScope(&window, f.scope.get());
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        showAccountSheet(&window);
        QVERIFY(sheetSettled(window));
        auto* body = findWidget<AccountSheetBody>(&window, false);
        QVERIFY(body);
        // Visibility is asked relative to the sheet's body, and waited for, because the strip
        // appears once the figures have arrived.
        QTRY_VERIFY(body->strip()->isVisibleTo(body));
        QVERIFY(save(window, QStringLiteral("accountsheet_dark")));
    }

    // Saves fourteen pictures: nine in dark and five in light, since light leaves out four of the
    // six stages.
    void strips() {
        StateFixture f;
        QVERIFY(signedInWithPrefs(f));
        struct Stage {
            const char* name;
            qint64 level;
            const char* setting;
        };
        // The levels lie around the 100 and 50 passed to setData(): 420 and 180 are above both, 92
        // is between them and 40 is below both. The last two rows repeat level 92 so that the band
        // setting is the sole difference from "call".
        const Stage stages[] = {{"none", 420, "full"}, {"close", 180, "full"},
                                {"call", 92, "full"},  {"stopout", 40, "full"},
                                {"slim", 92, "slim"},  {"off", 92, "off"}};
        for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
            // The theme is set before any frame is made, as fillWith() takes its colour from
            // colours() at that moment.
            setTheme(theme);
            for (const Stage& stage : stages) {
                // The names are wrapped in QByteArray to compare their text; two const char
                // pointers would compare addresses.
                if (theme == QLatin1String("light") && QByteArray(stage.name) != "call" &&
                    QByteArray(stage.name) != "none")
                    continue;
                // The setting lives in the shared preferences and outlasts each frame, so it is
                // written for every stage drawn, including those that use "full".
                awaitTask(f.scope->notifier(prefsProvider).setMarginBand(stage.setting));
                QWidget frame;
                fillWith(frame, colours().background);
                auto* column = new QVBoxLayout(&frame);
                column->setContentsMargins(14, 10, 14, 10);
                auto* s = new AccountStrip(f.scope.get(), true);
                // Works the margin back from equity and level so that the figures agree: 1254300 *
                // 100 / 92 gives 1363369, rounded down. The compact strip below has the same sum
                // written out, with level 140 giving 895928.
                const qint64 margin = 1254300 * 100 / stage.level;
                // Stages under 100 show a loss and the others a profit, so the sign of the result
                // fits the level.
                s->setData(strip(1254300, stage.level < 100 ? -184250 : 32075, stage.level, margin,
                                 3, 0.6),
                           100, 50);
                column->addWidget(s);
                column->addStretch(1);
                // The 20 added to the height is the layout's top and bottom margin of 10 each.
                frame.resize(420, s->sizeHint().height() + 20);
                frame.show();
                QVERIFY(QTest::qWaitForWindowExposed(&frame));
                // The strip learns of the setting through the scope, possibly after it is shown.
                // Without this wait the picture could show the band of the stage before.
                QTRY_COMPARE(s->bandSetting(), QString::fromLatin1(stage.setting));
                // The size is taken again because the strip's height can depend on the band
                // setting that has just arrived.
                frame.resize(420, s->sizeHint().height() + 20);
                settle(20);
                QVERIFY(save(frame, QStringLiteral("strip_%1_%2").arg(stage.name, theme)));
            }
            {
                QWidget frame;
                fillWith(frame, colours().surface);
                auto* column = new QVBoxLayout(&frame);
                column->setContentsMargins(20, 10, 20, 10);
                // This strip gets no scope, so there is no band setting to wait for, and its
                // figures come from setData() alone.
                auto* s = new AccountStrip(nullptr, false);
                s->setData(strip(1254300, -18425, 140, 895928), 100, 50);
                column->addWidget(s);
                frame.resize(420, s->sizeHint().height() + 20);
                frame.show();
                QVERIFY(QTest::qWaitForWindowExposed(&frame));
                QVERIFY(save(frame, QStringLiteral("strip_compact_%1").arg(theme)));
            }
            for (const bool loss : {true, false}) {
                QWidget frame;
                fillWith(frame, colours().background);
                auto* column = new QVBoxLayout(&frame);
                column->setContentsMargins(0, 0, 0, 0);
                auto* s = new DesktopStrip;
                // Result and level are chosen together: a loss of 25000 goes with level 150 and a
                // profit of 18250 with 640.
                const Me me = meWith(1254300, loss ? -25000 : 18250, loss ? 150 : 640);
                s->setData(me, {position(0.1), position(0.2), position(0.3)}, 100, 50);
                column->addWidget(s);
                frame.resize(1480, 86);
                frame.show();
                QVERIFY(QTest::qWaitForWindowExposed(&frame));
                QVERIFY(save(
                    frame,
                    QStringLiteral("desktopstrip_%1_%2").arg(loss ? "loss" : "profit", theme)));
            }
        }
    }

    void header() {
        StateFixture f;
        QVERIFY(f.signedInPaused(account(QStringLiteral("S"), QStringLiteral("1"))));
        const qint64 now = f.now.toMSecsSinceEpoch();
        // The three firing times lie just before the fixture's clock and are out of order, so the
        // reply does not arrive sorted.
        f.server->on("GET", t(QStringLiteral("/alerts")))
            .json(200, Json{{"alerts", Json::array({alertOf("a", now - 5), alertOf("b", now - 9),
                                                    alertOf("c", now - 7)})}});
        for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
            setTheme(theme);
            // The demo and live headers also differ in login and feed age, 800 against 7400
            // milliseconds, so the pair shows a fresh and an older feed.
            for (const bool demo : {true, false}) {
                QWidget frame;
                fillWith(frame, colours().background);
                auto* column = new QVBoxLayout(&frame);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(0);
                auto* header = new TerminalHeader(*f.scope);
                HeaderInfo info;
                info.initial = QStringLiteral("M");
                info.server = QStringLiteral("Meridian-") + (demo ? "Demo" : "Live");
                info.login = demo ? QStringLiteral("80412233") : QStringLiteral("5001");
                info.demo = demo;
                info.feedAgeMs = demo ? 800 : 7400;
                header->setInfo(info);
                column->addWidget(header);
                // The band takes its own row under the header, which is why the demo frame is 90
                // high and the live one 60.
                if (demo) column->addWidget(new DemoBand);
                column->addStretch(1);
                frame.resize(1480, demo ? 90 : 60);
                frame.show();
                QVERIFY(QTest::qWaitForWindowExposed(&frame));
                // The alerts are fetched, so the count is waited for. All four headers share one
                // scope and expect three, so nothing in this loop may mark the alerts as seen.
                QTRY_COMPARE(header->bell()->unseen(), 3);
                QVERIFY(
                    save(frame, QStringLiteral("header_%1_%2").arg(demo ? "demo" : "live", theme)));
            }
            for (const bool compact : {false, true}) {
                QWidget frame;
                fillWith(frame, colours().background);
                frame.resize(420, 110);
                // No layout is used here, so the bar gets its parent in the constructor and is
                // placed by hand.
                auto* bar = new OvTabBar(&frame);
                bar->setIndex(2);
                bar->setBadge(3);
                bar->setCompact(compact);
                // The size is read after the compact mode is set, because the mode may change it.
                const QSize size = bar->sizeHint();
                // Centres the bar and leaves 20 pixels under it. A bar of 300 by 60 would be
                // placed at x = (420 - 300) / 2 = 60 and y = 110 - 20 - 60 = 30.
                bar->setGeometry((420 - size.width()) / 2, 110 - 20 - size.height(), size.width(),
                                 size.height());
                frame.show();
                QVERIFY(QTest::qWaitForWindowExposed(&frame));
                QVERIFY(save(
                    frame,
                    QStringLiteral("tabbar_%1_%2").arg(compact ? "compact" : "normal", theme)));
            }
        }
    }

    void accounts() {
        StateFixture f;
        f.server->on("GET", t(QStringLiteral("/me")))
            .json(200, Json{{"login", "5001"}, {"balance", 100000}, {"equity", 1234567}});
        SavedAccount demo = account(QStringLiteral("Orvane-Demo"), QStringLiteral("7002"));
        demo.isDemo = true;
        f.save(demo);
        f.save(account(QStringLiteral("Northbridge-Pro"), QStringLiteral("88001234")));
        // Two accounts are saved first and this one is signed in to, which makes the three rows
        // checked below.
        QVERIFY(f.signedIn(account(QStringLiteral("Orvane-Live"), QStringLiteral("5001"))));
        NavHost host(*f.scope, QSize(520, 820));
        host.show();
        showAccountSwitcher(host.home);
        QVERIFY(sheetSettled(host.window));
        OvSheet* sheet = topSheet(host.window);
        QTRY_COMPARE(buttonsNamed(sheet, QStringLiteral("accountRow")).size(), 3);
        // Taking row 0 relies on the count checked just before. The equity label is waited for
        // separately, since a row can be there before its figures.
        QTRY_VERIFY(buttonsNamed(sheet, QStringLiteral("accountRow"))[0]->findChild<OvLabel*>(
            QStringLiteral("accountEquity")));
        noHover(host.window);
        settle(50);
        QVERIFY(save(host.window, QStringLiteral("accounts")));
    }

    void signIn() {
        StateFixture f;
        // The scope is started without signing in, as the form is meant for a user with no
        // session.
        Scope& scope = f.start();
        QVERIFY(f.settle());
        f.server->on("POST", t(QStringLiteral("/login")))
            .json(401, Json{{"detail", "Invalid account number or password."}});
        NavHost host(scope, QSize(520, 820));
        host.show();
        ServerInfo server;
        server.code = QStringLiteral("orvane-live");
        server.name = QStringLiteral("Orvane-Live");
        server.broker = QStringLiteral("Orvane Markets");
        auto* screen = new SignInScreen(server);
        host.nav->push(screen);
        noHover(host.window);
        settle(70);
        // Taken before any typing, because the same form is reused for the refused attempt.
        QVERIFY(save(host.window, QStringLiteral("signin")));
        QTest::keyClicks(screen->loginField(), QStringLiteral("5001"));
        QTest::keyClicks(screen->passwordField(), QStringLiteral("wrong"));
        QTest::mouseClick(screen->findChild<OvButton*>(QStringLiteral("signInButton")),
                          Qt::LeftButton);
        // The refusal comes back from the scripted service after the click, so the error is waited
        // for before the second picture.
        QTRY_VERIFY(screen->findChild<OvLabel*>(QStringLiteral("signInError"))->isVisible());
        settle(50);
        QVERIFY(save(host.window, QStringLiteral("signin_error")));
    }

    void serverSearch() {
        StateFixture f;
        const QString servers = t(QStringLiteral("/servers"));
        f.server->on("GET", servers)
            .json(200, Json::array({serverOf("Orvane-Live", "Orvane Markets Ltd"),
                                    serverOf("Orvane-Demo", "Orvane Markets Ltd", true),
                                    serverOf("Northbridge-Pro", "Northbridge Capital"),
                                    serverOf("Kestrel-Trade", "")}));
        f.server->on("POST", t(QStringLiteral("/demo/open")))
            .json(403, Json{{"detail", "Your saved password was not accepted. Sign in again."}});
        Scope& scope = f.start();
        QVERIFY(f.settle());
        // Counts rows inside the given screen, so the two search screens on the stack are never
        // added together.
        const auto rows = [](const QWidget* screen) {
            return buttonsNamed(screen, QStringLiteral("serverRow")).size();
        };
        const auto queries = [&] { return f.server->count("GET", servers); };

        NavHost host(scope, QSize(520, 820));
        auto* first = new ServerSearchScreen(true);
        // removeWidget takes the page off the stack without deleting it, so the old home is
        // deleted by hand. host.home is pointed at the new screen straight away, since the pointer
        // is used again further down.
        host.nav->removeWidget(host.home);
        delete host.home;
        host.home = first;
        host.nav->push(first);
        host.show();
        QTRY_COMPARE(rows(first), 4);
        noHover(host.window);
        settle(50);
        QVERIFY(save(host.window, QStringLiteral("serversearch")));
        QTest::keyClicks(first->searchField(), QStringLiteral("orv"));
        // Opening the screen made the first request, and the typed text is expected to make the
        // second. Waiting for it keeps the picture from being taken before the search has gone
        // out.
        QTRY_COMPARE(queries(), 2);
        settle(100);
        QVERIFY(save(host.window, QStringLiteral("serversearch_typed")));

        openServerSearch(host.home);
        // The cast gives null if the top page is some other screen, and the check below then stops
        // here.
        auto* added = qobject_cast<ServerSearchScreen*>(host.nav->top());
        QVERIFY(added);
        QTRY_COMPARE(rows(added), 4);
        settle(50);
        QVERIFY(save(host.window, QStringLiteral("serversearch_added")));
        // The window is made short so that the content no longer fits and has to scroll.
        host.window.resize(520, 460);
        settle(50);
        QVERIFY(save(host.window, QStringLiteral("serversearch_short")));
        auto* scroll = added->findChild<QScrollArea*>();
        // Fails if everything fits after all; the two short pictures would then show the same
        // thing.
        QVERIFY(scroll && scroll->verticalScrollBar()->maximum() > 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        settle(50);
        QVERIFY(save(host.window, QStringLiteral("serversearch_short_end")));
        // Widened last, so the short pictures are done before the layout changes.
        host.window.resize(1000, 700);
        settle(50);
        QVERIFY(save(host.window, QStringLiteral("serversearch_wide")));
    }

    void narrowTerminal() {
        TerminalShots<Terminal> s;
        // Prices and bars are scripted before sign-in and opening, so the terminal's first
        // requests find them.
        scriptMarkets(s.f);
        QVERIFY(s.signInWith(false, 3));
        // From here on t is the terminal and hides the helper t() that builds paths, so scripts
        // have to be set up above this line.
        Terminal& t = s.openAt(QRect(100, 50, 420, 860), false);
        QTRY_VERIFY(s.f.scope->read(meProvider).hasValue());
        // The badge shows the number of open positions, so 3 means that they have reached the tab
        // bar.
        QTRY_COMPARE(t.tabBar()->badge(), 3);
        settle();
        QVERIFY(save(*s.m_window, QStringLiteral("narrow_tab0")));
        s.setTab(2);
        settle(500);
        QVERIFY(save(*s.m_window, QStringLiteral("narrow_tab2")));
    }

    // The narrow terminal's strip when the figures fail, and the details of the failure.
    void narrowPending() {
        TerminalShots<Terminal> s;
        // The failure is scripted before sign-in, so the terminal never gets figures to show in
        // place of the pending strip. Positions still answer, with an empty list, which leaves the
        // figures as the one failing request.
        s.f.server->on("GET", kMe)
            .json(500, Json{{"detail", "Account figures are not available."}});
        s.f.server->on("GET", kPositions).json(200, Json{{"positions", Json::array()}});
        QVERIFY(s.signInOnly());
        // Set before the window exists, so the terminal opens directly on its third tab.
        s.setTab(2);
        Terminal& t = s.openAt(QRect(100, 50, 420, 860), false);
        QWidget* pending = t.stripPending();
        QTRY_VERIFY(action(pending, QStringLiteral("Details")));
        settle();
        QVERIFY(save(*s.m_window, QStringLiteral("narrow_pending_failed")));
        // The button is looked up again instead of kept from the wait, as the pending strip may
        // have rebuilt its contents in between.
        QTest::mouseClick(action(pending, QStringLiteral("Details")), Qt::LeftButton);
        QVERIFY(sheetSettled(*s.m_window));
        QVERIFY(save(*s.m_window, QStringLiteral("narrow_pending_details")));
    }

    void wideTerminal() {
        TerminalShots<DesktopTerminal> s;
        scriptMarkets(s.f);
        QVERIFY(s.signInWith(false, 3));
        DesktopTerminal& t = s.openAt(QRect(100, 100, 1480, 920), true);
        QTRY_VERIFY(t.strip()->isVisible());
        // The count in the first tab's text shows that the three positions have arrived; the strip
        // being visible does not prove that.
        QTRY_COMPARE(t.paneTabs()->findChildren<QAbstractButton*>().value(0)->text(),
                     QStringLiteral("Positions · 3"));
        settle();
        QVERIFY(save(*s.m_window, QStringLiteral("wide_dark")));
        // The theme changes while the terminal is open, so the light picture shows the same window
        // and data as the dark one.
        useAppTheme(QStringLiteral("light"));
        settle();
        QVERIFY(save(*s.m_window, QStringLiteral("wide_light")));
        // Dark is restored first so that the full screen picture matches wide_dark in everything
        // but the layout. Nothing follows it, so the mode is not switched back.
        useAppTheme(QStringLiteral("dark"));
        t.toggleFull();
        settle();
        QVERIFY(save(*s.m_window, QStringLiteral("wide_fullscreen")));
    }
};

// Creates the QApplication that widgets need and runs the slots named on the command line, or all
// of them. The moc output is included below because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_MAIN(Screens)
#include "screens.moc"
