// The journal's holders against a scripted service, and the rules its screens format and send
// by: amounts, numbers as received, the calendar's grid and shading, the curve, the insights,
// the entry, day and account bodies.

#include <QTest>

#include <nlohmann/json.hpp>

#include "core/wire.h"
#include "state/journal/journal.h"
#include "state/journal/journalformat.h"
#include "state/journal/journaltrade.h"
#include "statefixture.h"

using namespace ov;
using namespace ov::test;

// Lets test columns hold std::string, which QVariant does not know by itself. It has to stand at
// global scope and ahead of the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(std::string)

namespace {

// The path as the server receives it. Error texts name it without the leading /api, as the
// expected text of the "list" row shows.
QString j(const QString& path) {
    return QStringLiteral("/api/j/v1") + path;
}

// Parsing an empty text would throw, so it becomes a JSON null; rows use it for a value that is
// missing.
Json parsed(const std::string& text) {
    return text.empty() ? Json() : Json::parse(text);
}

const Json kProfile{{"user", {{"first_name", "Alex"}}}, {"accounts", Json::array()}};

}  // namespace

// profileByReply and rebuildRules sign in and talk to the fixture's server. The other tests call
// reading, formatting and body functions directly and need no scope.
class TestJournalState : public QObject {
    Q_OBJECT

private:
    StateFixture f;

    // The fixture is reset here and not in an init slot, so a test must call this before it uses
    // f. Each data row then has request counts that begin at zero, including the one sign-in
    // request.
    bool signedIn() {
        f.reset();
        return f.signedInPaused(account(QStringLiteral("srv"), QStringLiteral("1")));
    }
    Async<JournalDoc> me() { return f.scope->read(journalMeProvider); }
    bool settled() {
        return QTest::qWaitFor([this] { return !me().isLoading(); }, 10000);
    }

private slots:
    // What "/me" answers decides between a profile, nobody signed in and an error.
    void profileByReply_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("body");
        // Either "profile", "none" for nobody signed in, or else the exact error text expected.
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("meRequests");
        QTest::newRow("profile") << 200 << kProfile.dump() << "profile" << 1;
        // A 401 means no journal session at once: no trading re-sign-in, no repeat.
        QTest::newRow("401") << 401 << std::string(R"({"detail":"Not signed in"})") << "none" << 1;
        QTest::newRow("403") << 403 << std::string(R"({"detail":"No"})") << "none" << 1;
        QTest::newRow("500") << 500 << std::string(R"({"detail":"Broken"})") << "Broken" << 1;
        // A body of the wrong shape is an error even with status 200; it must not pass for nobody
        // signed in.
        QTest::newRow("list") << 200 << std::string("[1,2]")
                              << "Unexpected response — /j/v1/me: expected an object, got list"
                              << 1;
    }
    void profileByReply() {
        QFETCH(int, status);
        QFETCH(std::string, body);
        QFETCH(QString, outcome);
        QFETCH(int, meRequests);
        QVERIFY(signedIn());
        f.server->on("GET", j(QStringLiteral("/me"))).json(status, parsed(body));
        Subscription s = f.scope->listen(journalMeProvider, [](const Async<JournalDoc>&) {});
        QVERIFY(settled());
        const Async<JournalDoc> state = me();
        if (outcome == QLatin1String("profile")) {
            // There are two levels here: hasValue() says that the load succeeded, and the value
            // inside says whether there is a profile.
            QVERIFY(state.hasValue() && state.value());
            QCOMPARE(QString::fromStdString((*state.value())["user"]["first_name"]),
                     QStringLiteral("Alex"));
        } else if (outcome == QLatin1String("none")) {
            // Nobody signed in is a successful load with an empty document, so a screen can tell
            // it from a failure.
            QVERIFY(!state.hasError());
            QVERIFY(state.hasValue());
            QVERIFY(!state.value());
        } else {
            QVERIFY(state.hasError());
            // The stored exception has to be thrown again to learn its type. An ApiException
            // carries the service's own detail text, while a WireError gives just the path and the
            // mismatch, so the words in front are added here. An exception of neither type leaves
            // the test function.
            try {
                std::rethrow_exception(state.error());
            } catch (const ApiException& e) {
                QCOMPARE(e.message(), outcome);
            } catch (const WireError& e) {
                QCOMPARE(QStringLiteral("Unexpected response — ") + e.message(), outcome);
            }
        }
        QCOMPARE(f.server->count("GET", j(QStringLiteral("/me"))), meRequests);
        // The count stays at one for the 401 row too, which proves that a refused journal request
        // does not sign the trading account in again.
        QCOMPARE(f.server->count("POST", t(QStringLiteral("/login"))), 1);  // the start-up's
    }

    // When the holders fetch: once at first use, not again when the page closes and opens,
    // again after an invalidation (the profile's refetch takes the others along), after a
    // switch of trading account, and for refreshJournal all but the profile.
    void rebuildRules() {
        QVERIFY(signedIn());
        f.server->on("GET", j(QStringLiteral("/me"))).json(200, kProfile);
        // The bare 5 among the trades must be skipped without failing the whole list.
        f.server->on("GET", j(QStringLiteral("/trades")))
            .json(200, Json::array({Json{{"id", 7}, {"symbol", "EURUSD"}}, 5}));
        f.server->on("GET", j(QStringLiteral("/stats"))).json(200, Json{{"summary", {}}});
        f.server->on("GET", j(QStringLiteral("/options")))
            .json(200, Json{{"setups", {"A", 3}}, {"emotions", {"Calm"}}});
        auto count = [this](const char* path) {
            return f.server->count("GET", j(QString::fromLatin1(path)));
        };
        // The returned subscriptions stand for an open page, and clearing the vector closes it.
        // The arguments 30 and 60 are the same here, in loaded and in the reads below, so they all
        // reach the same holders and the counts stay comparable.
        auto open = [this] {
            std::vector<Subscription> subs;
            subs.push_back(f.scope->listen(journalMeProvider, [](const auto&) {}));
            subs.push_back(f.scope->listen(journalTradesProvider(30), [](const auto&) {}));
            subs.push_back(f.scope->listen(journalStatsProvider(30, 60), [](const auto&) {}));
            subs.push_back(f.scope->listen(journalOptionsProvider, [](const auto&) {}));
            return subs;
        };
        // A request is counted when it reaches the server, before its reply is in, so the tests
        // wait for the holders as well as for the counts.
        auto loaded = [this] {
            return QTest::qWaitFor(
                [this] {
                    return !me().isLoading() &&
                           !f.scope->read(journalTradesProvider(30)).isLoading() &&
                           !f.scope->read(journalStatsProvider(30, 60)).isLoading() &&
                           !f.scope->read(journalOptionsProvider).isLoading();
                },
                10000);
        };

        auto page = open();  // first use
        QVERIFY(loaded());
        QCOMPARE(count("/me"), 1);
        QCOMPARE(count("/trades"), 1);
        QCOMPARE(count("/stats"), 1);
        QCOMPARE(count("/options"), 1);
        const JournalTrades trades = vo(f.scope->read(journalTradesProvider(30))).value();
        QCOMPARE(trades->size(), size_t(1));  // the number in the list is dropped
        QCOMPARE(trades->front().id, qint64(7));
        const JournalOptions options = vo(f.scope->read(journalOptionsProvider)).value();
        // The number 3 in the list is turned into text, and the key "mistakes", which the reply
        // does not have, gives an empty list.
        QCOMPARE(options.setups, QStringList({"A", "3"}));
        QVERIFY(options.mistakes.isEmpty());
        // The second argument of the stats holder goes out as tz=60. The query is looked at when
        // the stats request happens to be the last one received.
        QVERIFY(f.server->requests().back().path != j(QStringLiteral("/stats")) ||
                f.server->requests().back().query.contains(QStringLiteral("tz=60")));

        page.clear();  // the page closes and opens again: the values are there at once
        // A turn with no listeners gives holders that do not outlive their page the chance to be
        // dropped. These must survive it, so the value is present right after reopening.
        test::turn();
        page = open();
        QVERIFY(vo(f.scope->read(journalTradesProvider(30))).has_value());
        // A refetch caused by reopening would have begun after this turn, so the counts that
        // follow would show it.
        test::turn();
        QCOMPARE(count("/me"), 1);
        QCOMPARE(count("/trades"), 1);

        refreshJournal(*f.scope);
        // The count is awaited before loaded(), because the holders may still look settled with
        // their old values until the new request has gone out.
        QVERIFY(QTest::qWaitFor([&] { return count("/trades") == 2; }, 5000));
        QVERIFY(loaded());
        QCOMPARE(count("/me"), 1);
        QCOMPARE(count("/stats"), 2);
        QCOMPARE(count("/options"), 2);
        // Refreshing keeps the value shown until the new one arrives.

        f.scope->invalidate(journalMeProvider);  // a profile refetch takes the others along
        QVERIFY(QTest::qWaitFor([&] { return count("/me") == 2; }, 5000));
        QVERIFY(loaded());
        QCOMPARE(count("/trades"), 3);
        QCOMPARE(count("/stats"), 3);
        QCOMPARE(count("/options"), 3);

        // Another trading account: the profile and then the others are fetched again.
        const SavedAccount other = account(QStringLiteral("srv"), QStringLiteral("2"));
        f.save(other);
        test::awaitTask(f.controller().switchTo(other));
        // Confirms that the switch went through, so the requests counted next belong to the other
        // account.
        QCOMPARE(f.key(), other.key());
        QVERIFY(QTest::qWaitFor([&] { return count("/me") == 3; }, 5000));
        QVERIFY(loaded());
        QCOMPARE(count("/trades"), 4);
        QCOMPARE(count("/stats"), 4);
    }

    void money_data() {
        // The value as JSON text. Empty text stands for a missing value and is passed on as a null
        // pointer, which gives a dash like a value that is no number.
        QTest::addColumn<std::string>("value");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<bool>("signedText");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing") << std::string() << "USD" << false << "—";
        QTest::newRow("text") << std::string(R"("12")") << "USD" << true << "—";
        // Amounts are in minor units and may have a fraction: 199.5 rounds to 200, which is 2.00,
        // and the signed form puts a plus in front.
        QTest::newRow("half up") << std::string("199.5") << "USD" << true << "+2.00";
        // The yen has no decimals, so the minor amount is also the printed one. Negative amounts
        // carry the typographic minus with or without signedText; the flag affects the plus alone.
        QTest::newRow("yen") << std::string("-150") << "JPY" << false << "−150";
        QTest::newRow("yen signed") << std::string("-150") << "JPY" << true << "−150";
        QTest::newRow("three digits") << std::string("12345") << "KWD" << false << "12.345";
        // Zero gets no plus even in the signed form.
        QTest::newRow("zero signed") << std::string("0") << "USD" << true << "0.00";
        QTest::newRow("grouped") << std::string("123456789") << "USD" << true << "+1,234,567.89";
        // A number that does not fit in 64 bits cannot be converted to a minor amount, so it is
        // shown as a dash.
        QTest::newRow("beyond 64 bits") << std::string("1e300") << "USD" << false << "—";
    }
    void money() {
        QFETCH(std::string, value);
        QFETCH(QString, currency);
        QFETCH(bool, signedText);
        QFETCH(QString, text);
        const Json v = parsed(value);
        QCOMPARE(journalMoney(value.empty() ? nullptr : &v, currency, signedText), text);
    }

    void shortAmount_data() {
        QTest::addColumn<double>("minor");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "USD"
                              << "0";
        QTest::newRow("thousands") << 150000.0 << "USD"
                                   << "+1.5k";
        QTest::newRow("negative") << -123456.0 << "USD"
                                  << "−1.2k";
        // 999.99 is below one thousand and so gets no "k", but it is then rounded to a whole
        // number and prints as 1000. The limit is applied before the rounding.
        QTest::newRow("just below") << 99999.0 << "USD"
                                    << "+1000";
        QTest::newRow("yen") << 45000.0 << "JPY"
                             << "+45.0k";
        // Three decimals make 12345 an amount of 12.345, and below one thousand the fraction is
        // left out.
        QTest::newRow("fils") << 12345.0 << "KWD"
                              << "+12";
    }
    void shortAmount() {
        QFETCH(double, minor);
        QFETCH(QString, currency);
        QFETCH(QString, text);
        QCOMPARE(journalShort(minor, currency), text);
    }

    void asReceived_data() {
        QTest::addColumn<std::string>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << std::string("55") << "55";
        QTest::newRow("fraction") << std::string("55.5") << "55.5";
        // A JSON number with a decimal point stays a floating value and keeps ".0", while 55
        // prints without one. Further zeros are gone after parsing, so 55.50 comes out as 55.5.
        QTest::newRow("point zero") << std::string("2.0") << "2.0";
        QTest::newRow("trailing zero") << std::string("55.50") << "55.5";
        QTest::newRow("negative") << std::string("-1.25") << "−1.25";
        QTest::newRow("negative integer") << std::string("-3") << "−3";
        QTest::newRow("tiny") << std::string("0.1") << "0.1";
        // Large values are written out in full, without an exponent.
        QTest::newRow("large") << std::string("1e21") << "1000000000000000000000.0";
        QTest::newRow("null") << std::string("null") << "(none)";
        QTest::newRow("text") << std::string(R"("55.5")") << "(none)";
    }
    void asReceived() {
        QFETCH(std::string, value);
        QFETCH(QString, text);
        const Json v = Json::parse(value);
        // The slot has the same name as the function and would hide it, so the namespace has to be
        // written.
        QCOMPARE(ov::asReceived(&v).value_or(QStringLiteral("(none)")), text);
    }

    void date_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("key");
        QTest::newRow("new year") << QDate(2026, 1, 1) << "2026-01-01";
        QTest::newRow("year end") << QDate(2026, 12, 31) << "2026-12-31";
        QTest::newRow("padded") << QDate(2026, 3, 5) << "2026-03-05";
    }
    void date() {
        QFETCH(QDate, day);
        QFETCH(QString, key);
        QCOMPARE(dateKey(day), key);
    }

    // The quick reader of the service's time form against Qt's reader.
    void times_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("utc") << "2026-03-05T10:15:00Z";
        QTest::newRow("fraction") << "2026-03-05T10:15:00.123Z";
        QTest::newRow("long fraction") << "2026-03-05T10:15:00.123456Z";
        QTest::newRow("offset east") << "2026-03-05T10:15:00+05:30";
        QTest::newRow("offset west") << "2024-02-29T23:59:59.5-05:00";
        QTest::newRow("no zone") << "2026-03-05T10:15:00";
        QTest::newRow("date only") << "2026-03-05";
        QTest::newRow("bad day") << "2026-02-30T10:15:00Z";
        QTest::newRow("garbage") << "yesterday";
    }
    void times() {
        QFETCH(QString, text);
        const Json v = text.toStdString();
        const auto plain = journalTime(&v);
        const auto quick = journalMillis(&v);
        // Rows give no expected result, since journalTime is the reference. Both readers must
        // first agree on whether the text is a time at all, and the milliseconds are compared when
        // it is. This also lets the row without a zone pass in whatever time zone the test runs.
        QCOMPARE(quick.has_value(), plain.has_value());
        if (plain) QCOMPARE(*quick, plain->toMSecsSinceEpoch());
    }

    void offsets() {
        const QDateTime utc(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC);
        // Qt takes the offset in seconds and tzMinutes gives it in minutes, positive to the east:
        // 5:30 hours are 330.
        QCOMPARE(tzMinutes(utc.toOffsetFromUtc(330 * 60)), 330);
        QCOMPARE(tzMinutes(utc.toOffsetFromUtc(-300 * 60)), -300);
    }

    void monthGrid_data() {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<int>("blanks");
        QTest::addColumn<int>("days");
        // The grid begins on Monday, so a month that starts on a Sunday has six empty cells before
        // its first day.
        QTest::newRow("starts on Sunday") << QDate(2026, 2, 1) << 6 << 28;
        QTest::newRow("starts on Monday") << QDate(2026, 6, 1) << 0 << 30;
        QTest::newRow("leap February") << QDate(2024, 2, 1) << 3 << 29;
    }
    void monthGrid() {
        QFETCH(QDate, first);
        QFETCH(int, blanks);
        QFETCH(int, days);
        QCOMPARE(leadingBlanks(first), blanks);
        // Even without any statistics the month holds one entry per day, so the grid can be drawn
        // from it directly.
        QCOMPARE(int(calendarMonth(Json::object(), first).days.size()), days);
    }

    void window_data() {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("window");
        // The expected windows equal the days from the given date to 17 March plus 40: 16 + 40 =
        // 56 from 1 March, 44 + 40 = 84 from 1 February, and 0 + 40 from the day itself.
        QTest::newRow("this month on the 17th") << QDate(2026, 3, 1) << 56;
        QTest::newRow("the month before") << QDate(2026, 2, 1) << 28 + 56;
        QTest::newRow("the first of this month") << QDate(2026, 3, 17) << 40;
    }
    void window() {
        QFETCH(QDate, month);
        QFETCH(int, window);
        QCOMPARE(calendarWindow(month, QDateTime(QDate(2026, 3, 17), QTime(10, 30))), window);
    }

    // +50.00, -20.00 and 0.00: shaded 0.64, 0.34 and 0.14; +30.00 over 1 of 3 days green.
    void monthShading() {
        // The April day and the bare 7 must be left out. If April counted, the largest amount
        // would be 9999 and the March days would be shaded too lightly.
        const Json stats{{"calendar",
                          {{{"day", "2026-03-02"}, {"net", 5000}, {"trades", 2}, {"wins", 2}},
                           {{"day", "2026-03-03"}, {"net", -2000}, {"trades", 1}, {"wins", 0}},
                           {{"day", "2026-03-04"}, {"net", 0}, {"trades", 1}, {"wins", 0}},
                           {{"day", "2026-04-01"}, {"net", 9999}},
                           7}}};
        const CalendarMonth m = calendarMonth(stats, QDate(2026, 3, 1));
        QCOMPARE(m.maxAbs, 5000.0);
        QCOMPARE(m.green, 1);
        // The day with a net of zero counts as traded but not as green, which makes it 1 of 3.
        QCOMPARE(m.traded, 3);
        QCOMPARE(m.sum, qint64(3000));
        QCOMPARE(journalMoney(m.sum, QStringLiteral("USD"), true), QStringLiteral("+30.00"));
        // Days are indexed from zero, so days[1] is 2 March. A day without an entry stays empty,
        // which differs from a traded day that ended at zero.
        QVERIFY(m.days[1] && m.days[2] && m.days[3] && !m.days[0]);
        // The values fit 0.14 + 0.5 * |net| / maxAbs: 0.14 + 0.5 for the largest day, 0.14 + 0.5 *
        // 2000 / 5000 = 0.34 for the loss, and 0.14 for zero, which keeps that day visible.
        QCOMPARE(shadeOpacity(m.days[1]->net, m.maxAbs), 0.64);
        QCOMPARE(shadeOpacity(m.days[2]->net, m.maxAbs), 0.34);
        QCOMPARE(shadeOpacity(m.days[3]->net, m.maxAbs), 0.14);
        const CalendarMonth empty = calendarMonth(Json::object(), QDate(2026, 3, 1));
        QCOMPARE(empty.traded, 0);
        // A month without trades has a scale of 1 instead of 0, so dividing by it stays defined.
        QCOMPARE(empty.maxAbs, 1.0);
        QCOMPARE(monthTitle(QDate(2026, 3, 1)), QStringLiteral("March 2026"));
    }

    void curve() {
        // The curve starts at 0 and adds each net to the running sum: 100, then 100 - 300 = -200,
        // then -150. The text entry adds no point.
        const Json rows =
            Json::array({Json{{"net", 100}}, Json{{"net", -300}}, "skipped", Json{{"net", 50}}});
        QCOMPARE(equityPoints(&rows), std::vector<double>({0, 100, -200, -150}));
        // One result gives no curve at all instead of the two points 0 and 100.
        const Json one = Json::array({Json{{"net", 100}}});
        QVERIFY(equityPoints(&one).empty());
    }

    void currency() {
        QCOMPARE(statsCurrency(Json::object()), QStringLiteral("USD"));
        // An empty list of currencies is treated like a missing summary. When there are several,
        // the first one is used.
        QCOMPARE(statsCurrency(Json{{"summary", {{"currencies", Json::array()}}}}),
                 QStringLiteral("USD"));
        QCOMPARE(statsCurrency(Json{{"summary", {{"currencies", {"EUR", "USD"}}}}}),
                 QStringLiteral("EUR"));
    }

    void insights() {
        // The mistake named is the one with the largest loss, -1200 against -500, and the
        // profitable "Chased" is no candidate. "No setup" has the highest net of the setups but is
        // passed over, since it is the group of trades without one.
        const Json stats{{"by_mistake",
                          {{{"key", "Moved stop"}, {"trades", 2}, {"net", -500}},
                           {{"key", "Oversized"}, {"trades", 3}, {"net", -1200}},
                           {{"key", "Chased"}, {"trades", 1}, {"net", 300}}}},
                         {"by_setup",
                          {{{"key", "No setup"}, {"net", 900}, {"win_rate", 50.0}},
                           {{"key", "Breakout"}, {"net", 700}, {"win_rate", 66.7}}}}};
        QCOMPARE(reportInsights(stats, QStringLiteral("USD")),
                 QStringList({"\"Oversized\" cost you 12.00 over 3 trades.",
                              "Your best setup is \"Breakout\": +7.00, 66.7% win rate."}));
        // A net of zero cost nothing, and "No setup" is the only setup, so neither sentence is
        // written.
        const Json none{{"by_mistake", {{{"key", "A"}, {"net", 0}}}},
                        {"by_setup", {{{"key", "No setup"}, {"net", 1}}}}};
        QVERIFY(reportInsights(none, QStringLiteral("USD")).isEmpty());
    }

    void plannedStop_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<std::string>("sent");
        // Grouping commas are taken out before the number is read. What is sent is a number and
        // not the typed text, so 1.0850 in the next row goes out as 1.085.
        QTest::newRow("grouped") << "1,234.5" << true << std::string("1234.5");
        QTest::newRow("blanks") << "  1.0850 " << true << std::string("1.085");
        // Blank input is valid and means that no stop was planned; it is sent as null, while text
        // that cannot be read sets ok to false.
        QTest::newRow("empty") << "   " << true << std::string("null");
        QTest::newRow("text") << "abc" << false << std::string();
        // The exponent form is refused although it would be a valid number elsewhere.
        QTest::newRow("exponent") << "1e5" << false << std::string();
    }
    void plannedStop() {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(std::string, sent);
        const StopInput stop = parsePlannedStop(typed);
        QCOMPARE(stop.ok, ok);
        // Refused input has no value worth sending, so the body is checked for accepted rows
        // alone.
        if (ok) QCOMPARE(entryBody({}, stop.value)["planned_stop"].dump(), sent);
    }

    // Exactly these keys in this order; tags split and trimmed, notes trimmed, a cleared
    // rating is null.
    void entryRequest() {
        EntryDraft d;
        d.setup = QStringLiteral("Breakout");
        d.mistakes = {QStringLiteral("Moved stop"), QStringLiteral("Oversized")};
        d.emotionBefore = QStringLiteral("Calm");
        // Zero stands for no rating, which is sent as null; 4 is sent as it is.
        d.rating = 0;
        d.notes = QStringLiteral("   ");
        d.tags = QStringLiteral("London open, , A+ setup ,");
        const Json body = entryBody(d, 1.085);
        // The whole text is compared, so a changed key order fails too. Notes made of blanks
        // become an empty text, while the emotion left unset becomes null.
        QCOMPARE(body.dump(),
                 std::string(R"({"setup":"Breakout","notes":"","mistakes":["Moved stop",)"
                             R"("Oversized"],"tags":["London open","A+ setup"],)"
                             R"("emotion_before":"Calm","emotion_after":null,"rating":null,)"
                             R"("planned_stop":1.085})"));
        d.rating = 4;
        QCOMPARE(entryBody(d, std::nullopt)["rating"].dump(), std::string("4"));
    }

    void dayRequest() {
        // Unlike the notes of an entry, plan and review are sent untrimmed, with their blanks and
        // line break. A mood that was not chosen is null.
        QCOMPARE(dayBody(QStringLiteral(" plan "), QStringLiteral("review\n"), std::nullopt).dump(),
                 std::string(R"({"plan":" plan ","review":"review\n","mood":null})"));
        QCOMPARE(dayBody({}, {}, QStringLiteral("Calm"))["mood"].dump(), std::string("\"Calm\""));
    }

    void accountForm_data() {
        QTest::addColumn<bool>("creating");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("problem");
        // All three inputs are bad in this row, and the name is the one reported: the checks run
        // in the order name, email, password and stop at the first problem.
        QTest::newRow("names first") << true << " "
                                     << "bad"
                                     << "x"
                                     << "Enter your first and last name.";
        QTest::newRow("no dot") << true << "A"
                                << "a@b"
                                << "12345678"
                                << "Enter a valid email address.";
        QTest::newRow("short") << true << "A"
                               << "a@b.c"
                               << "1234567"
                               << "Use at least 8 characters for your password.";
        // Blanks count towards the eight characters, since the password is not trimmed.
        QTest::newRow("eight blanks") << true << "A"
                                      << "a@b.c"
                                      << "        "
                                      << "";
        // Signing in requires neither a name nor a password length; the email is still checked, as
        // the next row shows.
        QTest::newRow("sign in short") << false << ""
                                       << "a@b.c"
                                       << "1"
                                       << "";
        QTest::newRow("sign in bad mail") << false << ""
                                          << "ab.c"
                                          << "1"
                                          << "Enter a valid email address.";
    }
    void accountForm() {
        QFETCH(bool, creating);
        QFETCH(QString, first);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, problem);
        // An empty text in the problem column stands for no problem, which the function reports as
        // an empty optional.
        QCOMPARE(
            authProblem(creating, first, QStringLiteral("B"), email, password).value_or(QString()),
            problem);
    }

    void registerRequest() {
        // Names and email are trimmed, but the password goes out exactly as typed, because blanks
        // in it are part of it.
        QCOMPARE(registerBody(QStringLiteral(" A "), QStringLiteral("B "),
                              QStringLiteral(" a@b.c "), QStringLiteral(" pw  pw "))
                     .dump(),
                 std::string(R"({"first_name":"A","last_name":"B","email":"a@b.c",)"
                             R"("password":" pw  pw "})"));
    }

    // Trades with missing fields, ids that are not numbers and odd entries still read.
    void tradeRows() {
        // Each field is unusual in its own way, and none may make the row fail: the text id
        // becomes 0, 1234.5 rounds to 1235, the rating 4.6 rounds to 5, and tags that are no list
        // become an empty one.
        const Json row{{"id", "x"},
                       {"side", "SELL"},
                       {"net", 1234.5},
                       {"r_multiple", 2.0},
                       {"closed_at", "2026-03-05T10:15:00Z"},
                       {"stop_loss", nullptr},
                       {"entry",
                        {{"mistakes", {"A", 5, nullptr}},
                         {"rating", 4.6},
                         {"journaled_at", "2026-03-05T11:00:00Z"},
                         {"tags", "not a list"}}}};
        const JournalTrade t = readJournalTrade(row);
        QCOMPARE(t.id, qint64(0));
        QCOMPARE(t.side, Side::buy);  // only "sell" is a sell
        QCOMPARE(t.net, std::optional<qint64>(1235));
        // The text keeps the form in which the number was received, so 2.0 is not shortened to 2.
        QCOMPARE(t.rText, QStringLiteral("2.0"));
        QCOMPARE(t.closedAtMs,
                 std::optional<qint64>(
                     QDateTime(QDate(2026, 3, 5), QTime(10, 15), Qt::UTC).toMSecsSinceEpoch()));
        // A stop loss of null counts as no stop loss, the same as a missing key.
        QVERIFY(!t.hasStopLoss);
        QVERIFY(!t.closePrice);
        // The number among the mistakes is kept as text and the null is dropped.
        QCOMPARE(t.entry.mistakes, QStringList({"A", "5"}));
        QCOMPARE(t.entry.rating, std::optional<int>(5));
        QVERIFY(t.entry.journaled);
        QVERIFY(t.entry.tags.isEmpty());
        const JournalTrade bare = readJournalTrade(Json::object());
        // An empty object gives a trade whose optional figures are unset, not zero, so a screen
        // can tell unknown from nothing; the lots alone fall back to 0.
        QVERIFY(!bare.net && !bare.rMultiple && !bare.entry.journaled && bare.lots == 0);
    }
};

QTEST_MAIN(TestJournalState)
#include "tst_journal.moc"
