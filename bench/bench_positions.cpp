// The positions screens offscreen with 500 open positions over 20 instruments. One case is one
// positions poll in which every price and result changed: the holder's new list reaches the
// screen, which works out its totals and order, updates its list model (in place, no reset)
// and repaints the rows in view. The holders are fed in memory, so that a case measures the
// screen and not the network.
//
//   BM_DealsTabPoll          the positions tab (narrow tab, wide terminal's Orders pane)
//   BM_DesktopPositionsPoll  the wide terminal's positions table
// The counter "resets" is the model resets per poll (none is expected).

#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QWidget>

#include <memory>

#include "core/theme/apptheme.h"
#include "core/theme/ovtheme.h"
#include "data/repo.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/session.h"
#include "ui/common/ovcontext.h"
#include "ui/common/scopeof.h"
#include "ui/deals/dealsmodel.h"
#include "ui/deals/dealstab.h"
#include "ui/desktop/desktoppositions.h"
#include "ui/desktop/desktoptable.h"

using namespace ov;

namespace {

constexpr int kPositions = 500;
constexpr int kSymbols = 20;
const QDateTime kNow = QDateTime(QDate(2025, 3, 5), QTime(12, 5), Qt::UTC);

struct Feed {
    QList<Quote> quotes;
    QList<Position> positions;
    int poll = 0;
};

Feed& feed() {
    static Feed f;
    return f;
}

void makeFeed() {
    Feed& f = feed();
    for (int s = 0; s < kSymbols; ++s) {
        Quote q;
        q.id = s + 1;
        q.symbol = QStringLiteral("SYM%1").arg(s, 2, 10, QLatin1Char('0'));
        q.digits = 5;
        q.bid = 1.1 + s * 0.01;
        q.ask = q.bid + 0.0001;
        f.quotes.append(q);
    }
    for (int i = 0; i < kPositions; ++i) {
        const Quote& q = f.quotes[i % kSymbols];
        Position p;
        p.id = QString::number(100000 + i);
        p.instrumentId = q.id;
        p.symbol = q.symbol;
        p.side = i % 3 ? Side::buy : Side::sell;
        p.lots = 0.1 * (1 + i % 7);
        p.openPrice = q.bid - 0.001 + (i % 11) * 0.0002;
        if (i % 4) p.sl = p.openPrice - 0.003;
        if (i % 5) p.tp = p.openPrice + 0.004;
        p.openedAt = kNow.addSecs(-60 * i);
        f.positions.append(p);
    }
}

// Every price and result moves.
void nextPoll() {
    Feed& f = feed();
    const double step = (++f.poll % 2 ? 1 : -1) * 0.00007;
    for (int i = 0; i < f.positions.size(); ++i) {
        Position& p = f.positions[i];
        p.currentPrice = p.openPrice + step * (1 + i % 9);
        p.profit =
            Money(qint64((*p.currentPrice - p.openPrice) * 1e6) * (p.side == Side::buy ? 1 : -1),
                  QStringLiteral("USD"));
    }
}

class BenchQuotes : public QuotesN {
protected:
    QCoro::Task<QList<Quote>> fetch(std::shared_ptr<Repo>) override {
        QList<Quote> copy = feed().quotes;  // co_return of a named member would move it
        co_return copy;
    }
};
class BenchPositions : public PositionsN {
protected:
    QCoro::Task<QList<Position>> fetch(std::shared_ptr<Repo>) override {
        QList<Position> copy = feed().positions;
        co_return copy;
    }
};
class BenchPending : public PendingN {
protected:
    QCoro::Task<QList<PendingOrder>> fetch(std::shared_ptr<Repo>) override {
        co_return QList<PendingOrder>{};
    }
};
class BenchMe : public MeN {
protected:
    QCoro::Task<Me> fetch(std::shared_ptr<Repo>) override {
        Me me;
        me.equity = Money(1268450, QStringLiteral("USD"));
        me.floating = Money(18450, QStringLiteral("USD"));
        me.margin = Money(412000, QStringLiteral("USD"));
        co_return me;
    }
};
class BenchPrefs : public PrefsN {
protected:
    QCoro::Task<UiPrefs> build(Ref) override { co_return UiPrefs(); }
};
class BenchSession : public SessionController {
protected:
    QCoro::Task<std::optional<Session>> build(Ref) override {
        Session s;
        s.account.serverCode = QStringLiteral("bench");
        s.account.login = QStringLiteral("1");
        co_return s;
    }
};

std::unique_ptr<Scope> benchScope() {
    return std::make_unique<Scope>(std::vector<Override>{
        sessionProvider.overrideWith([] { return std::make_shared<BenchSession>(); }),
        repoProvider.overrideWithValue(std::shared_ptr<Repo>()),
        appActiveProvider.overrideWith([] { return std::make_shared<ValueN<bool>>(false); }),
        quotesProvider.overrideWith([] { return std::make_shared<BenchQuotes>(); }),
        positionsProvider.overrideWith([] { return std::make_shared<BenchPositions>(); }),
        pendingProvider.overrideWith([] { return std::make_shared<BenchPending>(); }),
        meProvider.overrideWith([] { return std::make_shared<BenchMe>(); }),
        prefsProvider.overrideWith([] { return std::make_shared<BenchPrefs>(); }),
        clockProvider.overrideWithValue(Clock([] { return kNow; })),
    });
}

// One screen with a scope of its own, in a window the size of the wide terminal's right pane.
template <typename S>
struct Screen {
    std::unique_ptr<Scope> scope = benchScope();
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    S* screen = nullptr;

    Screen() {
        setScope(window.get(), scope.get());
        window->resize(480, 760);
        screen = new S(*scope, window.get());
        screen->resize(480, 760);
        window->show();
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    }

    // One poll: the holder's new value, the coalesced rebuild, the repaint of the rows in view.
    void poll() {
        nextPoll();
        const auto* model = screen->model();
        const int before = model->repaints() + model->resets();
        scope->notifier(positionsProvider).refresh();
        while (model->repaints() + model->resets() == before) QCoreApplication::processEvents();
        screen->list()->viewport()->repaint();
    }

    void run(benchmark::State& state) {
        if (screen->model()->rowCount() != kPositions) {
            state.SkipWithError("the screen did not show the positions");
            return;
        }
        const int resets = screen->model()->resets();
        for (auto _ : state) poll();
        state.counters["resets"] = benchmark::Counter(double(screen->model()->resets() - resets),
                                                      benchmark::Counter::kAvgIterations);
    }
};

// Made on first use and ended in main, while the application still runs: widgets must not
// outlive it.
template <typename S>
std::unique_ptr<Screen<S>>& held() {
    static std::unique_ptr<Screen<S>> s;
    return s;
}

template <typename S>
Screen<S>& screen() {
    std::unique_ptr<Screen<S>>& s = held<S>();
    if (!s) s = std::make_unique<Screen<S>>();
    return *s;
}

void BM_DealsTabPoll(benchmark::State& state) {
    screen<DealsTab>().run(state);
}

void BM_DesktopPositionsPoll(benchmark::State& state) {
    screen<DesktopPositions>().run(state);
}

}  // namespace

BENCHMARK(BM_DealsTabPoll)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DesktopPositionsPoll)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const OvTheme theme = themeFor(QStringLiteral("dark"));
    OvContext::setTheme(buildTheme(theme.colors, theme.brightness));
    makeFeed();
    nextPoll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    held<DealsTab>().reset();
    held<DesktopPositions>().reset();
    return 0;
}
