#include "state/candles.h"

#include <QObject>
#include <QTimer>

#include <exception>
#include <memory>

#include "data/repo.h"
#include "data/timeframe.h"
#include "state/session.h"

namespace ov {

namespace {

// Rebuilds the member after `delay`, unless this build has been replaced or disposed first.
void refreshAfter(const Ref& ref, std::chrono::milliseconds delay) {
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [ref] { ref.invalidateSelf(); });
    timer->start(delay);
    ref.onCleanup([timer] { timer->stop(); });
}

}  // namespace

QCoro::Task<QList<Candle>> buildCandles(Ref ref, qint64 instrumentId, QString timeframe) {
    // No refresh runs while nobody is signed in; the next sign-in rebuilds.
    if (!ref.watch(sessionKeyProvider)) throw notSignedIn();
    const std::chrono::milliseconds every = ref.read(candlesRefreshProvider);
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    const QString base = baseFor(timeframe);

    QList<Candle> bars;
    std::exception_ptr error;
    try {
        bars = co_await repo->candles(instrumentId, base);
    } catch (...) {
        error = std::current_exception();
    }
    // The next fetch is counted from the end of this one, never overtaking it.
    refreshAfter(ref, every);
    if (error) std::rethrow_exception(error);
    if (base == timeframe) co_return bars;
    co_return aggregate(bars, timeframe);
}

QCoro::Task<SlippageRule> buildSlippage(Ref ref, qint64 instrumentId) {
    if (!ref.watch(sessionKeyProvider)) co_return SlippageRule{};
    refreshAfter(ref, std::chrono::seconds(30));
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    co_return co_await repo->slippage(instrumentId);
}

}  // namespace ov
