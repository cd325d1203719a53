// The risk limits page against a scripted service: the rows and switches with the limits off
// and on, replies with text where numbers belong, the editor's patches of one key, the pending
// box and its cancel, and the toasts of a looser change and of a refusal.

#include <QLineEdit>
#include <QTest>

#include <nlohmann/json.hpp>

#include "core/apilog.h"
#include "core/money.h"
#include "shellfixture.h"
#include "state/live.h"
#include "ui/account/risklimits.h"
#include "ui/common/errorretry.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovswitch.h"
#include "ui/common/ovtextbutton.h"
#include "ui/common/toast.h"

using namespace ov;
using namespace ov::test;

namespace {

// Scripted replies are registered under this string and recorded requests are compared with it, so
// both sides must go through the same t() call.
const QString kLimits = t(QStringLiteral("/limits"));

// Wraps the two parts in the envelope the page reads. Leaving out today gives an empty object,
// which is how limitsOff gets a day with no figures at all. The braces make an object, not an
// array, because each inner pair starts with a string.
Json limitsReply(Json limits, Json today = Json::object()) {
    return Json{{"limits", std::move(limits)}, {"today", std::move(today)}};
}

// The reply most tests start from. Money is in minor units, so 150000 stands for 1,500.00 in
// dollars, and null marks a limit that is not set. Tests that need another state copy it and
// change single keys, so a new value here shifts the expectations of many tests.
Json onReply() {
    return limitsReply(Json{{"enabled", true},
                            {"mode", "soft"},
                            {"daily_loss_amount", 150000},
                            {"max_trades_day", 4},
                            {"max_risk_pct", 1.5},
                            {"max_positions", nullptr},
                            {"loss_streak", 3},
                            {"cooloff_minutes", 30}},
                       Json{{"trades", 2}, {"realised", -2500}});
}

// Gives an empty string when no toast is up, so callers can wait for a text with QTRY_COMPARE or
// check that nothing was said.
QString toastText(const QWidget& window) {
    QWidget* shown = currentToast(&window);
    return shown ? shown->accessibleName() : QString();
}

// Sets up a signed-in account, a window and the limits page on top of it. The fixture is declared
// first and so destroyed last, because the host and the screen are built on its scope. The screen
// pointer is only valid while the host lives.
struct Page {
    StateFixture f;
    std::unique_ptr<NavHost> host;
    LimitsScreen* screen = nullptr;

    // The account figures, and with them the currency, come from `me`.
    explicit Page(const Json& reply, const Json& me = meReply()) {
        // Both replies are scripted before sign-in and before the screen exists, so no request can
        // arrive ahead of its answer.
        f.server->on("GET", kLimits).json(200, reply);
        // A `me` without a currency is answered with 503, so passing {"detail":"down"} is enough
        // to leave the page without account figures.
        f.server->on("GET", kMe).json(me.contains("currency") ? 200 : 503, me);
        // Requests go out for a signed-in account only.
        f.signedIn(account(QStringLiteral("S"), QStringLiteral("1")));
        host = std::make_unique<NavHost>(*f.scope, QSize(700, 1000));
        screen = new LimitsScreen(*f.scope);
        host->nav->push(screen);
        host->show();
    }
    // Takes the window down while the scope and the server are still alive, then lets events
    // queued by that run. A test may have reset the host already; a second reset does nothing.
    ~Page() {
        host.reset();
        QCoreApplication::processEvents();
    }
    // Finds a row by its object name, such as limitRow_max_positions for the key max_positions.
    // The result is null if the page has no such row.
    QAbstractButton* row(const QString& key) const {
        return screen->findChild<QAbstractButton*>(QStringLiteral("limitRow_") + key);
    }
    // Reads the shown value from the accessible description. A missing row gives "(none)", so it
    // cannot be mistaken for a limit that reads "Off" or for an empty value.
    QString value(const QString& key) const {
        QAbstractButton* r = row(key);
        return r ? r->accessibleDescription() : QStringLiteral("(none)");
    }
    OvSwitch* toggle(const char* name) const {
        return screen->findChild<OvSwitch*>(QString::fromLatin1(name));
    }
    // Collects the bodies of the limit patches in the order they were recorded and skips other
    // requests. Comparing the whole list therefore also catches a patch too many.
    QList<QByteArray> patches() const {
        QList<QByteArray> out;
        for (const RecordedRequest& r : f.server->requests())
            if (r.method == "PATCH" && r.path == kLimits) out << r.body;
        return out;
    }
    // Takes the last of the open sheets, or null when none is open. Tests wait on it in both
    // directions, for an editor to open and for it to close after a save.
    OvSheet* sheet() const {
        const QList<OvSheet*> open = OvSheet::openSheets(&host->window);
        return open.isEmpty() ? nullptr : open.last();
    }
    // Taps the row of key once it takes taps: a money row waits for the account's currency,
    // which comes with the figures, after the limits.
    void tap(const QString& key) {
        // A failed check in a helper returns from the helper alone, so the calling test still runs
        // its next line.
        QTRY_VERIFY(row(key)->isEnabled());
        QTest::mouseClick(row(key), Qt::LeftButton);
    }
    // Opens the editor of key, types text and presses button ("limitSave" or "limitNone").
    void enter(const QString& key, const QString& text, const char* button = "limitSave") {
        // An editor that is already open is reused, which lets editing() look at the opening text
        // first and then type into the same sheet.
        if (!sheet()) tap(key);
        QTRY_VERIFY(sheet());
        auto* field = sheet()->findChild<QLineEdit*>(QStringLiteral("limitField"));
        QVERIFY(field);
        // Replaces the whole content, including the value the editor opened with, so the result
        // does not depend on the old text.
        field->setText(text);
        auto* press = sheet()->findChild<OvButton*>(QString::fromLatin1(button));
        QVERIFY(press);
        QTest::mouseClick(press, Qt::LeftButton);
    }
};

}  // namespace

// Every test builds its own fixture and scripted server, so no replies or recorded requests carry
// over from one to the next.
class TestLimitsScreen : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test. A plain processEvents does not delete objects that were handed to
    // deleteLater outside an event loop, so those events are sent explicitly before the next test
    // opens its window.
    void cleanup() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    void limitsOn() {
        Page page(onReply());
        QTRY_VERIFY(page.screen->shown());
        // 150000 minor units divided by 100 is 1,500.00, with the currency taken from the account
        // figures.
        QCOMPARE(page.value("daily_loss_amount"), QStringLiteral("1,500.00 USD"));
        QCOMPARE(page.value("max_trades_day"), QStringLiteral("4"));
        QCOMPARE(page.value("max_risk_pct"), QStringLiteral("1.5%"));
        QCOMPARE(page.value("max_positions"), QStringLiteral("Off"));
        QCOMPARE(page.value("loss_streak"), QStringLiteral("3 in a row"));
        QCOMPARE(page.value("cooloff_minutes"), QStringLiteral("30 min"));
        // A limit that reads "Off" still takes taps while the limits are on; otherwise it could
        // never be set.
        QVERIFY(page.row("max_positions")->isEnabled());
        QVERIFY(page.toggle("limitsEnabledSwitch")->isOn());
        // The strict switch stands for the mode: "soft" is off and "hard" is on.
        QVERIFY(!page.toggle("limitsStrictSwitch")->isOn());
        QVERIFY(page.toggle("limitsStrictSwitch")->isEnabled());
        const QStringList texts = labelTexts(page.screen);
        QVERIFY(texts.contains(QStringLiteral("Applied to every order")));
        QVERIFY(texts.contains(QStringLiteral("You get a warning and can go ahead anyway")));
        // Today's trades are set against max_trades_day, here 2 against 4.
        QVERIFY(texts.contains(QStringLiteral("2 of 4")));
        auto* realised = page.screen->findChild<OvLabel*>(QStringLiteral("limitsTodayRealised"));
        // The minus is the sign U+2212, not a hyphen, so comparing with a plain "-25.00 USD" would
        // fail.
        QCOMPARE(realised->text(), QStringLiteral("\u221225.00 USD"));
        QCOMPARE(realised->textStyle().color, OvContext::colors().down);
        // Without pending changes the box does not exist at all, so the test looks for the widget
        // and not for its visibility.
        QVERIFY(!page.screen->findChild<QWidget*>(QStringLiteral("limitsPending")));
    }

    void limitsOff() {
        // Only the switch and the mode are sent. The six limits and today's figures are missing,
        // so the values checked below are what the page shows for absent keys.
        Page page(limitsReply(Json{{"enabled", false}, {"mode", "hard"}}));
        QTRY_VERIFY(page.screen->shown());
        for (const char* key : {"daily_loss_amount", "max_trades_day", "max_risk_pct",
                                "max_positions", "loss_streak", "cooloff_minutes"})
            QVERIFY2(!page.row(QString::fromLatin1(key))->isEnabled(), key);
        // An absent cool-off shows 15 minutes, not "Off".
        QCOMPARE(page.value("cooloff_minutes"), QStringLiteral("15 min"));
        QVERIFY(page.toggle("limitsEnabledSwitch")->isEnabled());
        QVERIFY(!page.toggle("limitsStrictSwitch")->isEnabled());
        // The switch is disabled but still shows the stored mode, so a user can see what applies
        // once the limits are turned on.
        QVERIFY(page.toggle("limitsStrictSwitch")->isOn());
        QVERIFY(labelTexts(page.screen).contains(QStringLiteral("Nothing is enforced")));
        // Today's zero is drawn as a gain.
        auto* realised = page.screen->findChild<OvLabel*>(QStringLiteral("limitsTodayRealised"));
        QCOMPARE(realised->text(), QStringLiteral("0.00 USD"));
        QCOMPARE(realised->textStyle().color, OvContext::colors().up);
        QCOMPARE(page.screen->findChild<OvLabel*>(QStringLiteral("limitsTodayTrades"))->text(),
                 QStringLiteral("0"));
        // A tap on a row opens nothing.
        QTest::mouseClick(page.row("max_positions"), Qt::LeftButton);
        // Gives a wrongly opened sheet the chance to appear before its absence is checked.
        QCoreApplication::processEvents();
        QVERIFY(!page.sheet());
    }

    void textWhereNumbersBelong() {
        Page page(limitsReply(Json{{"enabled", "yes"},
                                   {"daily_loss_amount", "lots"},
                                   {"max_trades_day", "x"},
                                   {"max_positions", "3"}},
                              Json{{"trades", "many"}, {"realised", "x"}}));
        QTRY_VERIFY(page.screen->shown());
        QCOMPARE(page.value("daily_loss_amount"), QStringLiteral("Off"));
        QCOMPARE(page.value("max_trades_day"), QStringLiteral("Off"));
        // A count sent as digits in a string is still read as a number, while "x" counts as no
        // limit. Money is stricter: tst_risklimits expects "Off" for the text "1500".
        QCOMPARE(page.value("max_positions"), QStringLiteral("3"));
        // Only true counts as on.
        QVERIFY(!page.toggle("limitsEnabledSwitch")->isOn());
        QCOMPARE(page.screen->findChild<OvLabel*>(QStringLiteral("limitsTodayTrades"))->text(),
                 QStringLiteral("0"));
    }

    // Built by hand because Page scripts a single limits reply, and here the first load must fail
    // and the retry succeed.
    void aReplyThatIsNoObject() {
        StateFixture f;
        // The first answer is valid JSON but a bare string, so it passes the parser and fails on
        // its shape. The second is what the retry gets.
        f.server->on("GET", kLimits).json(200, "limits").json(200, onReply());
        QVERIFY(f.signedIn(account(QStringLiteral("S"), QStringLiteral("1"))));
        NavHost host(*f.scope, QSize(700, 900));
        auto* screen = new LimitsScreen(*f.scope);
        host.nav->push(screen);
        host.show();
        ErrorRetry* retry = nullptr;
        // The lookup is repeated on each poll because the error view appears only after the reply.
        // The assignment comes first so that isVisible() is not called on null.
        QTRY_VERIFY((retry = screen->findChild<ErrorRetry*>(QStringLiteral("limitsError"))) &&
                    retry->isVisible());
        QVERIFY(retry->messageLabel()->text().startsWith(
            QStringLiteral("Unexpected response — /limits: expected an object, got ")));
        QTest::mouseClick(retry->retryButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->shown());
    }

    void editing_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("body");
        // 12.345 dollars is 1234.5 cents, and the half goes up to 1235; the next row's 1234.4 goes
        // down to 1234.
        QTest::newRow("half a cent up") << "daily_loss_amount"
                                        << "1500.00"
                                        << "12.345" << QByteArray(R"({"daily_loss_amount":1235})");
        QTest::newRow("below half a cent")
            << "daily_loss_amount"
            << "1500.00"
            << "12.344" << QByteArray(R"({"daily_loss_amount":1234})");
        // Values that are not money are sent as floating-point numbers, so a typed 6 is written as
        // 6.0 in the body.
        QTest::newRow("a count") << "max_trades_day"
                                 << "4"
                                 << "6" << QByteArray(R"({"max_trades_day":6.0})");
        // Blanks around the number are dropped, and a percentage is sent as typed, without scaling
        // to minor units.
        QTest::newRow("a percent") << "max_risk_pct"
                                   << "1.5"
                                   << " 0.75 " << QByteArray(R"({"max_risk_pct":0.75})");
        // An emptied field is no error: it sends null, which switches the limit off.
        QTest::newRow("emptied") << "loss_streak"
                                 << "3"
                                 << "" << QByteArray(R"({"loss_streak":null})");
    }
    void editing() {
        QFETCH(QString, key);
        QFETCH(QString, first);
        QFETCH(QString, typed);
        QFETCH(QByteArray, body);
        Page page(onReply());
        QTRY_VERIFY(page.screen->shown());
        // The save is scripted before the editor opens, so the patch finds its answer waiting.
        page.f.server->on("PATCH", kLimits).json(200, onReply());
        page.tap(key);
        QTRY_VERIFY(page.sheet());
        QCOMPARE(page.sheet()->findChild<QLineEdit*>(QStringLiteral("limitField"))->text(), first);
        page.enter(key, typed);
        // Exactly one patch with exactly one key: a save must not send the other limits along with
        // the edited one.
        QTRY_COMPARE(page.patches(), QList<QByteArray>{body});
        // Saved: the sheet closes and the limits are fetched again.
        QTRY_VERIFY(!page.sheet());
        // One fetch from opening the page and one after the save.
        QTRY_COMPARE(page.f.server->count("GET", kLimits), 2);
        QVERIFY(toastText(page.host->window).isEmpty());
    }

    void noLimit() {
        Page page(onReply());
        QTRY_VERIFY(page.screen->shown());
        page.f.server->on("PATCH", kLimits).json(200, onReply());
        // The button for no limit ignores the typed 7 and sends null, even though this limit is
        // already null in the reply.
        page.enter(QStringLiteral("max_positions"), QStringLiteral("7"), "limitNone");
        QTRY_COMPARE(page.patches(), QList<QByteArray>{R"({"max_positions":null})"});
    }

    void notANumber() {
        Page page(onReply());
        QTRY_VERIFY(page.screen->shown());
        // A comma is refused on the page itself, so no answer is scripted for a patch and none may
        // be sent.
        page.enter(QStringLiteral("daily_loss_amount"), QStringLiteral("1,5"));
        QTRY_COMPARE(toastText(page.host->window), QStringLiteral("Enter a number"));
        QVERIFY(page.patches().isEmpty());
        // The typed text stays in the open editor.
        QVERIFY(page.sheet());
        QCOMPARE(page.sheet()->findChild<QLineEdit*>(QStringLiteral("limitField"))->text(),
                 QStringLiteral("1,5"));
    }

    void aRefusal() {
        Page page(onReply());
        QTRY_VERIFY(page.screen->shown());
        page.f.server->on("PATCH", kLimits)
            .json(400, Json{{"detail", "max_trades_day: must be a whole number"}});
        // 2.5 is a valid number and passes the page's own check. Whether a count must be whole is
        // left to the service, whose "detail" text becomes the toast.
        page.enter(QStringLiteral("max_trades_day"), QStringLiteral("2.5"));
        QTRY_COMPARE(toastText(page.host->window),
                     QStringLiteral("max_trades_day: must be a whole number"));
        // After a refusal the page must be usable again: neither screen nor button stays busy, the
        // editor remains open for a correction, and the row keeps the old 4.
        QVERIFY(!page.screen->isBusy());
        QVERIFY(page.sheet());
        QVERIFY(!page.sheet()->findChild<OvButton*>(QStringLiteral("limitSave"))->isBusy());
        QCOMPARE(page.value("max_trades_day"), QStringLiteral("4"));
    }

    void switches() {
        Page page(onReply());
        QTRY_VERIFY(page.screen->shown());
        Json strict = onReply();
        strict["limits"]["mode"] = "hard";
        // The delay holds the answer back long enough for the busy state to be checked. The GET
        // below is changed too, since the page fetches the limits again after a save.
        page.f.server->on("PATCH", kLimits).json(200, strict).delay(300);
        page.f.server->on("GET", kLimits).json(200, strict);
        QTest::mouseClick(page.toggle("limitsStrictSwitch"), Qt::LeftButton);
        // Busy: both switches rest, the rows stay tappable.
        QVERIFY(page.screen->isBusy());
        QVERIFY(!page.toggle("limitsEnabledSwitch")->isEnabled());
        QVERIFY(!page.toggle("limitsStrictSwitch")->isEnabled());
        QVERIFY(page.row("max_positions")->isEnabled());
        QTRY_VERIFY(!page.screen->isBusy());
        // Waited for separately, because the end of the busy state does not by itself show that
        // the new mode has arrived.
        QTRY_VERIFY(page.toggle("limitsStrictSwitch")->isOn());
        QCOMPARE(page.patches(), QList<QByteArray>{R"({"mode":"hard"})"});
        QVERIFY(labelTexts(page.screen)
                    .contains(QStringLiteral(
                        "Orders past a limit are refused. Loosening waits 24 hours.")));
        QTest::mouseClick(page.toggle("limitsEnabledSwitch"), Qt::LeftButton);
        QTRY_COMPARE(page.patches().size(), 2);
        QCOMPARE(page.patches()[1], QByteArray(R"({"enabled":false})"));
    }

    // The money limit is read and written in the currency's digits: its editor waits for them.
    void moneyWaitsForTheCurrency() {
        Page page(onReply(), Json{{"detail", "down"}});
        QTRY_VERIFY(page.screen->shown());
        // Waits until the account request has failed for good, so the disabled row below is the
        // result of the error and not of a load still running.
        QTRY_VERIFY(page.f.scope->read(meProvider).hasError());
        QVERIFY(!page.screen->knownCurrency());
        QVERIFY(!page.row(QStringLiteral("daily_loss_amount"))->isEnabled());
        QVERIFY(page.row(QStringLiteral("max_trades_day"))->isEnabled());
        // Calls the editor directly, past the disabled row, to show that edit() itself also
        // refuses money without a currency.
        page.screen->edit(QStringLiteral("daily_loss_amount"));
        QVERIFY(!page.sheet());

        Json yen = meReply();
        yen["currency"] = "JPY";
        page.f.server->on("GET", kMe).json(200, yen);
        page.f.scope->notifier(meProvider).refresh();
        QTRY_VERIFY(page.row(QStringLiteral("daily_loss_amount"))->isEnabled());
        // Yen have no minor digits, so the same 150000 is shown undivided, where dollars gave
        // 1,500.00.
        QCOMPARE(page.value(QStringLiteral("daily_loss_amount")), QStringLiteral("150,000 JPY"));
        page.f.server->on("PATCH", kLimits).json(200, onReply());
        QTest::mouseClick(page.row(QStringLiteral("daily_loss_amount")), Qt::LeftButton);
        QTRY_VERIFY(page.sheet());
        QCOMPARE(page.sheet()->findChild<QLineEdit*>(QStringLiteral("limitField"))->text(),
                 QStringLiteral("150000"));
        // In yen 1000 is sent as 1000; with dollars the same text would be sent as 100000.
        page.enter(QStringLiteral("daily_loss_amount"), QStringLiteral("1000"));
        QTRY_COMPARE(page.patches(), QList<QByteArray>{R"({"daily_loss_amount":1000})"});
        QTRY_VERIFY(!page.sheet());
    }

    // A save answered once the page and its scope are gone touches neither.
    void aSaveAnsweredAfterTheScopeWent() {
        Page page(onReply());
        QTRY_VERIFY(page.screen->shown());
        // The delay keeps the save unanswered while the page and the scope are destroyed below.
        page.f.server->on("PATCH", kLimits).json(200, onReply()).delay(300);
        page.enter(QStringLiteral("max_positions"), QStringLiteral("8"));
        QTRY_COMPARE(page.patches().size(), 1);
        // The patch has reached the server by now. The host goes before the scope it was built on.
        page.host.reset();
        page.f.scope.reset();
        // The log is reached without the page or the scope, so the call can still be seen after
        // both are gone. The lambda reads it afresh on each poll.
        QTRY_VERIFY([] {
            const QList<ApiLogEntry>& log = ApiLog::entries();
            return !log.isEmpty() && log.first().method == QLatin1String("PATCH") &&
                   log.first().request.contains(QLatin1String("max_positions"));
        }());
        // Runs whatever the answer queued, so a callback that still reaches for the page would do
        // so inside this test.
        QCoreApplication::processEvents();
    }

    void pendingAndItsCancel() {
        Json waiting = onReply();
        waiting["limits"]["mode"] = "hard";
        // One waiting key without a "pending_at" gives the text "1 change" and "soon".
        waiting["limits"]["pending"] = Json{{"max_positions", 9}};
        Page page(waiting);
        QTRY_VERIFY(page.screen->shown());
        QCOMPARE(page.screen->findChild<OvLabel*>(QStringLiteral("limitsPendingText"))->text(),
                 QStringLiteral("1 change apply soon."));
        Json looser = waiting;
        looser["message"] = "Saved. Loosening takes effect later, in 24 hours.";
        // Two answers in order: the first for the looser limit, the second for the cancel.
        page.f.server->on("PATCH", kLimits).json(200, looser).json(200, onReply());
        page.enter(QStringLiteral("daily_loss_amount"), QStringLiteral("2000"));
        QTRY_COMPARE(toastText(page.host->window),
                     QStringLiteral("That change makes your limits looser, so it waits 24 hours."));
        // From here a fetch returns limits without pending changes, so the one that follows the
        // cancel can remove the box.
        page.f.server->on("GET", kLimits).json(200, onReply());
        auto* cancel = page.screen->findChild<OvButton*>(QStringLiteral("limitsCancelPending"));
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_COMPARE(page.patches().size(), 2);
        QCOMPARE(page.patches()[0], QByteArray(R"({"daily_loss_amount":200000})"));
        // The cancel sends only this flag and no limit values.
        QCOMPARE(page.patches()[1], QByteArray(R"({"clear_pending":true})"));
        QTRY_VERIFY(!page.screen->findChild<QWidget*>(QStringLiteral("limitsPending")));
    }
};

QTEST_MAIN(TestLimitsScreen)
#include "tst_limitsscreen.moc"
