// The journal's trades list with 5,000 closed trades, offscreen in a 1100 x 700 window.
//
//   BM_DecodeAndLayOut  the "/trades" reply text parsed, its rows read into trades, handed to
//                       the list, laid out and the first frame painted.
//   BM_OpenAll          the Trades tab opened on the period "All" whose trades the holder has
//                       already: the view built, laid out and its first frame painted (what
//                       the window waits for when the period chip is pressed).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QVBoxLayout>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <memory>
#include <random>

#include "core/json.h"
#include "core/theme/apptheme.h"
#include "core/theme/ovtheme.h"
#include "state/journal/journal.h"
#include "ui/common/ovcontext.h"
#include "ui/common/scopeof.h"
#include "ui/journal/journalparts.h"
#include "ui/journal/journaltrades.h"

using namespace ov;

namespace {

// Builds one synthetic reply of 5,000 trades and times the way from its text to pixels.
// BM_DecodeAndLayOut runs the whole path of parse, read, hand to the model, lay out and paint,
// while BM_ParseOnly, BM_ReadOnly and BM_LayOutOnly time its stages apart, with the input of each
// stage prepared before the loop. BM_OpenAll times the making of the complete tab over trades that
// a provider override supplies. All cases draw on the text cached by reply(), so their figures
// describe the same data. main must create the application and set the theme before any case
// builds widgets.
constexpr int kTrades = 5000;

std::string tradesReply() {
    // The fixed seed gives the same results on each run with the same standard library, so timings
    // stay comparable.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> net(-25000, 30000);
    const char* symbols[] = {"EURUSD", "GBPUSD", "XAUUSD", "US500", "BTCUSD", "USDJPY"};
    const char* setups[] = {"Breakout", "Pullback", "Range fade"};
    Json list = Json::array();
    for (int i = 0; i < kTrades; ++i) {
        // Every third trade has a journal entry, 1,667 of the 5,000 (i = 0, 3, ... 4998). The
        // others carry a null entry, so the reader meets both forms.
        Json entry = nullptr;
        if (i % 3 == 0)
            entry = Json{{"setup", setups[i % 3]},
                         {"mistakes", i % 2 ? Json::array({"Moved stop"}) : Json::array()},
                         {"emotion_before", "Calm"},
                         {"emotion_after", nullptr},
                         {"rating", 1 + i % 5},
                         {"notes", "Waited for the retest."},
                         {"planned_stop", 1.0812},
                         {"tags", {"London open"}},
                         {"journaled_at", "2026-03-05T11:00:00Z"}};
        list.push_back(Json{{"id", 100000 + i},
                            {"account", "1000001"},
                            {"symbol", symbols[i % 6]},
                            {"side", i % 2 ? "sell" : "buy"},
                            {"lots", 0.1 * (1 + i % 7)},
                            {"net", net(rng)},
                            {"currency", "USD"},
                            {"r_multiple", i % 4 ? Json(1.25) : Json(nullptr)},
                            {"closed_at", "2026-03-05T10:15:00Z"},
                            {"open_price", 1.0842},
                            {"close_price", 1.0871},
                            {"stop_loss", nullptr},
                            {"entry", entry}});
    }
    return list.dump();
}

// The text is built on the first call and kept for the life of the process. Callers get a
// reference to that one string.
const std::string& reply() {
    static const std::string text = tradesReply();
    return text;
}

// Copies the rows out of the parsed array, for the cases that keep parsing out of their timed
// loop. The optional is dereferenced unchecked, so the reply has to parse.
std::vector<Json> rows() {
    std::vector<Json> out;
    const Json list = *parseJson(reply());
    for (const Json& r : list)
        if (r.is_object()) out.push_back(r);
    return out;
}

// The window is declared before the layout that takes its address, since members are initialised
// in that order. Widgets added to the box become children of the window and are deleted with it.
struct Window {
    QWidget window;
    QVBoxLayout* box = new QVBoxLayout(&window);
    Window() {
        window.resize(1100, 700);
        window.show();
        QApplication::processEvents();
    }
};

void BM_DecodeAndLayOut(benchmark::State& state) {
    Window w;
    auto* list = new QListView;
    list->setUniformItemSizes(true);
    // Qt lays out 200 rows at a time and goes back to the event loop between batches, so 5,000
    // rows make 25 batches.
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(200);
    // A view doesn't own its delegate or its model. Giving both the list as parent has them
    // deleted with it.
    list->setItemDelegate(new JournalTradeDelegate(list));
    auto* model = new JournalTradesModel(list);
    list->setModel(model);
    w.box->addWidget(list);
    QApplication::processEvents();
    for (auto _ : state) {
        std::optional<Json> parsed = parseJson(reply());
        std::vector<Json> objects;  // as the repository hands them over
        objects.reserve(parsed->size());
        // Each object is moved out of the parsed array rather than copied, which empties that
        // array. The next iteration therefore parses the text anew.
        for (Json& r : *parsed)
            if (r.is_object()) objects.push_back(std::move(r));
        model->setTrades(
            std::make_shared<const std::vector<JournalTrade>>(readJournalTrades(objects)));
        // repaint() paints at once, inside the timed iteration, where update() would only queue
        // the paint.
        list->viewport()->repaint();
        QApplication::processEvents();
        benchmark::DoNotOptimize(model->rowCount());
    }
    state.counters["trades"] = double(model->rowCount());
}
BENCHMARK(BM_DecodeAndLayOut)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(parseJson(reply()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);
void BM_ReadOnly(benchmark::State& state) {
    const std::vector<Json> objects = rows();
    for (auto _ : state) benchmark::DoNotOptimize(readJournalTrades(objects));
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond);
void BM_LayOutOnly(benchmark::State& state) {
    Window w;
    auto* list = new QListView;
    list->setUniformItemSizes(true);
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(200);
    list->setItemDelegate(new JournalTradeDelegate(list));
    auto* model = new JournalTradesModel(list);
    list->setModel(model);
    w.box->addWidget(list);
    QApplication::processEvents();
    // Read once before the loop. Each iteration hands over the same shared vector, so only the
    // model, layout and paint work is timed.
    const JournalTrades trades =
        std::make_shared<const std::vector<JournalTrade>>(readJournalTrades(rows()));
    for (auto _ : state) {
        model->setTrades(trades);
        list->viewport()->repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_LayOutOnly)->Unit(benchmark::kMillisecond);

void BM_OpenAll(benchmark::State& state) {
    const JournalTrades trades =
        std::make_shared<const std::vector<JournalTrade>>(readJournalTrades(rows()));
    // The scope is declared before the window and so outlives it and any widgets still in it. The
    // override, the read and the tab all use the argument 3650 and must keep to the same one.
    Scope scope({journalTradesProvider(3650).overrideWith(
        [trades](Ref) -> QCoro::Task<JournalTrades> { co_return trades; })});
    scope.read(journalTradesProvider(3650));
    Window w;
    setScope(&w.window, &scope);
    for (auto _ : state) {
        QWidget* tab = makeJournalTrades(scope, 3650);
        w.box->addWidget(tab);
        // A child added to a window that is already visible has to be shown explicitly, or the
        // repaint below could come before it appears.
        tab->show();
        w.window.repaint();
        QApplication::processEvents();
        // Removing the tab isn't part of opening it. The events that the deletion leaves behind
        // are also run inside the pause, so that the next iteration doesn't pay for them.
        state.PauseTiming();
        delete tab;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAll)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application is constructed, so this comes first. A
    // platform already set in the environment is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const OvTheme theme = themeFor(QStringLiteral("dark"));
    OvContext::setTheme(buildTheme(theme.colors, theme.brightness));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
