// The chart screen's trade lines: snapping a dragged level, sending it, the drag chip and the
// close box. The rules are in tradelines.h; this file hands them the screen's state.

#include <QPointer>

#include <QCoro/QCoroTask>

#include "core/sounds.h"
#include "data/repo.h"
#include "data/trademode.h"
#include "state/candles.h"
#include "state/session.h"
#include "ui/chart/charttab.h"
#include "ui/chart/tradelines.h"
#include "ui/common/ovsheet.h"
#include "ui/trade/aftertrade.h"
#include "ui/trade/modifysheet.h"

namespace ov {

namespace {

// Not waited for: the chart leaves the trade mode at once and may pick up another line while
// this request is on its way. Each request ends with its own toast. The request is sent once;
// a reply that never comes is a failure, not a reason to send again.
QCoro::Task<> sendLevels(QPointer<ChartTab> chart, Scope* scope, QString positionId,
                         DragLevels levels, double price, int digits, CheckingIds checking) {
    const std::shared_ptr<Repo> repo = scope->read(repoProvider);
    if (!repo) co_return;
    QCoro::Task<Outcome> sending =
        awaitTrade(repo->modifyPosition(positionId, levels.sl, levels.tp), *scope,
                   {.on = chart.data(),
                    .errorSound = ErrorSound::whileShown,
                    .done = dragDoneText(levels.stop, price, digits),
                    .checking = checking.holding(positionId)});
    co_await std::move(sending);
}

QCoro::Task<> closeAsked(QPointer<ChartTab> chart, Scope* scope, Position position, bool ask,
                         CheckingIds checking) {
    if (ask) {
        const auto [title, message] = closeQuestion(position);
        QCoro::Task<bool> asking =
            confirmSheet(chart, message, QStringLiteral("Close position"), title, true);
        const bool yes = co_await std::move(asking);
        // A look-up of this position may have begun while the question was open.
        if (!yes || !chart || checking.has(position.id)) co_return;
    }
    Sounds::userAction();
    const std::shared_ptr<Repo> repo = scope->read(repoProvider);
    if (!repo) co_return;
    // Without lots: the service closes what is open when the request arrives, never the lots
    // read before the question (a partial close elsewhere may have come in between).
    QCoro::Task<Outcome> sending = awaitTrade(repo->closePosition(position.id), *scope,
                                              {.on = chart.data(),
                                               .sound = TradeSound::close,
                                               .errorSound = ErrorSound::whileShown,
                                               .refreshAfterFailure = true,
                                               .checking = checking.holding(position.id)});
    co_await std::move(sending);
}

}  // namespace

std::optional<std::pair<int, QString>> ChartTab::tradeLineAt(double y) const {
    return ov::tradeLineAt(m_scene.positions, m_view.geom.yOfFn(), y);
}

bool ChartTab::isStopDrag(const Position& position, const QString& which, double price) const {
    return ov::isStopDrag(position, which, price);
}

std::pair<double, std::optional<QString>> ChartTab::snap(double price) const {
    const ChartScene& sn = m_scene;
    QList<Candle> candles;
    if (m_scope) {
        // Read as the holder has them now; a drag never waits for bars.
        const Async<QList<Candle>> held = m_scope->read(candlesProvider(sn.quote.id, sn.timeframe));
        if (held.hasValue()) candles = held.value();
    }
    const QString dragged = m_gesture.tradePos ? m_gesture.tradePos->id : QString();
    return snapTo(snapCandidates(sn.stored, sn.positions, sn.quote, dragged, candles, price), price,
                  snapTolerance(m_view.geom));
}

void ChartTab::applyTradeDrag(const Position& position, const QString& which, double dragged) {
    // Until a lost reply about this position has been looked up, nothing more goes for it.
    if (!m_scope || m_checking.has(position.id)) return;
    const Quote& quote = m_scene.quote;
    // The level as the chip showed it, not the pointer's fraction of a point.
    const double price = atPriceDigits(dragged, quote.digits);
    const DragLevels levels = dragLevels(position, which, quote, price);
    if (const auto problem =
            protectRule(position.side, levels.sl, levels.tp, quote.digits, levels.reference)) {
        fail(*problem);
        return;
    }
    sendLevels(this, m_scope, position.id, levels, price, quote.digits, m_checking);
}

void ChartTab::closeFromChart(const QString& positionId) {
    if (!m_scope || m_checking.has(positionId)) return;
    const ChartScene& sn = m_scene;
    const auto it = std::find_if(sn.positions.begin(), sn.positions.end(),
                                 [&](const Position& p) { return p.id == positionId; });
    if (it == sn.positions.end()) return;
    const bool ask = tradeModeOf(sn.prefs.chart(), sn.prefs.oneTap()) != TradeMode::oneClick;
    closeAsked(this, m_scope, *it, ask, m_checking);
}

void ChartTab::showDragChip() {
    const bool on =
        m_gesture.mode == ChartMode::trade && m_gesture.tradePos && m_gesture.tradePrice;
    if (on) {
        const Position& p = *m_gesture.tradePos;
        const int digits = m_scene.quote.digits;
        m_chip->setContent(dragChipText(p, m_gesture.tradeLine, *m_gesture.tradePrice, digits,
                                        m_gesture.snapLabel),
                           ov::isStopDrag(p, m_gesture.tradeLine, *m_gesture.tradePrice),
                           m_gesture.snapLabel.has_value());
        const QSize size = m_chip->sizeHint();
        m_chip->setGeometry((width() - size.width()) / 2, 10, size.width(), size.height());
        m_chip->raise();
    }
    m_chip->setVisible(on);
}

}  // namespace ov
