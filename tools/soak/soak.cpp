// orvane-soak: the whole terminal, offscreen, signed in against a trading service for a number
// of minutes of scripted use, printing its resident memory as it goes.
//
//   orvane-soak --url http://127.0.0.1:PORT/api/t/v1 --minutes 30 [--sample 60]
//
// Every two seconds it takes one step of a fixed round: the chart moves through every timeframe
// of six symbols, twelve studies and sixty drawings are set up on the first, the window switches
// between the wide and the tabbed form, and the tabbed form goes through its five tabs. The
// service is expected to fail some requests (scripts/soak starts it so), as a flaky network would.
// One line per sample: "rss MINUTE KB ANON_KB", then "start", "end" and their ratio.

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QMainWindow>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <optional>

#include "chart/drawing.h"
#include "core/sounds.h"
#include "data/vault.h"
#include "main.h"
#include "platform/prefsstore.h"
#include "platform/registry.h"
#include "platform/securestore.h"
#include "platform/sound.h"
#include "reactive/reactive.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/session.h"

using namespace ov;

namespace {

// Run length and sample spacing are both turned into counts of this step: 30 minutes are 900
// steps.
constexpr int kStepMs = 2000;
// Soak::step relies on there being 6 symbols and 7 timeframes through its literal 42 and 7; change
// them together.
const char* const kSymbols[] = {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD", "BTCUSD", "US500"};
const char* const kTimeframes[] = {"M1", "M5", "M15", "M30", "H1", "H4", "D1"};
const char* const kStudies[] = {"sma",     "ema",      "wma", "bollinger", "ichimoku",   "sar",
                                "keltner", "donchian", "rsi", "macd",      "stochastic", "atr"};

// Trade sounds that load and play nothing: a soak measures memory, not the audio device.
class SilentSound : public SoundOutput {
public:
    // A coroutine that returns at once, so a caller awaiting the load carries on without delay.
    QCoro::Task<void> load(QUrl, std::chrono::milliseconds) override { co_return; }
    QCoro::Task<void> seekToStart(std::chrono::milliseconds) override { co_return; }
    void play() override {}
};

// Both in kB. A total of zero means that no reading was taken, which step and finish test for.
struct Rss {
    long total = 0;
    long anon = 0;
};

// Reads Linux's own account of this process. A line such as "VmRSS:   12345 kB" is squeezed to
// single spaces and split, which puts the number in parts[1]. Both figures stay zero if the file
// cannot be opened.
Rss rss() {
    Rss out;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2) continue;
        if (parts[0] == "VmRSS:") out.total = parts[1].toLong();
        if (parts[0] == "RssAnon:") out.anon = parts[1].toLong();
    }
    return out;
}

// Sixty drawings of every tool around `price`, one bar apart from `fromMs` on.
Json drawingsAround(double price, qint64 fromMs, qint64 barMs) {
    Json list = Json::array();
    for (int i = 0; i < 60; ++i) {
        const DrawTool tool = kDrawTools[std::size_t(i) % kDrawTools.size()];
        const qint64 t = fromMs + i * barMs;
        // Spreads the drawings over seven levels, from 0.12% below the price to 0.12% above it.
        const double p = price * (1 + 0.0004 * (i % 7 - 3));
        std::vector<DPoint> pts{DPoint::fromMs(t, p)};
        // These three tools take one point. The others get a second one, 12 bars later and 0.1%
        // higher.
        if (tool != DrawTool::horizontal && tool != DrawTool::vertical && tool != DrawTool::text)
            pts.push_back(DPoint::fromMs(t + 12 * barMs, p * 1.001));
        // These two need a third point, at the time of the second but 0.1% below the first.
        if (tool == DrawTool::position || tool == DrawTool::channel)
            pts.push_back(DPoint::fromMs(t + 12 * barMs, p * 0.999));
        list.push_back(Drawing(QStringLiteral("soak%1").arg(i + 1), tool, std::move(pts),
                               tool == DrawTool::text ? QStringLiteral("Soak") : QString())
                           .toJson());
    }
    return list;
}

// Gives nothing both when there is no list of quotes and when the list lacks the symbol; step
// handles the two alike.
std::optional<Quote> quoteOf(Scope& scope, const QString& symbol) {
    if (const auto quotes = vo(scope.read(quotesProvider)))
        for (const Quote& q : *quotes)
            if (q.symbol == symbol) return q;
    return std::nullopt;
}

// Drives the terminal from one timer. Each tick runs step, which picks the symbol, timeframe and
// window form from m_step alone, so two runs follow the same script. Memory readings are taken
// along the way, and finish compares them and quits the application.
class Soak {
public:
    // The sample spacing is at least one step, as step divides by it: 1 second would otherwise
    // come to 0 steps.
    Soak(QMainWindow& window, int minutes, int sampleSeconds)
        : m_window(window)
        , m_steps(minutes * 60'000 / kStepMs)
        , m_sampleSteps(std::max(1, sampleSeconds * 1000 / kStepMs)) {}

    // Prints a reading before any step has run. The timer is a member, so its connection to this
    // object ends with it.
    void start() {
        print(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { step(); });
        m_timer.start(kStepMs);
    }

private:
    void step() {
        Scope* scope = appScope();
        // A tick without a scope is not counted, so the run's length is measured only from when
        // the application has one.
        if (!scope) return;
        ++m_step;
        // Timeframes change fastest: step 16 gives 16 / 7 = 2, USDJPY, and 16 % 7 = 2, M15.
        const int round = m_step % 42;  // 6 symbols x 7 timeframes
        const QString symbol = QString::fromLatin1(kSymbols[round / 7]);
        if (const auto q = quoteOf(*scope, symbol)) {
            scope->notifier(chartSymbolProvider).set(q->id);
            // Done once, on the first symbol found with a quote, because the drawings are placed
            // around its bid. If none of steps 1 to 6 finds EURUSD, a later symbol gets them.
            if (!m_chartSetUp) setUpChart(*scope, *q);
            m_chartSetUp = true;
            // The starting figure waits for the first quote, so it leaves out the time spent
            // before data arrived.
            if (!m_start.total) m_start = rss();
        } else {
            std::fprintf(stderr, "step %d: no quote of %s yet\n", m_step, qPrintable(symbol));
        }
        scope->notifier(prefsProvider).setTimeframe(QString::fromLatin1(kTimeframes[round % 7]));
        // The wide form for three rounds, then the tabbed form through its tabs.
        const bool narrow = (m_step / 42) % 4 == 3;
        m_window.resize(narrow ? QSize(430, 900) : QSize(1480, 920));
        // Tabbed rounds start 168 steps apart, which is 3 more than a multiple of 5, so a given
        // symbol and timeframe meets all five tabs over five such rounds.
        if (narrow) scope->notifier(tabProvider).set(m_step % 5);
        if (m_step % m_sampleSteps == 0) print(m_step * kStepMs / 1000);
        // Step 150. Shorter runs never get here, and finish then prints no ratio.
        if (m_step == 5 * 60'000 / kStepMs) m_fiveMinutes = rss();
        if (m_step == 15) report(*scope);
        if (m_step >= m_steps) finish();
    }

    void setUpChart(Scope& scope, const Quote& q) {
        Json studies = Json::array();
        for (const char* key : kStudies) studies.push_back(Json{{"key", key}});
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // One-minute bars from 200 minutes ago: the last drawing starts 141 minutes back and ends
        // 129 minutes back, so all lie in the past.
        const Json drawings = drawingsAround(q.bid, now - 200 * 60'000, 60'000);
        // Captures by copy, so the callback does not depend on this call's locals. It replaces the
        // studies and this symbol's drawings but keeps the chart's other settings.
        scope.notifier(prefsProvider).updateChart([=](const Json& chart) -> std::optional<Json> {
            Json next = chart.is_object() ? chart : Json::object();
            next["indicators"] = studies;
            next["drawings"][q.symbol.toStdString()] = drawings;
            return next;
        });
    }

    // What the scripted set-up has reached, so that a soak that drives nothing is seen.
    static void report(Scope& scope) {
        const UiPrefs prefs = scope.notifier(prefsProvider).cur();
        const Json& chart = prefs.chart();
        const auto count = [&](const char* key) {
            // The key is checked first because operator[] on a const Json must not be given a
            // missing one.
            return chart.contains(key) && chart[key].is_array() ? int(chart[key].size()) : 0;
        };
        int drawings = 0;
        if (chart.contains("drawings") && chart["drawings"].is_object())
            for (const auto& [symbol, list] : chart["drawings"].items())
                drawings += list.is_array() ? int(list.size()) : 0;
        std::fprintf(stderr, "set up: %d studies, %d drawings, timeframe %s\n", count("indicators"),
                     drawings, qPrintable(prefs.timeframe()));
    }

    static void print(int seconds) {
        const Rss now = rss();
        std::printf("rss %4d s %7ld kB (anonymous %7ld kB)\n", seconds, now.total, now.anon);
        // Standard output is buffered in blocks when sent to a file or pipe; flushing makes the
        // line show up at once.
        std::fflush(stdout);
    }

    // Stops the timer first so that no further step runs, and ends the event loop that main is
    // waiting in.
    void finish() {
        m_timer.stop();
        const Rss end = rss();
        std::printf("start %ld kB\n", m_start.total);
        if (m_fiveMinutes.total)
            std::printf("after 5 minutes %ld kB\nend %ld kB, %.3f of the 5-minute figure\n",
                        m_fiveMinutes.total, end.total,
                        double(end.total) / double(m_fiveMinutes.total));
        else
            std::printf("end %ld kB\n", end.total);
        std::fflush(stdout);
        QApplication::quit();
    }

    QMainWindow& m_window;
    int m_steps;
    int m_sampleSteps;
    int m_step = 0;
    // Keeps step from writing the studies and drawings again on later quotes.
    bool m_chartSetUp = false;
    Rss m_start;
    Rss m_fiveMinutes;
    QTimer m_timer;
};

// The account and both stores must be in place before appMain, which gets them through the
// registry. The stores live in memory, so no sign-in or preference carries over to the next run.
// The parameters taken by reference must outlive the coroutine; soak starts last, once the window
// is shown.
QCoro::Task<> run(QMainWindow& window, PlatformRegistry& registry, QUrl url, Soak& soak) {
    SavedAccount account;
    account.serverCode = QStringLiteral("orvane-demo");
    account.serverName = QStringLiteral("Orvane Demo");
    account.login = QStringLiteral("1000001");
    account.password = QStringLiteral("demo-pass-1");
    account.isDemo = true;
    auto secure = std::make_shared<MemorySecureStore>();
    Vault vault(secure);
    co_await vault.upsert(account);
    co_await vault.setActive(account.key());
    registry.registrarFor(plugin::secureStore).provide<std::shared_ptr<SecureStore>>(secure);
    registry.registrarFor(plugin::preferences)
        .provide<std::shared_ptr<PrefsStore>>(std::make_shared<MemoryPrefsStore>());
    StartOptions options;
    options.serviceUrl = url;
    options.dataFolder = qEnvironmentVariable("HOME") + QStringLiteral("/soak-app");
    co_await appMain(&window, registry, options);
    window.resize(1480, 920);
    window.show();
    soak.start();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    const QCommandLineOption url(QStringLiteral("url"), QStringLiteral("The trading service."),
                                 QStringLiteral("url"));
    const QCommandLineOption minutes(QStringLiteral("minutes"), QStringLiteral("How long."),
                                     QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption sample(QStringLiteral("sample"),
                                    QStringLiteral("Seconds between two memory lines."),
                                    QStringLiteral("s"), QStringLiteral("60"));
    p.addOptions({url, minutes, sample});
    p.process(app);
    if (!p.isSet(url)) {
        std::fprintf(stderr, "orvane-soak: --url is required\n");
        return 2;
    }
    Sounds::setPlatform([] { return std::make_unique<SilentSound>(); },
                        std::make_shared<DesktopAudioSession>());
    PlatformRegistry registry;
    QMainWindow window;
    // Text that is no number reads as 0: minutes then end the run at its first counted step, and
    // sample prints at every step.
    Soak soak(window, p.value(minutes).toInt(), p.value(sample).toInt());
    // The coroutine begins here and, once it suspends, needs the event loop below to go on. It
    // uses registry, window and soak, which are declared earlier and so destroyed after task.
    auto task = run(window, registry, QUrl(p.value(url)), soak);
    return QApplication::exec();
}
