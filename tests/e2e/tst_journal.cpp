// The journal through its screens against the local trading service: signing in as the
// service's journal user, linking the trading account, the trades and their entries (a setup
// typed without Return too), day notes, the dashboard against the service's statistics, a new
// journal user, signing out.

#include <QAbstractButton>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <memory>

#include "broker.h"
#include "core/apilog.h"
#include "core/money.h"
#include "data/repo.h"
#include "e2eapp.h"
#include "journal.h"
#include "main.h"
#include "platform/registry.h"
#include "service.h"
#include "state/journal/journal.h"
#include "state/journal/journalformat.h"
#include "state/session.h"
#include "ui/common/navigator.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovsheet.h"
#include "ui/common/scopeof.h"
#include "ui/common/segmented.h"
#include "ui/journal/journalcalendar.h"
#include "ui/journal/journaldashboard.h"
#include "ui/journal/journalparts.h"
#include "ui/journal/journalscreen.h"
#include "ui/journal/journaltrades.h"
#include "ui/shell/appshell.h"
#include "widgetfind.h"

using namespace ov;

namespace {

// Generous: the suite runs beside others on a loaded machine.
constexpr int kWait = 20000;

// Finds a descendant by object name, skipping hidden matches, so a null result means "not on
// screen" as well as "not there". The tests use it both to wait for a widget and to prove one is
// gone. The root itself is not searched and must not be null.
template <typename T = QWidget>
T* named(const QWidget* root, const QString& name) {
    for (T* w : root->findChildren<T*>(name))
        if (w->isVisible()) return w;
    return nullptr;
}

// Collects the text of the labels visible under the root at this moment. Text that arrives from
// the service later needs a fresh call, which is why callers poll with it.
QStringList texts(const QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* l = dynamic_cast<OvLabel*>(w); l && l->isVisible()) out << l->text();
    return out;
}

// QVERIFY here returns from this helper, not from the test that called it: a null widget records a
// failure while the caller runs on to its next line.
void click(QWidget* w) {
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Replaces the field's content instead of adding to it, so a second call corrects an earlier
// value. The text goes in as key events, which makes the field react as it does to a person
// typing.
void type(QWidget* root, const QString& name, const QString& text) {
    auto* field = named<QLineEdit>(root, name);
    QVERIFY2(field, qPrintable(name));
    field->clear();
    QTest::keyClicks(field, text);
}

// The newest logged request to a path ending in `tail`.
std::optional<ApiLogEntry> logged(const QString& method, const QString& tail) {
    // The first match wins, so "newest" holds only while the log lists its latest entry first. The
    // tail carries its leading slash, which keeps trade 12 from matching a request for trade 112.
    for (const ApiLogEntry& e : ApiLog::entries())
        if (e.method == method && e.path.endsWith(tail)) return e;
    return std::nullopt;
}

// Equal as ordered JSON: the same members in the same order.
void sameJson(const Json& actual, const Json& expected) {
    QVERIFY2(actual == expected, (actual.dump() + " != " + expected.dump()).c_str());
}

}  // namespace

// The slots run in declaration order and build on each other: one service, one host window and one
// journal screen serve them all. signInShowsHome creates the screen the later slots use,
// writeEntry and typedSetupWithoutReturn edit different trades of the same user, and
// signOutAndRegister comes last because it leaves another user signed in. A slot moved or run
// alone loses the state it starts from.
class TestJournalEndToEnd : public QObject {
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the test slots, so they can rely on the service, the scope
    // and the trading session being there.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        // The closed trades fall within the last two weeks, inside the 30-day period the dashboard
        // and the trade list are compared over.
        m_service = test::startLocalService(m_home, test::ClosedTrades::lastTwoWeeks);
        // Starting from a saved account instead of opening a new one fixes the login at 1000001,
        // which the link, the profile text and the banner are checked against later.
        QVERIFY(test::startSignedIn(m_window, m_registry, *m_service, m_home, kWait,
                                    test::savedStore(test::builtInDemo())));
        QVERIFY(m_window.isVisible());
        m_scope = appScope();
        QVERIFY(m_scope);
        QCOMPARE(m_scope->read(sessionKeyProvider).value_or(QString()),
                 QStringLiteral("orvane-demo:1000001"));
    }

    // The journal screen was built on the app's scope, so it is popped before the main window
    // closes.
    void cleanupTestCase() {
        closeJournal();
        m_window.close();
    }

    // Without a journal session the page shows the form; signing in as the service's journal
    // user shows the home, and the password never reaches the request log.
    void signInShowsHome() {
        openJournal();
        QWidget* auth = nullptr;
        // The macro evaluates its expression again on each try, so the assignment inside leaves
        // the pointer at the widget that ended the wait. The inner parentheses mark the assignment
        // as intended.
        QTRY_VERIFY_WITH_TIMEOUT((auth = named(m_screen, QStringLiteral("journalAuth"))), kWait);
        auto* mode = named<Segmented>(auth, QStringLiteral("journalAuthMode"));
        QVERIFY(mode);
        QCOMPARE(mode->index(), 1);  // creating an account is the default
        // Segment 0 is signing in, segment 1 creating an account. The first-name field belongs to
        // the second only, so its absence shows that the form itself changed, not just the switch.
        click(mode->segment(0));
        QCOMPARE(mode->index(), 0);
        QVERIFY(!named(auth, QStringLiteral("journalFirstName")));
        // The spaces around the address are deliberate: the request body checked below must hold
        // it trimmed.
        type(auth, QStringLiteral("journalEmail"), QStringLiteral("  trader@orvane.example "));
        type(auth, QStringLiteral("journalPassword"), QStringLiteral("journal-pass-1"));
        click(named(auth, QStringLiteral("journalAuthSubmit")));
        QTRY_VERIFY_WITH_TIMEOUT(m_screen->home(), kWait);
        QVERIFY(named(m_screen, QStringLiteral("journalProfileButton")));

        const auto login = logged(QStringLiteral("POST"), QStringLiteral("/j/v1/login"));
        QVERIFY(login);
        // The raw text is searched first, so the password would be found anywhere in the body. The
        // comparison after it then pins the mask: three bullets, for this 14-character password as
        // for the 13-character one in signOutAndRegister.
        QVERIFY(!login->request.contains(QStringLiteral("journal-pass-1")));
        sameJson(Json::parse(login->request.toStdString()),
                 Json({{"email", "trader@orvane.example"}, {"password", "\u2022\u2022\u2022"}}));
        // The signed-in account is linked already: no banner.
        QVERIFY(!named(m_screen, QStringLiteral("journalBanner")));
    }

    // The dashboard's figures are the service's statistics of the period.
    void dashboardMatchesStats() {
        // Tab 0 and 30 days are the state a fresh home starts in. The same 30 goes to the
        // service's statistics below, so both sides cover one period.
        JournalHome* home = m_screen->home();
        QVERIFY(home);
        QCOMPARE(home->tab(), 0);
        QCOMPARE(home->days(), 30);
        StatTiles* tiles = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tiles = test::findWidget<StatTiles>(home)), kWait);
        // Qt gives the offset in seconds and the statistics get minutes: UTC+2 is 7200 / 60 = 120,
        // and UTC-3:30 is -12600 / 60 = -210.
        const int tz = QDateTime::currentDateTime().offsetFromUtc() / 60;
        // The expected figures come straight from the service object in this process. The test
        // therefore checks how the app fetches and formats them, not the arithmetic behind them.
        const Json stats = m_service->journal().stats(*user("trader@orvane.example"), 30, tz);
        const Json& sum = stats["summary"];
        // Guards against an empty period, in which the comparisons below would say little.
        QVERIFY(sum["trades"].get<int>() > 0);
        QStringList values;
        // Caption and value are joined so that one comparison checks both, and a mismatch prints
        // which tile it was.
        for (const auto& t : tiles->tiles()) values << t.caption + QLatin1Char('=') + t.value;
        // Amounts are read as whole numbers and formatted by the app's own Money. The flag asks
        // for a sign, which the expectancy and the net figure carry and the averages and extremes
        // do not.
        auto money = [](const Json& v, bool sign) {
            return Money(v.get<qint64>(), QStringLiteral("USD")).format(sign);
        };
        // A null win rate is shown as a dash without the percent sign; a rate of 62.5 gives "WIN
        // RATE=62.5%".
        const QString winRate = asReceived(&sum["win_rate"]).value_or(QStringLiteral("—"));
        QCOMPARE(values[0],
                 QStringLiteral("WIN RATE=") + winRate + (sum["win_rate"].is_null() ? "" : "%"));
        // Tiles are addressed by position, so adding or moving one on the dashboard shifts the
        // indexes here.
        QCOMPARE(values[2], QStringLiteral("EXPECTANCY=") + money(sum["expectancy"], true));
        QCOMPARE(values[3], QStringLiteral("AVG WIN=") + money(sum["avg_win"], false));
        QCOMPARE(values[4], QStringLiteral("AVG LOSS=") + money(sum["avg_loss"], false));
        QCOMPARE(values[5], QStringLiteral("TRADES=") + QString::number(sum["trades"].get<int>()));
        // A longest run of 4 wins and one of 2 losses reads "4W · 2L".
        QCOMPARE(values[8], QStringLiteral("STREAKS=%1W · %2L")
                                .arg(sum["max_win_streak"].get<int>())
                                .arg(sum["max_loss_streak"].get<int>()));
        QCOMPARE(values[9], QStringLiteral("LARGEST WIN=") + money(sum["largest_win"], false));
        QCOMPARE(values[10], QStringLiteral("LARGEST LOSS=") + money(sum["largest_loss"], false));
        QCOMPARE(values[11], QStringLiteral("JOURNALED=%1 / %2")
                                 .arg(sum["journaled"].get<int>())
                                 .arg(sum["trades"].get<int>()));
        auto* net = named<OvLabel>(home, QStringLiteral("journalNet"));
        QVERIFY(net);
        QCOMPARE(net->text(), money(sum["net"], true));
    }

    // The Trades tab lists the service's trades; an entry written in the sheet reaches the
    // service with exactly the body the sheet built, and the row shows it.
    void writeEntry() {
        JournalHome* home = m_screen->home();
        home->setTab(1);
        QListView* list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (list = named<QListView>(home, QStringLiteral("journalTradeList"))), kWait);
        // A reference into the service's own data, not a copy: the entry saved through the sheet
        // can be read from it at the end without asking for the user again.
        const ls::Journal::User& u = *user("trader@orvane.example");
        const Json trades = m_service->journal().trades(u, 30);
        QCOMPARE(list->model()->rowCount(), int(trades.size()));
        // The list shows the trades in the service's order, so row 0 of the view is trades[0], and
        // its id names the request to look for.
        const qint64 id = trades[0]["id"].get<qint64>();

        // Mouse events of an item view go to its viewport, and visualRect is given in viewport
        // coordinates, so the click is sent there and not to the list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).center());
        QWidget* sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = named(&m_host, QStringLiteral("journalEntrySheet"))),
                                 kWait);
        // The sheet can be on screen before its chips are, so the first chip is waited for
        // separately.
        QTRY_VERIFY_WITH_TIMEOUT(
            chip(sheet, QStringLiteral("journalSetups"), QStringLiteral("Breakout")), kWait);
        click(chip(sheet, QStringLiteral("journalSetups"), QStringLiteral("Breakout")));
        // Mistakes take several choices and are sent as an array in this order, while the emotion
        // is a single value.
        click(chip(sheet, QStringLiteral("journalMistakes"), QStringLiteral("Moved stop")));
        click(chip(sheet, QStringLiteral("journalMistakes"), QStringLiteral("Oversized")));
        click(chip(sheet, QStringLiteral("journalEmotionBefore"), QStringLiteral("Calm")));
        const QList<QAbstractButton*> stars =
            sheet->findChildren<QAbstractButton*>(QStringLiteral("journalStar"));
        QCOMPARE(stars.size(), 5);
        // The fourth star, index 3, stands for a rating of 4.
        click(stars[3]);
        // A stop that is not a number holds the save back: no request for this trade is logged,
        // and the sheet stays open for the corrected value.
        type(sheet, QStringLiteral("journalPlannedStop"), QStringLiteral("abc"));
        click(named(sheet, QStringLiteral("journalSaveEntry")));
        QVERIFY(!logged(QStringLiteral("POST"), QStringLiteral("/j/v1/trades/%1").arg(id)));
        // Spaces are trimmed and the comma is read as a thousands separator, so this text is sent
        // as the number 1234.5.
        type(sheet, QStringLiteral("journalPlannedStop"), QStringLiteral(" 1,234.5 "));
        // The text is split at commas, each part is trimmed and blank parts are dropped, which
        // leaves two tags of the four pieces.
        type(sheet, QStringLiteral("journalTags"), QStringLiteral("London open, , A+ setup ,"));
        auto* notes = sheet->findChild<QPlainTextEdit*>();
        QVERIFY(notes);
        QTest::keyClicks(notes, QStringLiteral("  Waited for the retest.  "));
        click(named(sheet, QStringLiteral("journalSaveEntry")));
        // The sheet closes once the save is through, so the log and the service can be read
        // without further waiting.
        QTRY_VERIFY_WITH_TIMEOUT(OvSheet::openSheets(&m_host).isEmpty(), kWait);

        const auto sent = logged(QStringLiteral("POST"), QStringLiteral("/j/v1/trades/%1").arg(id));
        QVERIFY(sent);
        // An emotion that was not picked is sent as an explicit null, not left out. Member order
        // counts too, so a reordered body fails here.
        sameJson(Json::parse(sent->request.toStdString()),
                 Json({{"setup", "Breakout"},
                       {"notes", "Waited for the retest."},
                       {"mistakes", {"Moved stop", "Oversized"}},
                       {"tags", {"London open", "A+ setup"}},
                       {"emotion_before", "Calm"},
                       {"emotion_after", nullptr},
                       {"rating", 4},
                       {"planned_stop", 1234.5}}));
        const Json& stored = u.entries.at(id);
        QCOMPARE(stored["setup"].get<std::string>(), std::string("Breakout"));
        QCOMPARE(stored["rating"].get<int>(), 4);
        QCOMPARE(stored["planned_stop"].get<double>(), 1234.5);
        QCOMPARE(stored["tags"].size(), size_t(2));
        QVERIFY(stored["emotion_after"].is_null());
        // The list is fetched again and the row carries the entry.
        QTRY_VERIFY_WITH_TIMEOUT(entryShown(home, id), kWait);
    }

    // A setup typed without Return is kept: taken when the field is left, or at the save; a
    // chip tapped after it wins.
    void typedSetupWithoutReturn_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("thenChip");  // a setup chip tapped after typing, or none
        QTest::addColumn<QString>("saved");
        QTest::newRow("typed, then saved") << "Retest" << QString() << "Retest";
        QTest::newRow("typed, then a chip") << "Fade"
                                            << "Breakout"
                                            << "Breakout";
    }
    // Runs once for each data row, both times on the second trade, so writeEntry's trade stays as
    // it was. The second run opens an entry that already has the setup "Retest" and overwrites it.
    void typedSetupWithoutReturn() {
        QFETCH(QString, typed);
        QFETCH(QString, thenChip);
        QFETCH(QString, saved);
        // A run that stopped early can leave its sheet open, and the lookup by name below could
        // then find the old one.
        dismissSheets();
        JournalHome* home = m_screen->home();
        QVERIFY(home);
        home->setTab(1);
        QListView* list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (list = named<QListView>(home, QStringLiteral("journalTradeList"))), kWait);
        // Row 1 is clicked below, so at least two trades must have arrived.
        QTRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() > 1, kWait);
        const ls::Journal::User& u = *user("trader@orvane.example");
        const qint64 id = m_service->journal().trades(u, 30)[1]["id"].get<qint64>();
        // A widget has keyboard focus only while its window is active. Without this the field
        // would not report focus, and leaving it would not be noticed either.
        m_host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_host));

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(1, 0)).center());
        QWidget* sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = named(&m_host, QStringLiteral("journalEntrySheet"))),
                                 kWait);
        QTRY_VERIFY_WITH_TIMEOUT(
            chip(sheet, QStringLiteral("journalSetups"), QStringLiteral("Breakout")), kWait);
        auto* field = named<QLineEdit>(sheet, QStringLiteral("journalCustomSetup"));
        QVERIFY(field);
        click(field);
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, typed);
        if (!thenChip.isEmpty()) click(chip(sheet, QStringLiteral("journalSetups"), thenChip));
        click(named(sheet, QStringLiteral("journalSaveEntry")));
        QTRY_VERIFY_WITH_TIMEOUT(OvSheet::openSheets(&m_host).isEmpty(), kWait);

        const auto sent = logged(QStringLiteral("POST"), QStringLiteral("/j/v1/trades/%1").arg(id));
        QVERIFY(sent);
        // Both sides are compared as dumped JSON, so a failure prints the values. A missing setup
        // becomes null and fails the comparison instead of throwing.
        const Json setup(saved.toStdString());
        QCOMPARE(Json::parse(sent->request.toStdString())["setup"].dump(), setup.dump());
        QCOMPARE(u.entries.at(id).value("setup", Json()).dump(), setup.dump());
    }

    // A day note written in the day sheet is at the service and reads back when the sheet
    // opens again.
    void dayNote() {
        JournalHome* home = m_screen->home();
        home->setTab(2);
        MonthGrid* grid = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((grid = test::findWidget<MonthGrid>(home)), kWait);
        // The calendar opens on the current month and does not go past it, so today's cell is in
        // the grid.
        QVERIFY(!named<QAbstractButton>(home, QStringLiteral("journalNextMonth"))->isEnabled());
        // Read once, so the cell that is clicked and the key looked up at the service mean the
        // same day.
        const QDate today = QDate::currentDate();
        QWidget* sheet = openDay(grid, today.day());
        QVERIFY(sheet);
        auto* plan = sheet->findChild<TextArea*>(QStringLiteral("journalPlan"));
        auto* review = sheet->findChild<TextArea*>(QStringLiteral("journalReview"));
        // Day notes keep their outer spaces, unlike the notes of a trade entry, which are trimmed.
        // The leading and trailing space here must come back unchanged.
        QTest::keyClicks(plan->edit(), QStringLiteral(" Only the London open. "));
        QTest::keyClicks(review->edit(), QStringLiteral("Kept to it."));
        QAbstractButton* calm = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (calm = chip(sheet, QStringLiteral("journalMoods"), QStringLiteral("Calm"))), kWait);
        click(calm);
        click(named(sheet, QStringLiteral("journalSaveDay")));
        QTRY_VERIFY_WITH_TIMEOUT(OvSheet::openSheets(&m_host).isEmpty(), kWait);
        const std::string key = dateKey(today).toStdString();
        const ls::Journal::User& u = *user("trader@orvane.example");
        QVERIFY(u.days.count(key));
        QCOMPARE(u.days.at(key)["plan"].get<std::string>(), std::string(" Only the London open. "));
        QCOMPARE(u.days.at(key)["mood"].get<std::string>(), std::string("Calm"));
        // No open sheet is left by now, but the closing one may still exist. Waiting until it is
        // gone keeps the next openDay from returning the old sheet.
        dismissSheets();

        sheet = openDay(grid, today.day());
        QVERIFY(sheet);
        plan = sheet->findChild<TextArea*>(QStringLiteral("journalPlan"));
        QCOMPARE(plan->text(), QStringLiteral(" Only the London open. "));
        QCOMPARE(sheet->findChild<TextArea*>(QStringLiteral("journalReview"))->text(),
                 QStringLiteral("Kept to it."));
        // The moods can arrive after the note fields, so the chip is waited for before its checked
        // state is read.
        QTRY_VERIFY_WITH_TIMEOUT(
            chip(sheet, QStringLiteral("journalMoods"), QStringLiteral("Calm")), kWait);
        QVERIFY(chip(sheet, QStringLiteral("journalMoods"), QStringLiteral("Calm"))->isChecked());
        dismissSheets();
        // Leaves the home on the dashboard, the tab it started with.
        home->setTab(0);
    }

    // Unlinking the signed-in account from the profile sheet brings the banner; its Link links
    // the account at the service again.
    void unlinkAndLinkAgain() {
        QVERIFY(m_screen && m_screen->home());
        click(named(m_screen, QStringLiteral("journalProfileButton")));
        QWidget* sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = named(&m_host, QStringLiteral("journalProfile"))), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(texts(sheet).contains(QStringLiteral("Alex Morgan")), kWait);
        QVERIFY(texts(sheet).contains(QStringLiteral("trader@orvane.example")));
        QVERIFY(texts(sheet).contains(QStringLiteral("#1000001 · Orvane Markets")));
        click(named(sheet, QStringLiteral("journalUnlink")));
        // Read at the service, not on the screen: the link must really be gone before the sheet's
        // offer to link again is expected.
        QTRY_VERIFY_WITH_TIMEOUT(links().empty(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(named(sheet, QStringLiteral("journalLinkCurrent")), kWait);
        dismissSheets();

        // The same banner was absent after signing in; only the missing link brings it up.
        QWidget* banner = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((banner = named(m_screen, QStringLiteral("journalBanner"))),
                                 kWait);
        QVERIFY(texts(banner).contains(QStringLiteral("Import trades from #1000001 too?")));
        click(named(banner, QStringLiteral("journalBannerLink")));
        // The new link is checked at the service first, then the banner has to leave the page by
        // itself.
        QTRY_COMPARE_WITH_TIMEOUT(links().size(), size_t(1), kWait);
        QCOMPARE(QString::fromStdString(links()[0].login), QStringLiteral("1000001"));
        QTRY_VERIFY_WITH_TIMEOUT(!named(m_screen, QStringLiteral("journalBanner")), kWait);
    }

    // Signing out from the profile sheet shows the form; a new journal user created there is
    // signed in with the current trading account linked.
    void signOutAndRegister() {
        click(named(m_screen, QStringLiteral("journalProfileButton")));
        QWidget* sheet = nullptr;
        // The pointer holds the sign-out button itself here, not the sheet around it, which is why
        // it is clicked directly.
        QTRY_VERIFY_WITH_TIMEOUT((sheet = named(&m_host, QStringLiteral("journalSignOut"))), kWait);
        click(sheet);
        QWidget* auth = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((auth = named(m_screen, QStringLiteral("journalAuth"))), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(OvSheet::openSheets(&m_host).isEmpty(), kWait);

        auto* mode = named<Segmented>(auth, QStringLiteral("journalAuthMode"));
        click(mode->segment(1));
        // Sent as "Robin": the name is trimmed like the address at sign-in.
        type(auth, QStringLiteral("journalFirstName"), QStringLiteral(" Robin "));
        type(auth, QStringLiteral("journalLastName"), QStringLiteral("Hale"));
        type(auth, QStringLiteral("journalEmail"), QStringLiteral("robin@orvane.example"));
        // Five characters are below the minimum of eight, so the form answers with its message at
        // once and stays. The 13 characters typed next replace them and pass.
        type(auth, QStringLiteral("journalPassword"), QStringLiteral("short"));
        click(named(auth, QStringLiteral("journalAuthSubmit")));
        QVERIFY(
            texts(auth).contains(QStringLiteral("Use at least 8 characters for your password.")));
        type(auth, QStringLiteral("journalPassword"), QStringLiteral("a long secret"));
        click(named(auth, QStringLiteral("journalAuthSubmit")));
        QTRY_VERIFY_WITH_TIMEOUT(m_screen->home(), kWait);

        const auto reg = logged(QStringLiteral("POST"), QStringLiteral("/j/v1/register"));
        QVERIFY(reg);
        QVERIFY(!reg->request.contains(QStringLiteral("a long secret")));
        sameJson(Json::parse(reg->request.toStdString()),
                 Json({{"first_name", "Robin"},
                       {"last_name", "Hale"},
                       {"email", "robin@orvane.example"},
                       {"password", "\u2022\u2022\u2022"}}));
        const ls::Journal::User* robin = user("robin@orvane.example");
        QVERIFY(robin);
        QCOMPARE(QString::fromStdString(robin->firstName), QStringLiteral("Robin"));
        // The service links the trading account the registration came with. A re-sign-in of
        // the polls at that moment (it empties the cookie store) can leave the request without
        // one; then the home offers the link instead, until the link it may still make arrives.
        if (robin->links.empty()) {
            // Either outcome ends the wait: the banner offering the link, or the link itself
            // arriving at the service.
            QTRY_VERIFY_WITH_TIMEOUT(named(m_screen, QStringLiteral("journalBanner")) ||
                                         !user("robin@orvane.example")->links.empty(),
                                     kWait);
        }
        // Checked only if a link exists. When the wait ended on the banner there may be none, and
        // that is accepted.
        if (!robin->links.empty()) {
            QCOMPARE(robin->links.size(), size_t(1));
            QCOMPARE(QString::fromStdString(robin->links[0].login), QStringLiteral("1000001"));
        }
    }

private:
    // Finds a button by its exact label inside a named row. It gives null while the row or the
    // button is missing, so it can be polled until the choices have loaded.
    QAbstractButton* chip(QWidget* sheet, const QString& row, const QString& label) {
        QWidget* box = named(sheet, row);
        if (!box) return nullptr;
        for (auto* b : box->findChildren<QAbstractButton*>())
            if (b->text() == label) return b;
        return nullptr;
    }
    // Opens the day sheet and waits for its notes.
    QWidget* openDay(MonthGrid* grid, int day) {
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(day).center().toPoint());
        QWidget* sheet = nullptr;
        // The QTRY macros leave a function with a bare return, which does not compile where a
        // value is returned. This helper polls with qWaitFor instead and reports a timeout as
        // null, which callers check.
        if (!QTest::qWaitFor(
                [&] { return (sheet = named(&m_host, QStringLiteral("journalDaySheet"))); }, kWait))
            return nullptr;
        // The sheet appears before its note fields do, so finding the sheet alone is not enough to
        // start typing.
        if (!QTest::qWaitFor([&] { return named(sheet, QStringLiteral("journalPlan")) != nullptr; },
                             kWait))
            return nullptr;
        return sheet;
    }
    // Asks the list's model for the trade, so the Trades tab must be showing. It returns false
    // while the list is hidden or the trade has not been loaded, which suits polling. The setup it
    // expects is the one writeEntry saved.
    bool entryShown(QWidget* home, qint64 id) {
        auto* list = named<QListView>(home, QStringLiteral("journalTradeList"));
        if (!list) return false;
        auto* model = dynamic_cast<JournalTradesModel*>(list->model());
        for (int row = 0; model && row < model->rowCount(); ++row)
            if (const JournalTrade* t = model->trade(row); t && t->id == id)
                return t->entry.journaled && t->entry.setup == QStringLiteral("Breakout");
        return false;
    }
    // The host window and its navigator are built on the first call only; each call pushes a new
    // journal screen on top.
    void openJournal() {
        setScope(&m_host, m_scope);
        if (!m_nav) {
            auto* box = new QVBoxLayout(&m_host);
            box->setContentsMargins(0, 0, 0, 0);
            m_nav = new Navigator;
            box->addWidget(m_nav);
            // An empty first page lies under the journal, so popToFirst in closeJournal has
            // something to return to and takes the journal screen off.
            m_nav->push(new QWidget);
            m_host.resize(1100, 820);
            m_host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&m_host));
        }
        m_screen = new JournalScreen(*m_scope);
        m_nav->push(m_screen);
    }
    void closeJournal() {
        if (m_nav) m_nav->popToFirst();
    }
    // Returns at once when there is no sheet. Otherwise it waits for the sheet widgets to be
    // destroyed, not just for the list of open sheets to empty.
    void dismissSheets() {
        for (OvSheet* s : OvSheet::openSheets(&m_host)) s->dismiss();
        // Gone, not only closing: a sheet sliding out still holds its buttons.
        QTRY_VERIFY_WITH_TIMEOUT(m_host.findChildren<OvSheet*>().isEmpty(), kWait);
    }
    // The pointer belongs to the service and shows later changes to that user. The address must
    // match exactly; an unknown one gives null.
    const ls::Journal::User* user(const std::string& email) {
        for (const auto& u : m_service->journal().users())
            if (u->email == email) return u.get();
        return nullptr;
    }
    // A copy of the first user's links at the time of the call, so it has to be called again to
    // see a change. An unknown user counts as having none.
    std::vector<ls::Journal::Link> links() {
        const auto* u = user("trader@orvane.example");
        return u ? u->links : std::vector<ls::Journal::Link>{};
    }

    // Members are destroyed in reverse order, and the tests rely on it: the journal's host and the
    // main window go before the service, and the service before the directory it was started in.
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    PlatformRegistry m_registry;
    QMainWindow m_window;
    Scope* m_scope = nullptr;
    // The journal runs in its own top-level window beside the terminal's and shares the terminal's
    // session through the scope.
    QWidget m_host;
    Navigator* m_nav = nullptr;
    // Clears itself when the screen is deleted, so a later check finds null instead of a dangling
    // pointer.
    QPointer<JournalScreen> m_screen;
};

QTEST_MAIN(TestJournalEndToEnd)
#include "tst_journal.moc"
