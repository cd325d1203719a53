// The watchlist's quotes poll (model update and repaint of the rows in view, sparklines
// included) and a busy history page (decoded, grouped by day and laid out).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <nlohmann/json.hpp>

#include <random>

#include "data/history.h"
#include "ui/assets/watchlist.h"
#include "ui/assets/watchmodel.h"
#include "ui/history/historylist.h"
#include "ui/history/historymodel.h"

using namespace ov;

namespace {

// Times two list screens over generated data, painting into an image or only laying out, without
// showing a window. For the watchlist, instruments() makes the quotes once and tick() moves them
// between timed iterations; each poll then rebuilds the list, updates the same model and renders
// the viewport. For history, historyReply() makes one reply, and each iteration decodes it, groups
// it and lays it out afresh in a model that is kept. Both generators use fixed seeds.
const char* kClasses[] = {"forex", "metal", "index", "commodity", "crypto", "equity"};

QList<Quote> instruments(int n) {
    QList<Quote> out;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> walk(-0.0005, 0.0005);
    for (int i = 0; i < n; ++i) {
        Quote q;
        q.id = i + 1;
        q.symbol = QStringLiteral("SYM%1").arg(i, 4, 10, QLatin1Char('0'));
        q.description = QStringLiteral("Instrument number %1").arg(i);
        q.assetClass = QString::fromLatin1(kClasses[i % 6]);
        q.digits = 5;
        q.bid = 1.1 + i * 0.001;
        q.ask = q.bid + 0.00012;
        q.changePct = (i % 7) - 3.0;
        q.sessionLow = q.bid - 0.01;
        q.sessionHigh = q.bid + 0.01;
        double mid = q.bid;
        // Appends the running sum, so the 60 points form a random walk. A step is at most 0.0005,
        // which keeps the line within about 0.03 of the bid.
        for (int k = 0; k < 60; ++k) q.spark << (mid += walk(rng));
        out << q;
    }
    return out;
}

// Every price moved, with a new mid at the end of each sparkline.
void tick(QList<Quote>& quotes, int step) {
    for (Quote& q : quotes) {
        // Odd steps add 0.00003 and even steps take it away, so prices swing between two levels
        // and don't drift however many iterations run.
        const double d = (step % 2 ? 1 : -1) * 0.00003;
        q.bid += d;
        q.ask += d;
        q.tickDir = d > 0 ? 1 : -1;
        // The oldest point goes before the new one is added, which keeps the sparkline at 60
        // points.
        QList<double> mids = q.spark;
        mids.removeFirst();
        mids << (q.bid + q.ask) / 2;
        q.spark = std::move(mids);
    }
}

void BM_QuotesPoll(benchmark::State& state) {
    QList<Quote> quotes = instruments(int(state.range(0)));
    WatchModel model;
    WatchListView view(&model);
    view.resize(420, 900);
    WatchInput in;
    in.quotes = quotes;
    // The first fill and layout happen before the loop, so the iterations time updates to a list
    // that is already populated.
    model.show(buildWatch(in), quotes, false);
    view.doItemsLayout();
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tick(quotes, ++step);
        state.ResumeTiming();
        // QList shares its data on assignment. The actual copy is made when tick() next writes to
        // quotes, which happens while timing is paused.
        in.quotes = quotes;
        model.show(buildWatch(in), quotes, false);
        // The image is reused, so the last frame is cleared before the rows are drawn over it.
        image.fill(Qt::black);
        view.viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["resets"] = model.resets();
}
BENCHMARK(BM_QuotesPoll)->Arg(1000)->Unit(benchmark::kMillisecond);

Json historyReply(int deals) {
    Json rows = Json::array();
    std::mt19937 rng(3);
    // Both ends are included and 129,600 minutes are 90 days, so a deal can fall as late as 1
    // April 2025, 00:00 UTC. The by_day rows run from 1 January to 31 March.
    std::uniform_int_distribution<int> minute(0, 60 * 24 * 90);
    const qint64 base = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    for (int i = 0; i < deals; ++i) {
        // Profits cycle through -2468, -1234, 0, 1234 and 2468, giving losses, break-even and
        // gains. The minute is widened before it is multiplied, because 129,600 * 60,000 is beyond
        // a 32-bit int.
        rows.push_back({{"symbol", "EURUSD"},
                        {"side", i % 2 ? "sell" : "buy"},
                        {"lots", 0.1},
                        {"open_price", 1.1},
                        {"close_price", 1.1012},
                        {"digits", 5},
                        {"profit", (i % 5 - 2) * 1234},
                        {"closed_at", base + qint64(minute(rng)) * 60000}});
    }
    Json byDay = Json::array();
    for (int d = 0; d < 90; ++d)
        byDay.push_back({{"day", QDate(2025, 1, 1).addDays(d).toString(Qt::ISODate).toStdString()},
                         {"net", d * 10},
                         {"cumulative", d * 100}});
    return Json{{"trades", rows}, {"summary", {{"net", 1000}}}, {"by_day", byDay}};
}

void BM_HistoryPage(benchmark::State& state) {
    const Json reply = historyReply(int(state.range(0)));
    HistoryModel model;
    HistoryListView view(&model);
    view.resize(420, 900);
    for (auto _ : state) {
        QList<HistoryDeal> deals;
        deals.reserve(qsizetype(reply["trades"].size()));
        for (const Json& row : reply["trades"])
            deals << HistoryDeal::fromJson(row, QStringLiteral("USD"));
        // The deals are moved into the page, and the list is built from the page before the page
        // itself is moved into the model. That order has to stay.
        HistoryPage page(std::move(deals), reply, QStringLiteral("USD"));
        HistoryList list = buildHistoryList(page, QStringLiteral("all"), QDate(2025, 4, 1));
        model.show(std::move(page), std::move(list));
        view.fitHeight();
        view.doItemsLayout();
        benchmark::DoNotOptimize(model.contentHeight());
    }
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_HistoryPage)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before the application is constructed, as Qt chooses its platform plugin
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
