/*
 * Drives the preferences notifier against a scripted service and an in-memory secure store, and
 * checks what is in force, what is cached for the account and what is uploaded. A test scripts the
 * GET and PATCH answers and fills the cache, then signs in, since signing in starts the load. It
 * then awaits a change and compares the notifier's state, the stored copy and the bodies the
 * server recorded. Changes have to be applied on top of the service's document before they are
 * uploaded, and failed uploads stay pending for the next one.
 */
#include <QTest>

#include <functional>

#include "prefsfixture.h"
#include "state/devicelook.h"
#include "state/prefs.h"

using namespace ov;
using namespace ov::test;

namespace {

// Scripting the server and filtering its recorded requests both use this path, so the two cannot
// drift apart.
const QString kPrefs = t(QStringLiteral("/preferences"));

// A chart map as another device left it, every owner's entry present.
const QByteArray kStoredChart =
    "{'indicators':[{'id':'7','key':'sma'}],'drawings':{'EURUSD':[{'id':'1'}]},"
    "'trade':{'mode':'oneClick','count':2,'lots_c':10,'delay_ms':0},"
    "'view':{'grid':'dense','levels':'on'},'default_seeded':true}";

using Action = std::function<QCoro::Task<>(PrefsN&)>;

// JSON written with single quotes, which keeps the test's literals readable.
Json j(const QByteArray& text) {
    // Every single quote is replaced, so a literal cannot contain an apostrophe inside a value.
    QByteArray json = text;
    json.replace('\'', '"');
    return Json::parse(json.toStdString());
}

// The bodies of the preference uploads the service received, in order.
QList<Json> uploads(const ScriptServer& server) {
    QList<Json> bodies;
    for (const RecordedRequest& r : server.requests()) {
        // Loads use the same path, so the method has to be checked too. Uploads the service
        // answered with an error are in the list as well, because it is built from requests and
        // not from answers.
        if (r.method == "PATCH" && r.path == kPrefs) bodies.append(bodyOf(r));
    }
    return bodies;
}

QStringList texts(const Json& list) {
    QStringList out;
    // Each entry has to be a string; get throws for another type, which fails the test.
    for (const Json& e : list) out.append(QString::fromStdString(e.get<std::string>()));
    return out;
}

}  // namespace

// Lets an Action be a column of a test table. The macro has to stand outside any namespace and
// before the class that uses the type with QFETCH.
Q_DECLARE_METATYPE(Action)

class TestPrefs : public QObject {
    Q_OBJECT
private:
    StateFixture f;
    // The account most tests sign in with; anotherAccountDropsThePendingPatch() adds a second one.
    const SavedAccount m_a = account(QStringLiteral("S"), QStringLiteral("1"));

    PrefsN& prefs() { return f.scope->notifier(prefsProvider); }
    Async<UiPrefs> state() { return f.scope->read(prefsProvider); }
    // Runs the event loop until the state stops loading, for at most ten seconds. With a cached
    // copy that is true before the service has answered, so tests that need the service's answer
    // have to wait for something more.
    bool loaded() {
        return QTest::qWaitFor([this] { return !state().isLoading(); }, 10000);
    }
    // Empty when there is no notice to show.
    std::optional<QString> notice() { return f.scope->read(preferenceSyncErrorProvider); }
    // The account's cached copy as stored, or nothing.
    std::optional<UiPrefs> cached(const SavedAccount& a) {
        // Reads the store directly and not through the notifier, so it shows what a later start
        // would find and not just what is in memory.
        const auto it = f.secure->values.constFind(prefsCacheKey(a.key()));
        if (it == f.secure->values.cend()) return std::nullopt;
        return UiPrefs::fromCacheText(*it);
    }
    // init() scripts an empty document first, and tests that call this again rely on the new
    // answer taking its place.
    void serve(const Json& document) { f.server->on("GET", kPrefs).json(200, document); }
    // Signed in with the document on its way, from a slow cache or a slow service.
    bool signedInLoading(const Json& document, bool fromCache) {
        if (fromCache) {
            // The slow store has to be in place before cache() runs, because cache() writes into
            // whatever store f.secure points to at that moment.
            f.secure = std::make_shared<SlowSecureStore>(std::chrono::milliseconds(150));
            cache(m_a, document);
            serve(document);
        } else {
            // The delay leaves time to make a change after signing in and before the document
            // arrives.
            f.server->on("GET", kPrefs).json(200, document).delay(300);
        }
        // Also reports whether the load is still running, so a test fails here if the document
        // came too early, instead of passing without having tested the waiting.
        return f.signedIn(m_a) && state().isLoading();
    }
    void cache(const SavedAccount& a, const Json& document) {
        // The document goes through UiPrefs, so the stored text has the format the notifier reads.
        // This has to happen before signing in to be picked up as the first value.
        f.secure->values.insert(prefsCacheKey(a.key()), UiPrefs::parse(document).toCacheText());
    }

private slots:
    // Qt Test calls this before each test and before each row of a table, so no scripted answer or
    // stored value carries over.
    void init() {
        f.reset();
        // The tests on the device look start from one that is not saved; cacheSeedsTheDeviceLook()
        // expects it to stay that way for a dark theme.
        setStartingLook(DeviceLook());
        serve(Json::object());
        f.server->on("PATCH", kPrefs).json(200, Json::object());
    }

    void merge_data() {
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QByteArray>("addition");
        QTest::addColumn<QByteArray>("merged");
        QTest::newRow("empty base") << QByteArray("{}") << QByteArray("{'mobile':{'a':1}}")
                                    << QByteArray("{'mobile':{'a':1}}");
        // The value of a changes from 1 to 2, view survives because the addition does not mention
        // it, and drawings ends up with both E and G.
        QTest::newRow("nested maps combine, later wins")
            << QByteArray("{'mobile':{'a':1,'chart':{'view':{'x':1},'drawings':{'E':[1]}}}}")
            << QByteArray("{'mobile':{'a':2,'chart':{'drawings':{'G':[2]}}},'theme':'light'}")
            << QByteArray(
                   "{'mobile':{'a':2,'chart':{'view':{'x':1},'drawings':{'E':[1],'G':[2]}}},'theme'"
                   ":'light'}");
        // Lists are not joined, so a change to a list has to send the whole list. Null is stored
        // as a value and does not remove the key.
        QTest::newRow("lists and null replace")
            << QByteArray("{'mobile':{'hidden':['A','B'],'last':'X'}}")
            << QByteArray("{'mobile':{'hidden':['C'],'last':null}}")
            << QByteArray("{'mobile':{'hidden':['C'],'last':null}}");
        QTest::newRow("a map replaces a value that is none")
            << QByteArray("{'chart_settings':5}")
            << QByteArray("{'chart_settings':{'indicators':[]}}")
            << QByteArray("{'chart_settings':{'indicators':[]}}");
        // An empty map has no keys to bring in. Emptying a map through a merge is therefore not
        // possible, unlike a list, which an empty list replaces.
        QTest::newRow("an empty map keeps the base's")
            << QByteArray("{'mobile':{'a':1}}") << QByteArray("{'mobile':{}}")
            << QByteArray("{'mobile':{'a':1}}");
    }
    void merge() {
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, addition);
        QFETCH(QByteArray, merged);
        const Json b = j(base);
        const Json a = j(addition);
        QCOMPARE(PreferenceSyncQueue::merge(b, a).dump(), j(merged).dump());
        // The inputs stay as they were.
        QCOMPARE(b.dump(), j(base).dump());
        QCOMPARE(a.dump(), j(addition).dump());
    }

    void firstLoad_data() {
        QTest::addColumn<bool>("withCache");
        QTest::addColumn<int>("serviceStatus");
        QTest::addColumn<QStringList>("shown");   // the favourites shown once loaded
        QTest::addColumn<QStringList>("stored");  // those of the cached copy afterwards
        const QStringList service{QStringLiteral("GBPUSD")};
        const QStringList device{QStringLiteral("EURUSD")};
        // The columns are whether a cached copy exists, the status of the service's answer, the
        // favourites shown and those stored.
        QTest::newRow("no cache: the service's copy, cached") << false << 200 << service << service;
        QTest::newRow("no cache, service fails: the defaults")
            << false << 503 << QStringList() << QStringList();
        QTest::newRow("cache: replaced by the service's copy") << true << 200 << service << service;
        QTest::newRow("cache, service fails: the cache stays") << true << 503 << device << device;
    }
    void firstLoad() {
        QFETCH(bool, withCache);
        QFETCH(int, serviceStatus);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, stored);
        // Only a 200 carries a preference document; the failing rows get an error body instead.
        f.server->on("GET", kPrefs)
            .json(serviceStatus, serviceStatus == 200 ? j("{'mobile':{'favourites':['GBPUSD']}}")
                                                      : Json{{"detail", "down"}});
        if (withCache) cache(m_a, j("{'mobile':{'favourites':['EURUSD']}}"));
        QVERIFY(f.signedIn(m_a));

        // Taken right after signing in, without waiting, to see what the user would be shown
        // first.
        const Async<UiPrefs> first = state();
        if (withCache) {
            // The cached copy at once, before the service answered.
            QVERIFY(first.hasValue() && !first.isLoading());
            QCOMPARE(first.value().favourites(), QStringList{QStringLiteral("EURUSD")});
        }
        QVERIFY(loaded());
        // In the rows with a cache, loaded() returns at once, so the request itself has to be
        // waited for as well.
        QVERIFY(QTest::qWaitFor([&] { return f.server->count("GET", kPrefs) >= 1; }, 5000));
        // The service's copy replaces the cached one a little after the request was counted, hence
        // another wait and not a direct comparison.
        QVERIFY(QTest::qWaitFor([&] { return state().value().favourites() == shown; }, 5000));
        // A failing service leaves the cached copy or the defaults in force and does not turn the
        // state into an error.
        QVERIFY(!state().hasError());
        const std::optional<UiPrefs> copy = cached(m_a);
        // Without a cache, a failed load must not store the defaults, or they would later look
        // like a real copy of the account's preferences.
        QCOMPARE(copy.has_value(), withCache || serviceStatus == 200);
        if (copy) QCOMPARE(copy->favourites(), stored);
    }

    // A change made while the service's copy is on its way is made again on top of it: what
    // another device stored wins for the rest, and the upload waits for it.
    void changeDuringRefreshGoesOnTopOfTheService() {
        // one_tap is set only in the cached copy and buy_left only in the service's, so the checks
        // below can tell which document the result was built on.
        cache(m_a, j("{'mobile':{'favourites':['EURUSD'],'one_tap':true}}"));
        f.server->on("GET", kPrefs)
            .json(200, j("{'mobile':{'favourites':['GBPUSD'],'buy_left':true}}"))
            .delay(300);
        QVERIFY(f.signedIn(m_a));
        // The cached copy counts as loaded, but fromService() still tells that the service has not
        // confirmed it.
        QVERIFY(!state().isLoading());
        QVERIFY(!prefs().fromService());
        const QList<Json> none = uploads(*f.server);
        // The task finishes only after the delayed answer has arrived, which is why fromService()
        // holds right after it.
        awaitTask(prefs().toggleFavourite(QStringLiteral("XAUUSD")));
        QVERIFY(prefs().fromService());
        // The change waited for the request already under way and did not start a second one.
        QCOMPARE(f.server->count("GET", kPrefs), 1);
        // EURUSD was only in the cached copy, so it is gone. XAUUSD is the change, made again on
        // the service's list.
        const QStringList both{QStringLiteral("GBPUSD"), QStringLiteral("XAUUSD")};
        QCOMPARE(state().value().favourites(), both);
        QVERIFY(state().value().buyLeft());
        // The cached copy had this set. The service's document replaces the cached one as a whole
        // and does not merge with it.
        QVERIFY(!state().value().oneTap());
        QCOMPARE(cached(m_a)->favourites(), both);
        QVERIFY(none.isEmpty());
        const QList<Json> sent = uploads(*f.server);
        QCOMPARE(sent.size(), 1);
        // The list holds the service's GBPUSD too, because uploading XAUUSD alone would replace
        // the stored list and lose it.
        QCOMPARE(sent[0].dump(), j("{'mobile':{'favourites':['GBPUSD','XAUUSD']}}").dump());
    }

    // A failed load says so and is tried again; a change made meanwhile is in force here and
    // goes to the service only on top of its copy. A retry loads at once.
    void failedLoadIsRetriedBeforeAnyUpload_data() {
        QTest::addColumn<bool>("withCache");
        QTest::newRow("no cache") << false;
        QTest::newRow("cache") << true;
    }
    void failedLoadIsRetriedBeforeAnyUpload() {
        QFETCH(bool, withCache);
        if (withCache) cache(m_a, j("{'mobile':{'favourites':['EURUSD']}}"));
        f.server->on("GET", kPrefs).json(503, Json{{"detail", "down"}});
        QVERIFY(f.signedIn(m_a));
        QVERIFY(loaded());
        // With a cache the state is ready before the service fails, so the notice has to be waited
        // for separately.
        QVERIFY(QTest::qWaitFor([&] { return notice() == kPreferenceLoadNotice; }, 10000));
        awaitTask(prefs().toggleFavourite(QStringLiteral("XAUUSD")));
        QVERIFY(state().value().favourites().contains(QStringLiteral("XAUUSD")));
        // The service's list is still unknown here. Sending the local one would overwrite
        // favourites stored from another device.
        QVERIFY(uploads(*f.server).isEmpty());
        QCOMPARE(notice(), kPreferenceLoadNotice);

        // Counted before the service is scripted to recover, so the check after retrySync() sees
        // only new requests.
        const int gets = f.server->count("GET", kPrefs);
        f.server->on("GET", kPrefs).json(200, j("{'mobile':{'favourites':['GBPUSD']}}"));
        awaitTask(prefs().retrySync());
        // Compared with more than and not with an exact number, since the notifier also repeats
        // the load by itself.
        QVERIFY(f.server->count("GET", kPrefs) > gets);
        QVERIFY(prefs().fromService());
        const QStringList both{QStringLiteral("GBPUSD"), QStringLiteral("XAUUSD")};
        // The change made during the failure is applied again to the document that arrived, so
        // both entries are there and the cached EURUSD is not.
        QCOMPARE(state().value().favourites(), both);
        const QList<Json> sent = uploads(*f.server);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].dump(), j("{'mobile':{'favourites':['GBPUSD','XAUUSD']}}").dump());
        // The load notice goes away once the service has answered.
        QVERIFY(!notice());
    }

    // A change made before the account's preferences arrived applies on top of them.
    void changeWhileLoading_data() {
        QTest::addColumn<bool>("fromCache");
        QTest::newRow("service copy") << false;
        QTest::newRow("cached copy") << true;
    }
    void changeWhileLoading() {
        QFETCH(bool, fromCache);
        const Json document = j("{'mobile':{'favourites':['GBPUSD']}}");
        QVERIFY(signedInLoading(document, fromCache));
        // No preferences are known yet at this point. Applied to the defaults, the change would
        // give a list with EURUSD alone and upload it over GBPUSD.
        awaitTask(prefs().toggleFavourite(QStringLiteral("EURUSD")));

        // The order matters: the stored entry comes first, and the later change is appended to it.
        const QStringList both{QStringLiteral("GBPUSD"), QStringLiteral("EURUSD")};
        QCOMPARE(state().value().favourites(), both);
        QCOMPARE(cached(m_a)->favourites(), both);
        const QList<Json> sent = uploads(*f.server);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(texts(sent[0]["mobile"]["favourites"]), both);
    }

    // A chart change made before the account's preferences arrived is an edit of them: the
    // stored studies, drawings, trade mode, view and opening survive it, and the upload carries
    // only the entry it changed.
    void chartEditWhileLoading_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QByteArray>("key");    // the one entry changed
        QTest::addColumn<QByteArray>("value");  // its value afterwards
        QTest::addColumn<bool>("fromCache");
        // The expected view is built from the stored one with a single field changed, so the
        // comparison fails if the edit started from an empty chart.
        const Json view =
            chartViewOf(j(kStoredChart)).copyWith({.dockPos = QStringLiteral("top")}).toMap();
        // Three edits with two sources each make six rows; addRow() is used because the names are
        // put together from both.
        for (const bool fromCache : {false, true}) {
            const char* from = fromCache ? ", cached copy" : ", service copy";
            QTest::addRow("a view field%s", from) << Action([](PrefsN& n) {
                return n.updateChartView({.dockPos = QStringLiteral("top")});
            }) << QByteArray("view") << QByteArray::fromStdString(view.dump())
                                                  << fromCache;
            // The edit appends to the chart it is handed. If that were the default chart and not
            // the stored one, study 7 would be missing from the result.
            QTest::addRow("one more study%s", from)
                << Action([](PrefsN& n) {
                       return n.updateChart([](const Json& chart) -> std::optional<Json> {
                           Json next = chart;
                           next["indicators"].push_back(j("{'id':'8','key':'rsi'}"));
                           return next;
                       });
                   })
                << QByteArray("indicators")
                << QByteArray(R"([{"id":"7","key":"sma"},{"id":"8","key":"rsi"}])") << fromCache;
            // The stored chart has no such key, so this covers adding an entry as opposed to
            // changing one.
            QTest::addRow("a key of its own%s", from) << Action([](PrefsN& n) {
                return n.updateChart([](const Json& chart) -> std::optional<Json> {
                    Json next = chart;
                    next["sounds_silent"] = true;
                    return next;
                });
            }) << QByteArray("sounds_silent") << QByteArray("true")
                                                      << fromCache;
        }
    }
    void chartEditWhileLoading() {
        QFETCH(Action, action);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(bool, fromCache);
        // The stored chart is still in its single-quoted form here, so it can be joined into the
        // text and converted together with the rest.
        const Json document = j("{'mobile':{'chart':" + kStoredChart + "}}");
        QVERIFY(signedInLoading(document, fromCache));
        awaitTask(action(prefs()));

        Json expected = j(kStoredChart);
        // The values come as real JSON with double quotes, so they are parsed directly and not
        // through j().
        expected[key.toStdString()] = Json::parse(value.toStdString());
        QCOMPARE(state().value().chart().dump(), expected.dump());
        QCOMPARE(cached(m_a)->chart().dump(), expected.dump());
        const QList<Json> sent = uploads(*f.server);
        QCOMPARE(sent.size(), 1);
        Json chart = sent[0]["mobile"]["chart"];
        // The whole text is compared, so another entry of the chart in the upload fails the test.
        // The changed entry is sent complete, with view including the fields that did not change,
        // unlike the nested differences setChart() sends in patches_data().
        QCOMPARE(QByteArray::fromStdString(chart.dump()),
                 "{\"" + key +
                     "\":" + QByteArray::fromStdString(expected[key.toStdString()].dump()) + "}");
    }

    void patches_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QByteArray>("patch");  // empty: nothing is sent
        // The theme is sent in two places, once at the top level and once as theme_name under
        // mobile.
        QTest::newRow("theme") << Action([](PrefsN& n) { return n.setTheme("light"); })
                               << QByteArray("{'theme':'light','mobile':{'theme_name':'light'}}");
        // A custom theme's own name goes only into theme_name. The top-level theme gets the base,
        // light here, while the full definition sits under mobile.
        QTest::newRow("custom theme on a light base")
            << Action([](PrefsN& n) {
                   return n.setCustom(Json{{"base", "light"}});
               })
            << QByteArray(
                   "{'theme':'light','mobile':{'custom_theme':{'base':'light'},'theme_name':'"
                   "custom'}}");
        QTest::newRow("market") << Action([](PrefsN& n) { return n.setMarket("asia"); })
                                << QByteArray("{'mobile':{'market_colours':'asia'}}");
        // The list is complete and not just the new symbol, because lists replace each other. It
        // is repeated at the top level as hidden_symbols, so both have to change together.
        QTest::newRow("hidden") << Action([](PrefsN& n) { return n.toggleHidden("XAUUSD"); })
                                << QByteArray(
                                       "{'mobile':{'hidden':['GBPUSD','XAUUSD']},'hidden_symbols':["
                                       "'GBPUSD','XAUUSD']}");
        // The lists are sent empty and not left out; a missing key would leave the stored symbols
        // hidden.
        QTest::newRow("show all hidden")
            << Action([](PrefsN& n) { return n.showAllHidden(); })
            << QByteArray("{'mobile':{'hidden':[]},'hidden_symbols':[]}");
        QTest::newRow("favourite off")
            << Action([](PrefsN& n) { return n.toggleFavourite("EURUSD"); })
            << QByteArray("{'mobile':{'favourites':[]}}");
        // The first task is not awaited. Uploads run in order, so awaiting the second covers both,
        // and the test compares only the last upload, the one with the muted list.
        QTest::newRow("pinned and muted") << Action([](PrefsN& n) -> QCoro::Task<> {
            n.togglePinned("p1");
            co_await n.toggleMuted("m1");
        }) << QByteArray("{'mobile':{'muted':['m0','m1']}}");
        QTest::newRow("unmute all") << Action([](PrefsN& n) { return n.unmuteAll(); })
                                    << QByteArray("{'mobile':{'muted':[]}}");
        // GBPUSD has drawings too but is not part of the patch, since only the symbol that changed
        // is sent. The same drawings go into chart_settings under the name analysis_drawings.
        QTest::newRow("one symbol's drawings")
            << Action([](PrefsN& n) {
                   Json chart = n.cur().chart();
                   chart["drawings"]["EURUSD"] = j("[{'id':'1'},{'id':'3'}]");
                   return n.setChart(chart);
               })
            << QByteArray(
                   "{'mobile':{'chart':{'drawings':{'EURUSD':[{'id':'1'},{'id':'3'}]}}},'chart_"
                   "settings':{'analysis_drawings':{'EURUSD':[{'id':'1'},{'id':'3'}]}}}");
        // The view has no counterpart in chart_settings, which is therefore sent empty.
        QTest::newRow("display settings") << Action([](PrefsN& n) {
            Json chart = n.cur().chart();
            chart["view"]["grid"] = "none";
            return n.setChart(chart);
        }) << QByteArray("{'mobile':{'chart':{'view':{'grid':'none'}}},'chart_settings':{}}");
        QTest::newRow("studies") << Action([](PrefsN& n) {
            Json chart = n.cur().chart();
            chart["indicators"] = j("[{'key':'sma'}]");
            return n.setChart(chart);
        })
                                 << QByteArray(
                                        "{'mobile':{'chart':{'indicators':[{'key':'sma'}]}},'chart_"
                                        "settings':{'indicators':[{'key':'sma'}]}}");
        // The served document does not mention one_tap, and false is already in force, so there is
        // no difference to send.
        QTest::newRow("no effect: nothing")
            << Action([](PrefsN& n) { return n.setOneTap(false); }) << QByteArray();
        // The served document names no theme, so dark is in force as the default.
        QTest::newRow("the same theme: nothing")
            << Action([](PrefsN& n) { return n.setTheme("dark"); }) << QByteArray();
        // The function returns an equal map, and the comparison of contents decides, not the fact
        // that a value came back.
        QTest::newRow("the same chart map: nothing") << Action([](PrefsN& n) {
            return n.updateChart([](const Json& chart) { return std::optional<Json>(chart); });
        }) << QByteArray();
        QTest::newRow("another last symbol")
            << Action([](PrefsN& n) { return n.setLastSymbol("GBPUSD"); })
            << QByteArray("{'mobile':{'last_symbol':'GBPUSD'}}");
        QTest::newRow("the same last symbol: nothing")
            << Action([](PrefsN& n) { return n.setLastSymbol("EURUSD"); }) << QByteArray();
    }
    void patches() {
        QFETCH(Action, action);
        QFETCH(QByteArray, patch);
        // The document gives the rows something to act on: a favourite to remove, a hidden symbol
        // to add to, and drawings for two symbols so that leaving one of them out can be seen.
        serve(
            j("{'mobile':{'favourites':['EURUSD'],'hidden':['GBPUSD'],'muted':['m0'],"
              "'last_symbol':'EURUSD','chart':{'view':{'grid':'normal'},"
              "'drawings':{'EURUSD':[{'id':'1'}],'GBPUSD':[{'id':'2'}]}}}}"));
        QVERIFY(f.signedIn(m_a));
        QVERIFY(loaded());
        const UiPrefs before = state().value();

        awaitTask(action(prefs()));
        const QList<Json> sent = uploads(*f.server);
        if (patch.isEmpty()) {
            QCOMPARE(sent.size(), 0);
            // A change without effect must leave the state equal as well, not only skip the
            // upload.
            QVERIFY(state().value() == before);
            return;
        }
        QVERIFY(!sent.isEmpty());
        // A row may cause more than one upload, as the pinned and muted one does, so the last is
        // compared.
        QCOMPARE(sent.last().dump(), j(patch).dump());
        // In force, cached and the device look following it.
        QCOMPARE(cached(m_a)->toCacheText(), state().value().toCacheText());
        const DeviceLook look = f.scope->read(deviceLookProvider);
        // Checked for each row that uploads, so also after changes that have nothing to do with
        // colours.
        QVERIFY(look.isSaved(state().value().theme(), state().value().market(),
                             state().value().custom()));
        QVERIFY(!notice());
    }

    void uploadsRunOneAfterAnother() {
        QVERIFY(f.signedIn(m_a));
        QVERIFY(loaded());
        // The slow answer keeps the first upload open while the next two changes are made.
        f.server->on("PATCH", kPrefs).json(200, Json::object()).delay(150);
        // The three tasks are started without awaiting them and kept in variables, so that they
        // overlap and can be awaited one by one further down.
        QCoro::Task<> first = prefs().setTimeframe(QStringLiteral("H1"));
        QCoro::Task<> second = prefs().setChartStyle(QStringLiteral("bars"));
        QCoro::Task<> third = prefs().setOneTap(true);
        // All three are in force at once.
        QCOMPARE(state().value().timeframe(), QStringLiteral("H1"));
        QCOMPARE(state().value().chartStyle(), QStringLiteral("bars"));
        QVERIFY(state().value().oneTap());

        // Each upload is sent only once the one before was answered.
        awaitTask(std::move(first));
        QCOMPARE(f.server->count("PATCH", kPrefs), 1);
        awaitTask(std::move(second));
        QCOMPARE(f.server->count("PATCH", kPrefs), 2);
        awaitTask(std::move(third));
        const QList<Json> sent = uploads(*f.server);
        // Waiting changes are not combined: three changes give three uploads in the order they
        // were made, each with its own entry. Merging is kept for uploads that failed.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0].dump(), j("{'mobile':{'timeframe':'H1'}}").dump());
        QCOMPARE(sent[1].dump(), j("{'mobile':{'chart_style':'bars'}}").dump());
        QCOMPARE(sent[2].dump(), j("{'mobile':{'one_tap':true}}").dump());
    }

    void failedUploadsAreMergedIntoTheNext() {
        QVERIFY(f.signedIn(m_a));
        QVERIFY(loaded());
        // The answers are used up in order: the first two uploads fail and the third, sent by the
        // retry, succeeds.
        f.server->on("PATCH", kPrefs)
            .json(503, Json{{"detail", "down"}})
            .json(503, Json{{"detail", "down"}})
            .json(200, Json::object());

        awaitTask(prefs().toggleFavourite(QStringLiteral("EURUSD")));
        QCOMPARE(notice(), kPreferenceSyncNotice);
        // Kept on the device all the same.
        QCOMPARE(state().value().favourites(), QStringList{QStringLiteral("EURUSD")});
        QCOMPARE(cached(m_a)->favourites(), QStringList{QStringLiteral("EURUSD")});

        // This upload also carries the favourites that failed before, and it fails too, so the
        // notice stays.
        awaitTask(prefs().setSounds(false));
        QCOMPARE(notice(), kPreferenceSyncNotice);
        awaitTask(prefs().retrySync());
        QVERIFY(!notice());

        const QList<Json> sent = uploads(*f.server);
        QCOMPARE(sent.size(), 3);
        // The patch holds both changes, merged from the failed one and the new one.
        QCOMPARE(sent[1].dump(), j("{'mobile':{'favourites':['EURUSD'],'sounds':false}}").dump());
        // The retry sends the pending patch again unchanged, as no other change was made in
        // between.
        QCOMPARE(sent[2].dump(), sent[1].dump());

        // Nothing pending: a retry sends nothing, and the next change only its own entry.
        awaitTask(prefs().retrySync());
        QCOMPARE(f.server->count("PATCH", kPrefs), 3);
        // The pending patch was dropped after the success, so the earlier favourites and sounds
        // must not show up here again.
        awaitTask(prefs().setBuyLeft(true));
        QCOMPARE(uploads(*f.server).last().dump(), j("{'mobile':{'buy_left':true}}").dump());
    }

    void retryWithNothingPendingKeepsTheNotice() {
        QVERIFY(f.signedIn(m_a));
        QVERIFY(loaded());
        // A made-up text, so the check below can tell that the notice was left alone and not set
        // again.
        f.scope->notifier(preferenceSyncErrorProvider).set(QStringLiteral("earlier"));
        awaitTask(prefs().retrySync());
        // There is nothing to upload, so there is also no success that could clear the notice.
        QCOMPARE(f.server->count("PATCH", kPrefs), 0);
        QCOMPARE(notice(), QStringLiteral("earlier"));
    }

    void anotherAccountDropsThePendingPatch() {
        QVERIFY(f.signedIn(m_a));
        QVERIFY(loaded());
        // The first account's upload fails and leaves a patch pending; uploads after it succeed.
        f.server->on("PATCH", kPrefs).json(503, Json{{"detail", "down"}}).json(200, Json::object());
        awaitTask(prefs().setMarginBand(QStringLiteral("slim")));
        QCOMPARE(notice(), kPreferenceSyncNotice);

        const SavedAccount b = account(QStringLiteral("S"), QStringLiteral("2"));
        // The switch happens while the first account's margin band has not reached the service.
        QVERIFY(awaitTask(f.controller().switchTo(b)));
        QCOMPARE(f.key(), b.key());
        // The notice stays until an upload of the account now signed in succeeds.
        QCOMPARE(notice(), kPreferenceSyncNotice);
        awaitTask(prefs().setTimeframe(QStringLiteral("D1")));
        QVERIFY(!notice());
        // The timeframe is the only entry. A margin band in this patch would mean that one
        // account's setting was written into the other's preferences.
        QCOMPARE(uploads(*f.server).last().dump(), j("{'mobile':{'timeframe':'D1'}}").dump());
        // Each account's cached copy holds its own changes.
        QCOMPARE(cached(m_a)->marginBand(), QStringLiteral("slim"));
        // The service has an empty document for the second account, so this is the default value
        // and not the one set before the switch.
        QCOMPARE(cached(b)->marginBand(), QStringLiteral("full"));
        QCOMPARE(cached(b)->timeframe(), QStringLiteral("D1"));
    }

    void withoutAccountNothingIsStoredOrSent() {
        f.start();  // no saved account, and the service opens no demo account
        QVERIFY(f.settle());
        QCOMPARE(f.key(), QString());
        // Without an account the defaults are in force at once, and there is no document to wait
        // for.
        QVERIFY(state().value() == UiPrefs());
        awaitTask(prefs().setOneTap(true));
        // The change still applies in memory, so the controls work before anyone signs in.
        QVERIFY(state().value().oneTap());
        QCOMPARE(f.server->count("PATCH", kPrefs), 0);
        QCOMPARE(f.server->count("GET", kPrefs), 0);
    }

    // The first cached copy of an account seeds the device look unless its theme is "dark".
    void cacheSeedsTheDeviceLook_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("seeded");
        QTest::newRow("light") << QStringLiteral("light") << true;
        QTest::newRow("dark") << QStringLiteral("dark") << false;
    }
    void cacheSeedsTheDeviceLook() {
        QFETCH(QString, theme);
        QFETCH(bool, seeded);
        // No copy is cached beforehand, so the one stored from this answer is the account's first.
        // Both rows carry the asia colours, which shows that the theme alone decides: with dark,
        // the market colours are not taken over either.
        serve(j("{'mobile':{'theme_name':'" + theme.toUtf8() + "','market_colours':'asia'}}"));
        QVERIFY(f.signedIn(m_a));
        QVERIFY(loaded());
        const DeviceLook look = f.scope->read(deviceLookProvider);
        QCOMPARE(look.saved(), seeded);
        if (seeded) {
            QCOMPARE(look.theme(), theme);
            QCOMPARE(look.market(), QStringLiteral("asia"));
            // The look is stored under a key of its own, apart from the accounts' cached copies.
            QVERIFY(f.secure->values.contains(DeviceLook::kKey));
        }
    }
};

// Supplies the application whose event loop the waits and the awaited tasks run on.
QTEST_MAIN(TestPrefs)
#include "tst_prefs.moc"
