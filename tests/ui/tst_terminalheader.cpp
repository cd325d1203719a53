/*
 * Checks the header, the demo band and the tab bar on two levels: the plain functions that turn a
 * session, account figures, a feed age or a count into texts and colours, and the widgets that
 * show them. Data tables feed rows to the tests through QFETCH, while the widget tests read
 * accessors, catch signals with QSignalSpy and look at rendered pixels. One StateFixture serves
 * the header tests and is reset before each test and data row; it supplies the scope, clock,
 * preferences and server. Answers from the server and animations finish later, so those checks
 * wait with the QTRY macros.
 */
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "data/logoloader.h"
#include "platform/haptics.h"
#include "pngbytes.h"
#include "state/alertbadge.h"
#include "statefixture.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovtappable.h"
#include "ui/shell/demoband.h"
#include "ui/shell/ovtabbar.h"
#include "ui/shell/terminalheader.h"
#include "widgetpixels.h"
#include "widgettheme.h"

// QTest columns hold their values in a QVariant, so the optional must be a known metatype before
// feed_data() can add a column of it.
Q_DECLARE_METATYPE(std::optional<qint64>)

using namespace ov;
using namespace ov::test;

namespace {

// The same path registers the reply and counts the requests, so both uses must stay on this one
// constant.
const QString kAlerts = t(QStringLiteral("/alerts"));

// Without a time the "fired_at" key is left out altogether, not set to null; that is how a row
// says the alert has not fired.
Json alert(const char* id, std::optional<qint64> firedMs) {
    Json a{{"id", id}, {"symbol", "EURUSD"}, {"price", 1.1}};
    if (firedMs) a["fired_at"] = *firedMs;
    return a;
}

// Leaves isDemo to the caller, as demoAndViewOnly() sets it from the row.
Me figures() {
    Me me;
    me.login = QStringLiteral("5001");
    me.server = QStringLiteral("Meridian-Live");
    me.broker = QStringLiteral("meridian markets");
    return me;
}

// The server code is fixed at "S" because the tests here vary just the shown fields and the two
// flags.
Session sessionOf(const QString& login, const QString& serverName, const QString& broker, bool demo,
                  bool readOnly) {
    Session s;
    s.account.serverCode = QStringLiteral("S");
    s.account.serverName = serverName;
    s.account.login = login;
    s.account.broker = broker;
    s.account.isDemo = demo;
    s.readOnly = readOnly;
    return s;
}

// What the header is given: a session of saved account #77 on "Saved server" (broker
// "quartz") and figures with this login, server, broker and logo; empty fields are absent.
struct FillGiven {
    // The defaults let a row name just the fields it cares about. Designated initializers must
    // follow the declaration order, so moving a field here means reordering the rows too.
    bool session = false;
    bool figures = false;
    QString login{};
    QString server{};
    QString broker{};
    QString logo{};
};
// What it shows; logoUrl empty for none.
struct FillShown {
    QString login{};
    QString server{};
    QString initial{};
    QString logoUrl{};
};

// What the header is given: a session (of a saved demo account, signed in read-only) and
// figures (of a demo account); whatever a row leaves out is absent or false.
struct DemoGiven {
    // session and figures say whether the object exists at all; the flags beside them matter only
    // when their object does. savedDemo without session, for example, changes nothing.
    bool session = false;
    bool savedDemo = false;
    bool readOnly = false;
    bool figures = false;
    bool figuresDemo = false;
};

}  // namespace

// The macro specialises a Qt template and so has to stand at global scope, after the unnamed
// namespace is closed and before the first addColumn() that uses the types.
Q_DECLARE_METATYPE(FillGiven)
Q_DECLARE_METATYPE(FillShown)
Q_DECLARE_METATYPE(DemoGiven)

class TestTerminalHeader : public QObject {
    Q_OBJECT
private:
    // Shared by the test functions; state left by one would reach the next without the reset in
    // init().
    StateFixture f;

    // Gives the sign-in result as a bool, so the caller has to wrap it in QVERIFY to stop on a
    // failed sign-in.
    bool ready() { return f.signedInPaused(account(QStringLiteral("S"), QStringLiteral("1"))); }

private slots:
    // QTest runs this before each test function and also before each data row. The theme is fixed
    // first because the pixel checks compare with colours().
    void init() {
        setTheme(QStringLiteral("dark"));
        f.reset();
    }

    void fillRules_data() {
        QTest::addColumn<FillGiven>("given");
        QTest::addColumn<FillShown>("shown");
        QTest::newRow("figures first")
            << FillGiven{.session = true,
                         .figures = true,
                         .login = "5001",
                         .server = "Meridian-Live",
                         .broker = "meridian markets",
                         .logo = "/files/logo.png"}
            << FillShown{.login = "5001",
                         .server = "Meridian-Live",
                         .initial = "M",
                         .logoUrl = "https://svc.example/api/files/logo.png"};
        // Figures that exist but hold empty strings count as absent field by field, so login,
        // server and the "Q" of "quartz" all come from the session.
        QTest::newRow("empty figures fall back to the saved account")
            << FillGiven{.session = true, .figures = true}
            << FillShown{.login = "77", .server = "Saved server", .initial = "Q"};
        // The fallback is per field: "atlas" from the figures gives the "A" although login and
        // server still come from the saved account.
        QTest::newRow("the figures' broker with the saved login")
            << FillGiven{.session = true, .figures = true, .broker = "atlas"}
            << FillShown{.login = "77", .server = "Saved server", .initial = "A"};
        QTest::newRow("no figures: the saved account")
            << FillGiven{.session = true}
            << FillShown{.login = "77", .server = "Saved server", .initial = "Q"};
        // With no name to take a letter from, the initial is a fixed "O", so the avatar has
        // something to draw.
        QTest::newRow("nothing at all") << FillGiven{} << FillShown{.initial = "O"};
        // An absolute logo address passes through unchanged. Broker and server are both empty
        // here, hence the "O" again.
        QTest::newRow("figures without a session")
            << FillGiven{.figures = true, .login = "9", .logo = "https://cdn.example/l.svg"}
            << FillShown{.login = "9", .initial = "O", .logoUrl = "https://cdn.example/l.svg"};
        // Completes the order for the letter: the figures' broker, the saved broker, the server
        // name, then "O". "zeta-demo" gives "Z".
        QTest::newRow("no broker anywhere: the server's letter")
            << FillGiven{.figures = true, .login = "9", .server = "zeta-demo"}
            << FillShown{.login = "9", .server = "zeta-demo", .initial = "Z"};
    }
    void fillRules() {
        QFETCH(FillGiven, given);
        QFETCH(FillShown, shown);
        // Stays empty unless the row asks for a session, so the header function sees a missing
        // session and not a blank one.
        std::optional<Session> session;
        if (given.session)
            session = sessionOf(QStringLiteral("77"), QStringLiteral("Saved server"),
                                QStringLiteral("quartz"), false, false);
        std::optional<Me> me;
        if (given.figures) {
            Me m;
            m.login = given.login;
            m.server = given.server;
            m.broker = given.broker;
            // An empty logo column leaves the field as Me sets it by default, so the row tests an
            // absent logo and not an empty address.
            if (!given.logo.isEmpty()) m.logoUrl = given.logo;
            me = m;
        }
        // The age of 1200 is the same for every row; it is expected back untouched whatever the
        // session and figures hold.
        const HeaderInfo info =
            headerInfo(session, me, 1200, QUrl(QStringLiteral("https://svc.example/api/t/v1")));
        QCOMPARE(info.login, shown.login);
        QCOMPARE(info.server, shown.server);
        QCOMPARE(info.initial, shown.initial);
        // A missing logo is compared as an empty string, which is how the rows leave it out.
        QCOMPARE(info.logoUrl.value_or(QString()), shown.logoUrl);
        QCOMPARE(info.feedAgeMs, std::optional<qint64>(1200));
    }

    void demoAndViewOnly_data() {
        QTest::addColumn<DemoGiven>("given");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("viewOnly");
        // When figures exist their demo flag decides, in both directions: they can say demo over a
        // live saved account, and the next row has them say live over a demo one.
        QTest::newRow("figures decide demo")
            << DemoGiven{.session = true, .figures = true, .figuresDemo = true} << true << false;
        QTest::newRow("figures say live over a demo saved account")
            << DemoGiven{.session = true, .savedDemo = true, .figures = true} << false << false;
        // Without figures the saved account's flag is used. View-only comes from the session in
        // either case.
        QTest::newRow("saved account without figures")
            << DemoGiven{.session = true, .savedDemo = true, .readOnly = true} << true << true;
        // View-only needs a session to be read from, so figures alone leave it false even for a
        // demo account.
        QTest::newRow("no session: not view only")
            << DemoGiven{.figures = true, .figuresDemo = true} << true << false;
        QTest::newRow("nothing") << DemoGiven{} << false << false;
    }
    void demoAndViewOnly() {
        QFETCH(DemoGiven, given);
        QFETCH(bool, demo);
        QFETCH(bool, viewOnly);
        std::optional<Session> session;
        if (given.session)
            session = sessionOf(QStringLiteral("1"), QStringLiteral("S"), {}, given.savedDemo,
                                given.readOnly);
        std::optional<Me> me;
        if (given.figures) {
            me = figures();
            me->isDemo = given.figuresDemo;
        }
        // No feed age is given, so the result must have none either; an age of 0 would read as a
        // live feed. The empty base address is enough because these rows carry no logo.
        const HeaderInfo info = headerInfo(session, me, std::nullopt, QUrl());
        QCOMPARE(info.demo, demo);
        QCOMPARE(info.viewOnly, viewOnly);
        QVERIFY(!info.feedAgeMs);
    }

    void pill_data() {
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("viewOnly");
        QTest::addColumn<QString>("text");
        // View-only outranks demo, so a read-only demo account shows "VIEW ONLY" and not "DEMO";
        // the demo flag matters only once view-only is false.
        QTest::newRow("read-only demo") << true << true << QStringLiteral("VIEW ONLY");
        QTest::newRow("read-only live") << false << true << QStringLiteral("VIEW ONLY");
        QTest::newRow("demo") << true << false << QStringLiteral("DEMO");
        QTest::newRow("live") << false << false << QStringLiteral("LIVE");
    }
    void pill() {
        QFETCH(bool, demo);
        QFETCH(bool, viewOnly);
        QFETCH(QString, text);
        // The choice is checked twice, first through the plain functions and then through a header
        // given the same flags, so a widget that fails to follow its info is told apart from a
        // wrong rule.
        QCOMPARE(accountPillText(accountPill(demo, viewOnly)), text);
        Scope& scope = f.start();
        TerminalHeader header(scope);
        HeaderInfo info;
        info.demo = demo;
        info.viewOnly = viewOnly;
        header.setInfo(info);
        QCOMPARE(header.pillText(), text);
    }

    void pillColours() {
        const OvColors& c = colours();
        // The live pill is an outline: a fully transparent fill with a faint accent border.
        const PillColours live = accountPillColours(AccountPill::live, c);
        QCOMPARE(live.text, c.accentText);
        QCOMPARE(live.background.alpha(), 0);
        // rgb() leaves the alpha out, so the hue and the strength of the border are compared
        // apart. The strength is 0.45 * 255 = 114.75, rounded to 115.
        QCOMPARE(live.border.rgb(), c.accent.rgb());
        QCOMPARE(live.border.alpha(), qRound(0.45 * 255));
        const PillColours demo = accountPillColours(AccountPill::demo, c);
        QCOMPARE(demo.text, c.onWarning);
        // The demo pill is the reverse of the live one: a solid fill and an invisible border.
        QCOMPARE(demo.background, c.warning);
        QCOMPARE(demo.border.alpha(), 0);
        const PillColours view = accountPillColours(AccountPill::viewOnly, c);
        QCOMPARE(view.text, c.text);
        QCOMPARE(view.background, c.raised);
    }

    void feed_data() {
        QTest::addColumn<std::optional<qint64>>("age");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("state");
        // No age at all means offline, which differs from an age of 0, the freshest live feed.
        QTest::newRow("none") << std::optional<qint64>() << QStringLiteral("Offline")
                              << int(FeedState::offline);
        QTest::newRow("0") << std::optional<qint64>(0) << QStringLiteral("Live")
                           << int(FeedState::live);
        // The limit is inclusive: 5000 ms is still live and 5001 ms is delayed. However old the
        // age gets, it stays delayed and does not turn into offline.
        QTest::newRow("5000") << std::optional<qint64>(5000) << QStringLiteral("Live")
                              << int(FeedState::live);
        QTest::newRow("5001") << std::optional<qint64>(5001) << QStringLiteral("Delayed")
                              << int(FeedState::delayed);
        QTest::newRow("an hour") << std::optional<qint64>(3600000) << QStringLiteral("Delayed")
                                 << int(FeedState::delayed);
    }
    void feed() {
        QFETCH(std::optional<qint64>, age);
        QFETCH(QString, word);
        QFETCH(int, state);
        // The states travel through the table as int, so the result is cast to match the column.
        QCOMPARE(int(feedState(age)), state);
        QCOMPARE(feedWord(feedState(age)), word);
        Scope& scope = f.start();
        TerminalHeader header(scope);
        HeaderInfo info;
        info.feedAgeMs = age;
        header.setInfo(info);
        QCOMPARE(header.feedText(), word);
    }

    void feedColours() {
        const OvColors& c = colours();
        QCOMPARE(feedColour(FeedState::offline, c), c.muted);
        QCOMPARE(feedColour(FeedState::live, c), c.accent);
        QCOMPARE(feedColour(FeedState::delayed, c), c.warning);
    }

    void bellTexts_data() {
        QTest::addColumn<int>("unseen");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("badge");
        // With nothing unseen the badge text is empty, which means no badge, while the tooltip
        // falls back to the bell's plain name.
        QTest::newRow("0") << 0 << QStringLiteral("Price alerts") << QString();
        QTest::newRow("1") << 1 << QStringLiteral("1 alert fired") << QStringLiteral("1");
        QTest::newRow("9") << 9 << QStringLiteral("9 alerts fired") << QStringLiteral("9");
        // The badge stops counting at 9 and reads "9+" from 10 on, but the tooltip keeps the full
        // number: 120 gives "120 alerts fired" and "9+".
        QTest::newRow("10") << 10 << QStringLiteral("10 alerts fired") << QStringLiteral("9+");
        QTest::newRow("120") << 120 << QStringLiteral("120 alerts fired") << QStringLiteral("9+");
    }
    void bellTexts() {
        QFETCH(int, unseen);
        QFETCH(QString, tooltip);
        QFETCH(QString, badge);
        QCOMPARE(bellTooltip(unseen), tooltip);
        QCOMPARE(bellBadge(unseen), badge);
    }

    // The bell follows the unseen count by itself; a press marks the alerts seen, then asks for
    // the alerts.
    void bellWatchesAndMarksSeen() {
        QVERIFY(ready());
        // Taken from the fixture's clock, since the saved seen time is compared with this exact
        // value after the press.
        const qint64 now = f.now.toMSecsSinceEpoch();
        Json rows = Json::array();
        // Ten alerts fired between 1000 and 1009 ms ago, so all of them lie before the moment of
        // the press.
        for (int i = 0; i < 10; ++i)
            rows.push_back(alert(("a" + std::to_string(i)).c_str(), now - 1000 - i));
        // This alert has not fired and must not be counted: eleven rows are sent, ten are
        // expected.
        rows.push_back(alert("open", std::nullopt));
        f.server->on("GET", kAlerts).json(200, Json{{"alerts", rows}});

        TerminalHeader header(*f.scope);
        header.resize(1000, TerminalHeader::kHeight);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        AlertBell* bell = header.bell();
        // The count appears once the list has been fetched, so it has to be waited for; the
        // tooltip, badge and pixels that follow depend on it.
        QTRY_COMPARE(bell->unseen(), 10);
        QCOMPARE(bell->toolTip(), QStringLiteral("10 alerts fired"));
        QCOMPARE(bell->badgeText(), QStringLiteral("9+"));
        QVERIFY(!bell->badgeRect().isEmpty());
        const QImage fired = render(bell);
        QVERIFY(hasSolidPixel(fired, bell->rect(), colours().warning));  // the filled bell
        // The badge rectangle has fractional coordinates; toAlignedRect() widens it to whole
        // pixels so that its edges are searched as well.
        QVERIFY(hasSolidPixel(fired, bell->badgeRect().toAlignedRect(), colours().down));

        QSignalSpy alerts(&header, &TerminalHeader::alertsRequested);
        QTest::mouseClick(bell, Qt::LeftButton);
        QCOMPARE(alerts.count(), 1);
        // The press stores the current time as the seen mark. The newest alert fired at now -
        // 1000, before the mark, so the count falls to 0.
        QCOMPARE(f.prefs->values.value(AlertSeen::kKey), now);
        QTRY_COMPARE(bell->unseen(), 0);
        QCOMPARE(bell->toolTip(), QStringLiteral("Price alerts"));
        QVERIFY(bell->badgeRect().isEmpty());
        const QImage seen = render(bell);
        // Without unseen alerts the bell is no longer filled, so no solid pixel of the warning
        // colour may remain anywhere in it.
        QVERIFY(!hasSolidPixel(seen, bell->rect(), colours().warning));
        QCOMPARE(f.server->count("GET", kAlerts), 1);  // no refetch: the count only moved
    }

    void accountButton() {
        Scope& scope = f.start();
        TerminalHeader header(scope);
        HeaderInfo info;
        info.server = QStringLiteral("Meridian-Live");
        info.login = QStringLiteral("5001");
        header.setInfo(info);
        header.resize(800, TerminalHeader::kHeight);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        // The height is fixed by the header's own constant; the tests resize to it and vary just
        // the width.
        QCOMPARE(header.height(), 60);
        OvTappable* button = header.accountButton();
        QCOMPARE(button->accessibleName(), QStringLiteral("Switch account"));
        QCOMPARE(button->focusPolicy(), Qt::StrongFocus);
        // 44 is the smallest height accepted for the touch target, within the header's 60.
        QVERIFY(button->height() >= 44);
        QSignalSpy spy(&header, &TerminalHeader::switchAccount);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        // The button must answer the keyboard as it does the mouse, so Space has to raise the same
        // signal and bring the total to 2.
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(spy.count(), 2);
        // The server and number are painted in their colours.
        const QImage image = render(button);
        // The halves are searched apart because the order matters: the server's text2 colour
        // belongs in the upper half and the login's text colour in the lower.
        QVERIFY(hasSolidPixel(image, QRect(0, 0, button->width(), button->height() / 2),
                              colours().text2));
        QVERIFY(hasSolidPixel(image,
                              QRect(0, button->height() / 2, button->width(), button->height() / 2),
                              colours().text));
    }

    // A logo that loads fills the square; one that does not leaves the letter, with no error.
    void avatar() {
        Scope& scope = f.start();
        // Only green.png gets a reply. gone.png has none registered, so asking for it stands for a
        // logo that cannot be loaded.
        f.server->on("GET", QStringLiteral("/files/green.png"))
            .reply(200, pngBytes(QSize(32, 32), QColor(0, 200, 0)), "image/png");
        TerminalHeader header(scope);
        header.resize(800, TerminalHeader::kHeight);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        HeaderInfo info;
        info.initial = QStringLiteral("M");
        info.logoUrl = f.server->url(QStringLiteral("/files/gone.png")).toString();
        auto* loader = header.avatar()->findChild<LogoLoader*>();
        QVERIFY(loader);
        // The spy is attached before setInfo() starts the request, so the answer cannot slip past
        // it.
        QSignalSpy answers(loader, &LogoLoader::loaded);
        header.setInfo(info);
        // Waiting for the answer gives the next checks their meaning: showsLogo() is false while a
        // request is still running too.
        QTRY_COMPARE(answers.size(), 1);
        // The second argument of the signal is the picture, and a null image is how a failed load
        // is reported.
        QVERIFY(answers.first().at(1).value<QImage>().isNull());
        QCOMPARE(f.server->count("GET", QStringLiteral("/files/gone.png")), 1);
        QVERIFY(!header.showsLogo());
        QImage image = render(header.avatar());
        // The search covers the middle 16 by 16 pixels, where the letter is drawn.
        QVERIFY(hasSolidPixel(image, QRect(8, 8, 16, 16), colours().accentText));  // the letter

        info.logoUrl = f.server->url(QStringLiteral("/files/green.png")).toString();
        header.setInfo(info);
        QTRY_VERIFY(header.showsLogo());
        image = render(header.avatar());
        // The centre pixel shows that the picture has replaced the letter; the corner pixel below
        // stays transparent because of the rounding.
        QVERIFY(near(image.pixelColor(16, 16), QColor(0, 200, 0)));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);  // cut to the rounded corners

        // Clearing the address brings the letter back at once, so no waiting is needed here.
        info.logoUrl.reset();
        header.setInfo(info);
        QVERIFY(!header.showsLogo());
    }

    void demoBand() {
        DemoBand band;
        // Asks for a height of 40 on purpose; the band keeps its own 30 and takes just the width.
        band.resize(600, 40);
        QCOMPARE(band.height(), 30);
        QCOMPARE(band.accessibleName(), QStringLiteral("Demo account — this money is not real"));
        const QImage image = render(&band);
        // Three pixels from the left edge and halfway down there is background and no text. The
        // text is then looked for in the middle 300 of the 600 pixels.
        QVERIFY(near(image.pixelColor(3, 15), colours().warning));
        QVERIFY(hasSolidPixel(image, QRect(150, 5, 300, 20), colours().onWarning));
    }

    // ---- the tab bar

    void tabPatch() {
        // The 44 by 36 patch is centred in its cell: (62 - 44) / 2 = 9 across and (62 - 36) / 2 =
        // 13 down. Tab 2 starts at 124, so its patch begins at 133.
        QCOMPARE(tabPatchRect(0, 62, 62), QRectF(9, 13, 44, 36));
        QCOMPARE(tabPatchRect(2, 62, 62), QRectF(133, 13, 44, 36));
        // The compact sizes follow the same sum: 4 * 50 + (50 - 44) / 2 = 203 across and (52 - 36)
        // / 2 = 8 down.
        QCOMPARE(tabPatchRect(4, 50, 52), QRectF(203, 8, 44, 36));
        // The icon's pop grows from 0.7 at the start to full size at the end.
        QCOMPARE(tabPopScale(0), 0.7);
        QCOMPARE(tabPopScale(1), 1.0);
    }

    void tabTaps() {
        auto touch = std::make_shared<MemoryHaptics>();
        // The haptics object is set for the whole program, so the recorder has to be taken out
        // again at the end of the test.
        setHaptics(touch);
        OvTabBar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // Five cells of 62 make the 310.
        QCOMPARE(bar.size(), QSize(310, 62));
        QSignalSpy spy(&bar, &OvTabBar::tapped);
        // A tap on the tab already selected gives neither a signal nor a haptic.
        QTest::mouseClick(bar.cell(0), Qt::LeftButton);  // the selected one
        QCOMPARE(spy.count(), 0);
        QVERIFY(touch->given.isEmpty());
        QTest::mouseClick(bar.cell(3), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().at(0).toInt(), 3);
        QCOMPARE(touch->given, QList<Haptic>{Haptic::lightImpact});
        QCOMPARE(bar.index(), 0);  // the caller owns the selection
        // Plays the caller's part. Now that tab 3 is selected, the same tap that counted before is
        // silent.
        bar.setIndex(3);
        QTest::mouseClick(bar.cell(3), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QTest::mouseClick(bar.cell(1), Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
        // The outer parentheses keep the comma in the braces from splitting the macro's arguments.
        QCOMPARE(touch->given, (QList<Haptic>{Haptic::lightImpact, Haptic::lightImpact}));
        setHaptics(nullptr);
    }

    void tabAccessibility() {
        OvTabBar bar;
        bar.setIndex(2);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(bar.cell(i)->accessibleName(), OvTabBar::labels().at(i));
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(bar.cell(i));
            QVERIFY(a);
            QCOMPARE(a->role(), QAccessible::Button);
            // checked is a bit field, so it is cast to bool to give both sides of the comparison
            // the same type.
            QCOMPARE(bool(a->state().checked), i == 2);
        }
        // The order of the labels is the order of the indexes used in the bar; Positions is tab 2,
        // where the badge sits.
        QCOMPARE(OvTabBar::labels(),
                 (QStringList{"Markets", "Chart", "Positions", "History", "Settings"}));
    }

    void tabBadge_data() {
        QTest::addColumn<int>("open");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("one") << 1 << QStringLiteral("1");
        // Unlike the bell, the tab badge shows the full number however large.
        QTest::newRow("120, no cap") << 120 << QStringLiteral("120");
    }
    void tabBadge() {
        QFETCH(int, open);
        QFETCH(QString, text);
        QCOMPARE(tabBadgeText(open), text);
        OvTabBar bar;
        // The bar is not shown in this test, so it gets its size by hand before any geometry is
        // read.
        bar.resize(bar.sizeHint());
        bar.setBadge(open);
        QCOMPARE(bar.badgeRect().isEmpty(), text.isEmpty());
        // With no open positions there is no badge, and the checks on its place and colour do not
        // apply.
        if (text.isEmpty()) return;
        // On the Positions cell, at its icon's top right, on the raised colour.
        const QRectF badge = bar.badgeRect();
        // Tab 2 spans 124 to 186, so 155 is its middle and the badge must centre to the right of
        // it. A wide badge may run on past 186 but has to end before tab 4 at 248.
        QVERIFY(badge.center().x() > 2 * 62 + 31);
        QVERIFY(badge.right() < 4 * 62);
        QVERIFY(badge.width() >= 16 && badge.height() >= 16);
        // Removes any effect set on the bar, so that the image holds the bar's own pixels and
        // nothing added around them.
        bar.setGraphicsEffect(nullptr);
        const QImage image = render(&bar);
        // Three pixels inside the left edge hits the badge's fill beside the digits; 3 is the
        // tolerance for blending.
        QVERIFY(near(image.pixelColor(int(badge.left()) + 3, int(badge.center().y())),
                     colours().raised, 3));
    }

    void tabCompact() {
        OvTabBar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(bar.sizeHint(), QSize(310, 62));
        QCOMPARE(bar.labelOpacity(), 1.0);
        bar.setCompact(true);
        // A visible bar changes size by animation, so the new size and label opacity are compared
        // after it has ended.
        QVERIFY(bar.isAnimating());
        QTRY_VERIFY(!bar.isAnimating());
        // Compact cells are 50 wide, five of them making 250, and the labels fade out completely.
        QCOMPARE(bar.sizeHint(), QSize(250, 52));
        QCOMPARE(bar.labelOpacity(), 0.0);
        bar.setCompact(false);
        QTRY_VERIFY(!bar.isAnimating());
        QCOMPARE(bar.sizeHint(), QSize(310, 62));
        QCOMPARE(bar.labelOpacity(), 1.0);

        // Not shown yet: the mode applies at once.
        OvTabBar hidden;
        hidden.setCompact(true);
        QVERIFY(!hidden.isAnimating());
        QCOMPARE(hidden.sizeHint(), QSize(250, 52));
        QCOMPARE(hidden.labelOpacity(), 0.0);
    }

    // Nothing pops on the first display; a newly selected tab pops once, the others never.
    void tabPop() {
        OvTabBar bar;
        // Selecting before the first display sets the starting tab without an animation, which the
        // checks after show() rely on.
        bar.setIndex(2);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(!bar.isAnimating());
        QCOMPARE(bar.iconScale(2), 1.0);
        QCOMPARE(bar.patchRect(), tabPatchRect(2, 62, 62));
        bar.setIndex(4);
        QVERIFY(bar.isAnimating());
        // Read straight after the selection, while the pop is still under way; the tab being left
        // keeps its full scale.
        QVERIFY(bar.iconScale(4) < 1.0);
        QCOMPARE(bar.iconScale(2), 1.0);
        QTRY_VERIFY(!bar.isAnimating());
        QCOMPARE(bar.iconScale(4), 1.0);
        // The patch travels to the new cell during the animation and must end exactly where
        // tabPatchRect() puts it.
        QCOMPARE(bar.patchRect(), tabPatchRect(4, 62, 62));
        bar.setIndex(4);  // the same again: nothing
        QVERIFY(!bar.isAnimating());
    }

    void tabColours() {
        OvTabBar bar;
        bar.setIndex(1);
        bar.resize(bar.sizeHint());
        bar.setGraphicsEffect(nullptr);
        const QImage image = render(&bar);
        const OvColors& c = colours();
        // The patch behind the selected cell, the translucent surface elsewhere.
        const QRectF patch = bar.patchRect();
        // Three pixels inside the patch, left of the icon. The expected colour is the soft accent
        // laid over the bar's surface at 0.82 opacity, since the patch is translucent too.
        QVERIFY(near(image.pixelColor(int(patch.left()) + 3, int(patch.center().y())),
                     over(c.accentSoft, withAlpha(c.surface, 0.82)), 3));
        // x = 279 is the middle of tab 4 and y = 4 lies above where a patch would start at 13, so
        // just the surface shows there.
        QVERIFY(near(image.pixelColor(int(4.5 * 62), 4), withAlpha(c.surface, 0.82), 3));
        QVERIFY(hasSolidPixel(image, QRect(62, 0, 62, 62), c.accent));
        // The accent may appear in the selected cell, 62 to 124, and not in its neighbour.
        QVERIFY(!hasSolidPixel(image, QRect(0, 0, 62, 62), c.accent));
    }

private:
    // Works on a copy, so the theme's colour keeps its own alpha.
    static QColor withAlpha(const QColor& colour, qreal alpha) {
        QColor c = colour;
        c.setAlphaF(float(alpha));
        return c;
    }
};

// The class with Q_OBJECT lives in this source file, so the moc output has to be included after
// it; otherwise its meta-object is not linked in.
QTEST_MAIN(TestTerminalHeader)
#include "tst_terminalheader.moc"
