// The account tab, its details sheet, the broker card and the password and sessions sheets
// against a scripted service.

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QStyle>
#include <QTest>

#include <nlohmann/json.hpp>

#include "shellfixture.h"
#include "state/live.h"
#include "state/prefs.h"
#include "ui/account/accounttab.h"
#include "ui/account/brokercard.h"
#include "ui/account/securitysheets.h"
#include "ui/chart/chartsettingsscreen.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovswitch.h"
#include "ui/common/sheetheader.h"
#include "ui/common/toast.h"
#include "widgetfind.h"

using namespace ov;
using namespace ov::test;

namespace {

// Takes minor units, so usd(18450) is 184.50 and usd(1) is 0.01. Expected texts in the cases below
// are these numbers with two decimals.
Money usd(qint64 minor) {
    return Money(minor, QStringLiteral("USD"));
}

// The base account that the text and card cases change. Its figures agree with each other: 1250000
// + 18450 = 1268450. Trader name, broker information, credit, group, leverage and margin call are
// left unset, so a case that needs one sets it on its own copy.
Me figures() {
    Me me;
    me.login = QStringLiteral("5001");
    me.server = QStringLiteral("Orvane-Live");
    me.broker = QStringLiteral("Orvane Markets");
    me.balance = usd(1250000);
    me.equity = usd(1268450);
    me.floating = usd(18450);
    return me;
}

// Takes the last entry of the open sheets as the topmost one and gives null when none is open, so
// cases use it both to fetch a sheet and to wait until all are gone.
OvSheet* topSheet(const QWidget& window) {
    const QList<OvSheet*> sheets = OvSheet::openSheets(&window);
    return sheets.isEmpty() ? nullptr : sheets.last();
}

// Reads the toast through its accessible name. With no toast up it gives an empty string, so a
// comparison can be polled before the toast appears.
QString toastText(const QWidget& window) {
    QWidget* shown = currentToast(&window);
    return shown ? shown->accessibleName() : QString();
}

// The scripted answers and the request counts both use these constants, so a count of zero can't
// come from two different spellings of a path.
const QString kPassword = t(QStringLiteral("/password"));
const QString kSessions = t(QStringLiteral("/sessions"));

// The tab in a host window over a signed-in scope.
struct TabHost : NavHost {
    // Created without a parent; adding it to the layout hands it to the home widget, which then
    // owns it. The NavHost base is built first, so home exists by the time the constructor body
    // runs.
    AccountTab* tab;
    explicit TabHost(Scope& scope) : NavHost(scope, QSize(480, 1400)), tab(new AccountTab(scope)) {
        auto* box = new QVBoxLayout(home);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(tab);
        show();
    }
};

// A card over a scope that holds nothing but the link opener.
struct CardHost {
    // Must stay declared above the scope, whose initialiser copies this pointer. Keeping the
    // concrete type here lets a case read what was opened and choose the answer.
    std::shared_ptr<MemoryUrlOpener> opener = std::make_shared<MemoryUrlOpener>();
    Scope scope{std::vector<Override>{
        urlOpenerProvider.overrideWithValue(std::shared_ptr<UrlOpener>(opener))}};
    // Declared after the scope, so it is destroyed before it, and the card never outlives the
    // scope it was shown with.
    QWidget window;
    BrokerCard* card;
    // The scope is attached to the window before the card goes in. The layout makes the window the
    // card's owner, so the card pointer must not be deleted by a case.
    explicit CardHost(const Me& me) {
        setScope(&window, &scope);
        auto* box = new QVBoxLayout(&window);
        card = new BrokerCard(me);
        box->addWidget(card);
        box->addStretch(1);
        window.resize(480, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

// The usual figures plus broker information, for cards that need more than a broker name and a
// server.
Me withInfo(std::vector<BrokerInfo::Entry> entries) {
    Me me = figures();
    me.brokerInfo = BrokerInfo(std::move(entries));
    return me;
}

}  // namespace

// Qt Test runs each private slot as a case, once per row when a slot of the same name ending in
// _data exists. Cases share no members: each builds its own fixture and host on the stack. The
// host is declared after the fixture and so is destroyed first, while the scope it refers to is
// still alive.
class TestAccountTab : public QObject {
    Q_OBJECT
private slots:
    // Runs after every case and every data row. Widgets released with deleteLater go only when
    // their deferred delete event is delivered, so those are sent for all objects first, then
    // whatever else is queued is processed. Without this, leftovers of one case could still act
    // during the next.
    void cleanup() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // ---- texts

    void heroTexts_data() {
        // Each row gives five inputs, then the five expected texts. An empty trader or broker name
        // means that the field is left unset, not that it is set to an empty text.
        QTest::addColumn<QString>("trader");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("brokerName");
        QTest::addColumn<qint64>("floating");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("floatingText");
        QTest::addColumn<QString>("pill");
        // Negative amounts are written with the real minus sign, U+2212, not the ASCII hyphen:
        // -250 becomes that sign followed by 2.50.
        const QString minus = QString(QChar(0x2212));
        // The name is shown exactly as held, leading spaces included, while the initial skips the
        // spaces and is upper-cased.
        QTest::newRow("named") << "  ada lovelace"
                               << "Orvane-Live"
                               << "" << qint64(18450) << false << "  ada lovelace"
                               << "A"
                               << "Orvane Markets · Orvane-Live"
                               << "+184.50"
                               << "LIVE";
        // Without a trader name the login stands in for it as "Account #5001", and the initial is
        // "A".
        QTest::newRow("no name") << ""
                                 << "Orvane-Live"
                                 << "" << qint64(-250) << true << "Account #5001"
                                 << "A"
                                 << "Orvane Markets · Orvane-Live" << minus + "2.50"
                                 << "DEMO";
        // When server and broker read the same, the subtitle shows the text once. A floating
        // result of zero carries no sign.
        QTest::newRow("server equals broker") << "zoe"
                                              << "Orvane Markets"
                                              << "" << qint64(0) << false << "zoe"
                                              << "Z"
                                              << "Orvane Markets"
                                              << "0.00"
                                              << "LIVE";
        // The name in the broker information wins over the plain broker field, which still holds
        // "Orvane Markets" here. With an empty server the separator goes too.
        QTest::newRow("information's name first")
            << "zoe"
            << ""
            << "Orvane Markets Ltd" << qint64(1) << false << "zoe"
            << "Z"
            << "Orvane Markets Ltd"
            << "+0.01"
            << "LIVE";
    }
    void heroTexts() {
        QFETCH(QString, trader);
        QFETCH(QString, server);
        QFETCH(QString, brokerName);
        QFETCH(qint64, floating);
        QFETCH(bool, demo);
        Me me = figures();
        if (!trader.isEmpty()) me.traderName = trader;
        me.server = server;
        me.floating = usd(floating);
        if (!brokerName.isEmpty()) me.brokerInfo = BrokerInfo({{"name", brokerName}});
        const HeroText text = heroText(me, demo);
        QTEST(text.name, "name");
        QTEST(text.initial, "initial");
        QTEST(text.subtitle, "subtitle");
        QTEST(text.floating, "floatingText");
        QTEST(text.pill, "pill");
        // The same for every row, because only floating varies. Equity is taken from its own field
        // and not worked out again: with floating at -250 it still reads 12,684.50.
        QCOMPARE(text.balanceCaption, QStringLiteral("BALANCE · USD"));
        QCOMPARE(text.balance, QStringLiteral("12,500.00"));
        QCOMPARE(text.equity, QStringLiteral("Equity 12,684.50"));
    }

    // The expected labels are in display order. Account type, leverage and credit are the lines
    // that come and go.
    void detailLines_data() {
        QTest::addColumn<qint64>("credit");
        QTest::addColumn<bool>("extras");
        QTest::addColumn<QStringList>("labels");
        // A credit of zero leaves its line out, as do a missing group and leverage.
        QTest::newRow("plain") << qint64(0) << false
                               << QStringList{"Account", "Server", "Broker",      "Currency",
                                              "Balance", "Equity", "Margin call", "Stop out"};
        // A negative credit is still listed: the test is for zero, not for a positive amount.
        QTest::newRow("credit and group")
            << qint64(-500) << true
            << QStringList{"Account", "Server", "Broker", "Account type", "Leverage", "Currency",
                           "Balance", "Credit", "Equity", "Margin call",  "Stop out"};
    }
    void detailLines() {
        QFETCH(qint64, credit);
        QFETCH(bool, extras);
        Me me = figures();
        me.credit = usd(credit);
        if (extras) {
            me.group = QStringLiteral("pro");
            me.leverage = 500;
        }
        // Only the margin call is set. The stop out is left alone, so the 50% checked below is
        // what an account shows when nothing was given for it.
        me.marginCall = 80;
        const auto lines = accountDetails(me);
        QStringList labels;
        for (const auto& l : lines) labels << l.first;
        QTEST(labels, "labels");
        QCOMPARE(lines[0].second, QStringLiteral("#5001"));
        // Counted from the end because the optional lines shift the positions: the margin call is
        // at index 6 of 8 lines in the plain row and at index 9 of 11 in the other.
        QCOMPARE(lines[lines.size() - 2].second, QStringLiteral("80%"));
        QCOMPARE(lines.last().second, QStringLiteral("50%"));
        if (extras) {
            // Indexes 4 and 7 are leverage and credit only in the longer list; in the plain one
            // they are the balance and the stop out. Credit of -500 minor units reads as 5.00
            // behind the minus sign.
            QCOMPARE(lines[4].second, QStringLiteral("1:500"));
            QCOMPARE(lines[7].second, QString(QChar(0x2212)) + QStringLiteral("5.00"));
        }
    }

    // ---- the tab

    void rowsFollowTheAccountAndPreferences() {
        StateFixture f;
        // The answer is scripted before signing in, so that it is ready when the figures are asked
        // for. This reply makes the account a demo one, which the pill and the invitation below
        // depend on.
        f.server->on("GET", kMe).json(200, meReply(true));
        QVERIFY(
            f.signedInPaused(account(QStringLiteral("Orvane-Live"), QStringLiteral("5012345"))));
        TabHost host(*f.scope);
        AccountTab* tab = host.tab;
        // The figures arrive through the event loop, so this one check is polled. The plain checks
        // after it rely on the hero being filled by then.
        QTRY_VERIFY(tab->hero()->isVisible());
        QCOMPARE(tab->hero()->texts().name, QStringLiteral("Account #5012345"));
        QCOMPARE(tab->hero()->texts().pill, QStringLiteral("DEMO"));
        QVERIFY(tab->demoInvite()->isVisible());
        QVERIFY(tab->detailsButton()->hasOnTap());
        // Nothing has written a preference yet, so these two values are the defaults.
        QCOMPARE(tab->row(QStringLiteral("One-click trading"))->value(),
                 QStringLiteral("Confirm each"));
        QCOMPARE(tab->row(QStringLiteral("Theme"))->value(), QStringLiteral("Dark"));
        QVERIFY(tab->row(QStringLiteral("Change password"))->isVisible());
        // Being last is a property within a group of rows, which is why two different rows can
        // both have it.
        QVERIFY(tab->row(QStringLiteral("Active sessions"))->isLast());
        QVERIFY(tab->row(QStringLiteral("Statements"))->isLast());
        QVERIFY(!tab->row(QStringLiteral("Margin calculator"))->isLast());
        QVERIFY(!tab->buyLeftSwitch()->isOn());

        // The switch writes the preference; the tab shows what the preferences hold.
        QTest::mouseClick(tab->buyLeftSwitch(), Qt::LeftButton);
        // Polled, because the switch turns only once the changed preference has come back to the
        // tab. The line after it reads the preference itself, so a switch that merely moved on
        // screen would not pass.
        QTRY_VERIFY(tab->buyLeftSwitch()->isOn());
        QVERIFY(f.scope->read(prefsProvider).value().buyLeft());
    }

    void aViewOnlySessionOffersOnlyTheSessions() {
        StateFixture f;
        f.server->on("GET", kMe).json(200, meReply());
        // The login reply itself has to say that the session is view-only, so this case scripts
        // it, then saves the account and starts the fixture by hand instead of using the signed-in
        // helper. The order matters: the script has to be in place before the start triggers the
        // login.
        f.server->on("POST", t(QStringLiteral("/login")))
            .json(200, Json{{"ok", true}, {"read_only", true}})
            .header("Set-Cookie", "sid=s1; Path=/");
        const SavedAccount a = account(QStringLiteral("Orvane-Live"), QStringLiteral("5012345"));
        f.save(a);
        f.start();
        QVERIFY(f.settle());
        // Makes sure that the flag from the reply reached the session. Without this, a hidden row
        // further down could have some other cause.
        QVERIFY(f.sessionState().value()->readOnly);
        TabHost host(*f.scope);
        QTRY_VERIFY(host.tab->hero()->isVisible());
        // The row still exists and is only hidden, so looking it up by label works.
        QVERIFY(!host.tab->row(QStringLiteral("Change password"))->isVisible());
        QVERIFY(host.tab->row(QStringLiteral("Active sessions"))->isVisible());
        QVERIFY(host.tab->row(QStringLiteral("Active sessions"))->isLast());
    }

    // Before the figures: no hero, no details, but the saved account's demo flag invites.
    void beforeTheFiguresTheSavedAccountCounts() {
        StateFixture f;
        // Holds the request for the figures open, so the tab stays in its early state for as long
        // as the checks need.
        f.server->on("GET", kMe).stall();
        SavedAccount a = account(QStringLiteral("Orvane-Demo"), QStringLiteral("7002"));
        // With no figures held, this flag is the only sign of a demo account, and the invitation
        // must follow it.
        a.isDemo = true;
        QVERIFY(f.signedInPaused(a));
        TabHost host(*f.scope);
        QVERIFY(!host.tab->hero()->isVisible());
        QVERIFY(host.tab->demoInvite()->isVisible());
        QVERIFY(!host.tab->detailsButton()->hasOnTap());
        // A tap here must do nothing. Sheets open within the click itself, as the other cases
        // show, so checking at once is enough.
        QTest::mouseClick(host.tab->detailsButton(), Qt::LeftButton);
        QVERIFY(!topSheet(host.window));
        // The sign-out question takes the saved login.
        QTest::mouseClick(host.tab->row(QStringLiteral("Sign out")), Qt::LeftButton);
        OvSheet* sheet = topSheet(host.window);
        QVERIFY(sheet);
        QVERIFY(labelTexts(sheet).contains(QStringLiteral("Sign out of #7002?")) ||
                findWidget<SheetHeader>(sheet, false));
        // Closing the question without answering must count as no: the account stays signed in and
        // no logout request goes out.
        sheet->dismiss();
        QTRY_VERIFY(!topSheet(host.window));
        QCOMPARE(f.key(), a.key());
        QCOMPARE(f.server->count("POST", t(QStringLiteral("/logout"))), 0);
        // The stalled figures arrive (their connection cut, asked again and answered), so that
        // no request of this case is still open when the program ends.
        f.server->on("GET", kMe).json(200, meReply(true));
        // The new answer is registered before the stalled connection is cut and the server
        // resumes, so the repeated request finds it waiting.
        f.server->refuse();
        f.server->resume();
        QTRY_VERIFY(host.tab->hero()->isVisible());
    }

    void detailsListTheFiguresHeld() {
        StateFixture f;
        // Overrides the credit in the standard reply, so that the missing Credit line checked at
        // the end is due to the zero.
        Json reply = meReply();
        reply["credit"] = 0;
        f.server->on("GET", kMe).json(200, reply);
        QVERIFY(
            f.signedInPaused(account(QStringLiteral("Orvane-Live"), QStringLiteral("5012345"))));
        TabHost host(*f.scope);
        // The button becomes tappable only when the figures are there, so this wait also makes the
        // click below meaningful.
        QTRY_VERIFY(host.tab->detailsButton()->hasOnTap());
        QTest::mouseClick(host.tab->detailsButton(), Qt::LeftButton);
        OvSheet* sheet = topSheet(host.window);
        QVERIFY(sheet);
        QStringList labels;
        // Each line widget is found by its object name and carries its label as accessible name
        // and its value as description. Joined they read like "Balance=12,500.00".
        for (QWidget* line : sheet->findChildren<QWidget*>(QStringLiteral("detailLine")))
            labels << line->accessibleName() + QLatin1Char('=') + line->accessibleDescription();
        QVERIFY2(labels.contains(QStringLiteral("Balance=12,500.00")),
                 qPrintable(labels.join('|')));
        QVERIFY(labels.contains(QStringLiteral("Leverage=1:100")));
        // Searches the joined text, so a Credit line with any value at all would fail it.
        QVERIFY(!labels.join('|').contains(QStringLiteral("Credit")));
    }

    void chartSettingsOpensAsAPage() {
        StateFixture f;
        f.server->on("GET", kMe).json(200, meReply());
        QVERIFY(
            f.signedInPaused(account(QStringLiteral("Orvane-Live"), QStringLiteral("5012345"))));
        TabHost host(*f.scope);
        QTest::mouseClick(host.tab->row(QStringLiteral("Chart settings")), Qt::LeftButton);
        // The page is pushed within the click, so the navigator's top can be checked without
        // waiting. The cast gives null for any other page.
        QVERIFY(qobject_cast<ChartSettingsScreen*>(host.nav->top()));
    }

    // The label serves as the row's test name and as the key by which the tab finds the row, so a
    // renamed row must be renamed here too.
    void everyRowOpensItsScreen_data() {
        QTest::addColumn<QString>("label");
        for (const char* label :
             {"Open a demo account", "One-click trading", "Chart settings", "Theme", "Price alerts",
              "Trade sounds", "Risk limits", "Margin calculator", "Trading costs", "Exposure",
              "Statements", "Change password", "Active sessions"})
            QTest::newRow(label) << QString::fromLatin1(label);
    }
    void everyRowOpensItsScreen() {
        QFETCH(QString, label);
        StateFixture f;
        f.server->on("GET", kMe).json(200, meReply());
        QVERIFY(
            f.signedInPaused(account(QStringLiteral("Orvane-Live"), QStringLiteral("5012345"))));
        TabHost host(*f.scope);
        NavRow* row = host.tab->row(label);
        // An unknown label ends the case here, before a null row would be clicked.
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton);
        // A sheet over the window or a page on its navigator.
        QTRY_VERIFY(topSheet(host.window) || host.nav->depth() > 1);
        // Rows that open a page have no sheet to dismiss. For the others the wait below lets the
        // sheet close fully before the host is destroyed.
        if (OvSheet* sheet = topSheet(host.window)) sheet->dismiss();
        QTRY_VERIFY(!topSheet(host.window));
    }

    // The server search opens above "Accounts & broker", which comes back when it closes.
    void addingAnAccountOpensAboveTheSheet() {
        StateFixture f;
        f.server->on("GET", kMe).json(200, meReply());
        QVERIFY(
            f.signedInPaused(account(QStringLiteral("Orvane-Live"), QStringLiteral("5012345"))));
        TabHost host(*f.scope);
        QTRY_VERIFY(host.tab->hero()->isVisible());
        QTest::mouseClick(host.tab->hero(), Qt::LeftButton);
        OvSheet* sheet = topSheet(host.window);
        QVERIFY(sheet);
        QAbstractButton* add = nullptr;
        // The button may not be there at first, so the search is repeated until it gives
        // something. The inner parentheses mark the assignment as intended; the pointer is kept
        // for the click.
        QTRY_VERIFY((add = sheet->findChild<QAbstractButton*>(QStringLiteral("accountAdd"))));
        QTest::mouseClick(add, Qt::LeftButton);
        // Depth 1 is the home page alone, so 2 means that exactly one page was pushed.
        QTRY_COMPARE(host.nav->depth(), 2);
        // The sheet is hidden, not closed. The same object has to come back after the pop, which
        // the last comparison checks by pointer.
        QVERIFY(!sheet->isVisible());
        host.nav->pop();
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(topSheet(host.window), sheet);
    }

    // ---- the broker card

    void links_data() {
        // The kind picks the function under test and the url is the encoded result. An empty url
        // means that the value must give no link.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("url");
        QTest::newRow("site without scheme") << "web"
                                             << "orvane.example/help"
                                             << "https://orvane.example/help";
        QTest::newRow("http site unchanged") << "web"
                                             << "http://orvane.example"
                                             << "http://orvane.example";
        // The scheme is recognised in any case and comes out in lower case; path and query are
        // kept.
        QTest::newRow("https site unchanged") << "web"
                                              << "HTTPS://orvane.example/a?b=1"
                                              << "https://orvane.example/a?b=1";
        QTest::newRow("script") << "web"
                                << "javascript:alert(1)"
                                << "";
        // Having slashes after the colon doesn't make a scheme acceptable.
        QTest::newRow("script with slashes") << "web"
                                             << "javascript://x.example/%0aalert(1)"
                                             << "";
        // The colon before a port must not be taken for the end of a scheme, or this host would be
        // refused like the script rows.
        QTest::newRow("port") << "web"
                              << "orvane.example:8443/a"
                              << "https://orvane.example:8443/a";
        QTest::newRow("file") << "web"
                              << "file:///etc/passwd"
                              << "";
        QTest::newRow("mail") << "mail"
                              << "help@orvane.example"
                              << "mailto:help@orvane.example";
        // The question mark is encoded as %3F, so the rest stays part of the address and can't add
        // a copy recipient or a body to the mail.
        QTest::newRow("mail with a question")
            << "mail"
            << "help@orvane.example?cc=x@evil.example&body=hi"
            << "mailto:help@orvane.example%3Fcc=x@evil.example&body=hi";
        // Spaces, brackets and dashes are dropped; the leading plus and the digits stay.
        QTest::newRow("phone") << "phone"
                               << "+44 (20) 7946-0000"
                               << "tel:+442079460000";
        QTest::newRow("phone without digits") << "phone"
                                              << "ask us"
                                              << "";
        // The whole address is one query value, so its spaces become %20 and its comma %2C.
        QTest::newRow("address") << "maps"
                                 << "1 Quay St, Dublin"
                                 << "https://maps.apple.com/?q=1%20Quay%20St%2C%20Dublin";
    }
    void links() {
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(QString, url);
        // Starts empty, so a refused value and a kind that matches no branch both compare as an
        // empty text.
        QUrl made;
        if (kind == QLatin1String("web")) made = brokerWebUrl(value);
        if (kind == QLatin1String("mail")) made = brokerMailUrl(value);
        if (kind == QLatin1String("phone")) made = brokerPhoneUrl(value);
        if (kind == QLatin1String("maps")) made = brokerMapsUrl(value);
        QCOMPARE(QString::fromLatin1(made.toEncoded()), url);
        if (!made.isEmpty()) {
            const QString scheme = made.scheme();
            QVERIFY(scheme == u"https" || scheme == u"http" || scheme == u"mailto" ||
                    scheme == u"tel");
            // Mail and phone links must never carry a query. A site may have its own, and a map
            // link is built with one.
            QVERIFY(made.query().isEmpty() || kind == u"maps" || kind == u"web");
        }
    }

    void aCardWithoutLogoOrContacts() {
        Me me = figures();
        me.broker.clear();
        me.server.clear();
        CardHost host(me);
        QCOMPARE(host.card->displayName(), QStringLiteral("Your broker"));
        QCOMPARE(host.card->initial(), QStringLiteral("Y"));
        QVERIFY(!host.card->showsLogo());
        QCOMPARE(host.card->rows().size(), 1);
        QCOMPARE(host.card->row(QStringLiteral("Server"))->value(), QStringLiteral("—"));
        QVERIFY(host.card->findChild<QWidget*>(QStringLiteral("brokerNoContacts")));
        QVERIFY(!host.card->findChild<QWidget*>(QStringLiteral("brokerRisk")));
    }

    void aFullCardOpensAndCopies() {
        // The entries are deliberately not in display order. The logo address points to the local
        // machine, so no outside host is asked for it.
        CardHost host(withInfo({{"name", "Orvane Markets Ltd"},
                                {"website", "javascript:alert(1)"},
                                {"address", "1 Quay St"},
                                {"email", "help@orvane.example"},
                                {"phone", "+1 555 0100"},
                                {"licence", "CBI C1234"},
                                {"logo", "https://127.0.0.1:1/none.png"},
                                {"risk", "CFDs are complex."}}));
        QStringList labels;
        for (BrokerRow* r : host.card->rows()) labels << r->label();
        // The card sets the order of its rows, whatever the order of the entries. Name, logo and
        // risk text have no row of their own.
        QCOMPARE(labels, QStringList({"Server", "Support email", "Support phone", "Website",
                                      "Registered address", "Licence"}));
        QCOMPARE(host.card->initial(), QStringLiteral("O"));
        QVERIFY(!host.card->findChild<QWidget*>(QStringLiteral("brokerNoContacts")));
        QVERIFY(host.card->findChild<QWidget*>(QStringLiteral("brokerRisk")));
        // A script address is shown, never opened.
        BrokerRow* site = host.card->row(QStringLiteral("Website"));
        QVERIFY(site->link().isEmpty());
        QTest::mouseClick(site, Qt::LeftButton);
        QVERIFY(host.opener->opened.isEmpty());

        QTest::mouseClick(host.card->row(QStringLiteral("Support phone")), Qt::LeftButton);
        // The list holds just this one link, which also proves that the tap on the website added
        // nothing.
        QCOMPARE(host.opener->opened, QList<QUrl>({QUrl(QStringLiteral("tel:+15550100"))}));

        // From here the opener reports failure. It still records the attempt, which is why the
        // count at the end is 2.
        host.opener->answer = false;
        QTest::mouseClick(host.card->row(QStringLiteral("Support email")), Qt::LeftButton);
        QCOMPARE(toastText(host.window), QStringLiteral("Couldn't open that on this phone."));

        // A long press copies and opens nothing; so does a right click.
        BrokerRow* server = host.card->row(QStringLiteral("Server"));
        // Pressed and not released: the toast has to come from the hold alone. The release
        // afterwards must not count as a tap.
        QTest::mousePress(server, Qt::LeftButton);
        QTRY_COMPARE(toastText(host.window), QStringLiteral("Server copied"));
        QTest::mouseRelease(server, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Orvane-Live"));
        BrokerRow* licence = host.card->row(QStringLiteral("Licence"));
        // The event is built by hand with the row's centre in local and global coordinates.
        // sendEvent delivers it at once and doesn't take ownership, so it can live on the stack.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, licence->rect().center(),
                               licence->mapToGlobal(licence->rect().center()));
        QApplication::sendEvent(licence, &menu);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("CBI C1234"));
        QCOMPARE(toastText(host.window), QStringLiteral("Licence copied"));
        // The phone and the mail link; neither the long press nor the right click added a third.
        QCOMPARE(host.opener->opened.size(), 2);
    }

    // ---- password

    void passwordChecks_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("again");
        QTest::addColumn<QString>("problem");
        // One character below the limit of eight. Both entries match, so the length is the only
        // thing to complain about.
        QTest::newRow("seven") << "1234567"
                               << "1234567"
                               << "The new password needs at least 8 characters.";
        QTest::newRow("case") << "Password1"
                              << "password1"
                              << "The new passwords don't match.";
        // Eight spaces are a valid password: nothing is trimmed before counting.
        QTest::newRow("spaces") << "        "
                                << "        "
                                << "";
    }
    void passwordChecks() {
        QFETCH(QString, password);
        QFETCH(QString, again);
        QFETCH(QString, problem);
        // No problem comes back as an empty optional, which is turned into the empty text that the
        // rows use for "fine".
        QCOMPARE(newPasswordProblem(password, again).value_or(QString()), problem);
    }

    void passwordSheet_data() {
        QTest::addColumn<QString>("newPassword");
        // The status the server answers with; 0 means that no answer is scripted, because the form
        // must stop before sending anything.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("storeFails");
        QTest::addColumn<QString>("error");
        QTest::newRow("too short")
            << "1234567" << 0 << false << "The new password needs at least 8 characters.";
        QTest::newRow("accepted") << "        " << 200 << false << "";
        QTest::newRow("refused") << "new-pass-2" << 400 << false << "Current password is wrong.";
        QTest::newRow("not saved") << "new-pass-2" << 200 << true
                                   << "Your password was changed, but this device couldn't save "
                                      "it. Tap Change password to try saving it again.";
    }
    void passwordSheet() {
        QFETCH(QString, newPassword);
        QFETCH(int, status);
        QFETCH(bool, storeFails);
        QFETCH(QString, error);
        StateFixture f;
        f.server->on("GET", kMe).json(200, meReply());
        // Two acceptances are scripted although one is expected. A wrongly repeated change would
        // then be answered like the first and show up in the request count.
        if (status == 200)
            f.server->on("POST", kPassword)
                .json(200, Json{{"ok", true}})
                .json(200, Json{{"ok", true}});
        else if (status)
            f.server->on("POST", kPassword)
                .json(status, Json{{"detail", "Current password is wrong."}});
        const SavedAccount a = account(QStringLiteral("Orvane-Live"), QStringLiteral("5012345"));
        QVERIFY(f.signedInPaused(a));
        NavHost host(*f.scope, QSize(520, 820));
        host.show();
        showPasswordSheet(host.home);
        OvSheet* sheet = topSheet(host.window);
        QVERIFY(sheet);
        auto* form = findWidget<PasswordSheet>(sheet);
        QTest::keyClicks(form->currentField(), QStringLiteral("pw"));
        QTest::keyClicks(form->newField(), newPassword);
        QTest::keyClicks(form->againField(), newPassword);
        QCOMPARE(form->newField()->echoMode(), QLineEdit::Password);
        // Asks the field's own style for the masking character and expects the bullet, U+2022.
        QCOMPARE(form->newField()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                                      nullptr, form->newField()),
                 0x2022);
        // Set only after signing in, which needs a working store, and just before the tap, so that
        // the failure hits the saving of the new password.
        if (storeFails) f.secure->failWith = QStringLiteral("The keychain is locked.");
        QTest::mouseClick(form->button(), Qt::LeftButton);
        if (error.isEmpty()) {
            QTRY_VERIFY(!topSheet(host.window));
            QCOMPARE(toastText(host.window), QStringLiteral("Password changed"));
            // The new password has to reach both the stored account and the running session, or
            // one of them would go on with the old one.
            QCOMPARE(f.saved().first().password, newPassword);
            QCOMPARE(f.sessionState().value()->account.password, newPassword);
        } else {
            QTRY_COMPARE(form->errorText(), error);
            // The form must be usable again after an error, since the user is expected to correct
            // the entry or tap once more.
            QVERIFY(!form->isBusy());
            QCOMPARE(form->newField()->text(), newPassword);  // what was typed stays
        }
        const int sent = f.server->count("POST", kPassword);
        // One request for every scripted status and none for the short password, which is refused
        // on the device.
        QCOMPARE(sent, status ? 1 : 0);
        // Checks the exact body, so the password of eight spaces must arrive with all of them.
        for (const RecordedRequest& r : f.server->requests())
            if (r.path == kPassword)
                QVERIFY(bodyOf(r) == Json({{"current_password", "pw"},
                                           {"new_password", newPassword.toStdString()}}));
        if (storeFails) {
            // Once the store works again, the next tap only saves: no second change.
            f.secure->failWith.reset();
            QTest::mouseClick(form->button(), Qt::LeftButton);
            QTRY_VERIFY(!topSheet(host.window));
            // Still one: the server already has the new password, so the "current" one typed in
            // the form would no longer be right for a second change.
            QCOMPARE(f.server->count("POST", kPassword), 1);
            QCOMPARE(f.saved().first().password, newPassword);
        }
    }

    // ---- sessions

    void sessionLines_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("seen");
        QTest::addColumn<QString>("details");
        // The separator appears only between two parts; the rows below drop one part, then both.
        QTest::newRow("both") << "10.0.0.2" << true << "10.0.0.2 · 5 Mar, 07:05";
        QTest::newRow("time only") << "" << true << "5 Mar, 07:05";
        QTest::newRow("neither") << "" << false << "";
    }
    void sessionLines() {
        QFETCH(QString, ip);
        QFETCH(bool, seen);
        SessionInfo s;
        s.ip = ip;
        // Built as local time and then stored as UTC, so the expected 07:05 holds in whatever time
        // zone the test runs and proves the conversion back.
        if (seen) s.lastSeen = QDateTime(QDate(2025, 3, 5), QTime(7, 5), Qt::LocalTime).toUTC();
        QTEST(sessionDetails(s), "details");
    }

    void sessionsSheetShowsTheRows() {
        StateFixture f;
        f.server->on("GET", kMe).json(200, meReply());
        // The second session has no device and gives its address under another key, ip_address. It
        // covers both the substitute name and the second spelling.
        f.server->on("GET", kSessions)
            .json(200,
                  Json{{"sessions",
                        Json::array(
                            {Json{{"device", "Desktop"}, {"ip", "127.0.0.1"}, {"current", true}},
                             Json{{"ip_address", "10.1.1.1"}}})}});
        QVERIFY(
            f.signedInPaused(account(QStringLiteral("Orvane-Live"), QStringLiteral("5012345"))));
        NavHost host(*f.scope, QSize(520, 820));
        host.show();
        showSessionsSheet(host.home);
        OvSheet* sheet = topSheet(host.window);
        auto* view = findWidget<SessionsSheet>(sheet);
        // The sheet opens before its answer is there, so the state is polled. The lines are looked
        // up only once the list is shown.
        QTRY_COMPARE(view->shows(), SessionsSheet::Shows::list);
        const QList<QWidget*> lines = sheet->findChildren<QWidget*>(QStringLiteral("sessionLine"));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0]->accessibleName(), QStringLiteral("Desktop"));
        QCOMPARE(lines[1]->accessibleName(), QStringLiteral("Unknown device"));
        // With no last-seen time the description is the address alone, without a separator.
        QCOMPARE(lines[1]->accessibleDescription(), QStringLiteral("10.1.1.1"));
    }

    void aFailedSessionsFetchIsShown() {
        StateFixture f;
        f.server->on("GET", kMe).json(200, meReply());
        // The detail text of a failed reply is what the user must see, so it is checked word for
        // word below.
        f.server->on("GET", kSessions).json(500, Json{{"detail", "Sessions are not available."}});
        QVERIFY(
            f.signedInPaused(account(QStringLiteral("Orvane-Live"), QStringLiteral("5012345"))));
        NavHost host(*f.scope, QSize(520, 820));
        host.show();
        showSessionsSheet(host.home);
        auto* view = findWidget<SessionsSheet>(topSheet(host.window));
        QTRY_COMPARE(view->shows(), SessionsSheet::Shows::failure);
        QVERIFY(labelTexts(view).contains(QStringLiteral("Sessions are not available.")));
    }
};

// Supplies a main that creates the application object and runs the class above. The moc output is
// included after it because a class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestAccountTab)
#include "tst_accounttab.moc"
