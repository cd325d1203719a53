// Filtering the study library as the search field changes: the rule over the 100 studies for
// each key press of "moving average", alone and with the library's 100 rows shown or hidden
// and laid out again as the sheet does.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "chart/indicators.h"
#include "ui/chart/indicatorpresets.h"

using namespace ov;

namespace {

const QString kTyped = QStringLiteral("moving average");

void BM_LibraryFilterRule(benchmark::State& state) {
    const std::vector<IndDef>& defs = indicatorDefs();
    const QStringList favourites{QStringLiteral("rsi"), QStringLiteral("macd")};
    int press = 0;
    for (auto _ : state) {
        const QString search = kTyped.left(1 + press++ % kTyped.size());
        int listed = 0;
        for (const IndDef& d : defs)
            listed += listedIn(d, search, QStringLiteral("All"), favourites);
        benchmark::DoNotOptimize(listed);
    }
    state.counters["studies"] = double(defs.size());
}
BENCHMARK(BM_LibraryFilterRule)->Unit(benchmark::kMicrosecond);

void BM_LibraryFilterRows(benchmark::State& state) {
    const std::vector<IndDef>& defs = indicatorDefs();
    QWidget list;
    auto* column = new QVBoxLayout(&list);
    std::vector<QWidget*> rows;
    for (const IndDef& d : defs) {
        auto* row = new QLabel(d.name);
        row->setMinimumHeight(58);
        column->addWidget(row);
        rows.push_back(row);
    }
    list.resize(600, 6000);
    list.show();
    QApplication::processEvents();
    int press = 0;
    for (auto _ : state) {
        const QString search = kTyped.left(1 + press++ % kTyped.size());
        for (std::size_t i = 0; i < defs.size(); ++i)
            rows[i]->setVisible(listedIn(defs[i], search, QStringLiteral("All"), {}));
        column->activate();
    }
}
BENCHMARK(BM_LibraryFilterRows)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
