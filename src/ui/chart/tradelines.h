#pragma once

// The rules of the chart's trade lines without a widget: which line a pointer is on, what a
// dragged level snaps to, what the drag preview and its chip say, which levels a drag sends and
// what the close box asks. ChartTab calls them; the tests call them directly.

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

#include "chart/chartgeom.h"
#include "chart/drawing.h"
#include "core/theme/ovcolors.h"
#include "data/account.h"
#include "data/candle.h"
#include "data/quote.h"

namespace ov {

// Pointer distance, in pixels, within which a trade line is hit (strictly closer).
inline constexpr double kTradeLineHit = 12;
// Snapping reaches this many pixels (a candidate exactly this far still counts).
inline constexpr double kSnapPixels = 10;
// Swing points are looked for among the newest bars only.
inline constexpr int kSwingBars = 150;

// The line nearest to y among each position's entry ("new"), stop loss ("sl") and take profit
// ("tp"), in that order, as (index into positions, which); the first one met wins a tie.
std::optional<std::pair<int, QString>> tradeLineAt(const QList<Position>& positions,
                                                   const PriceToY& yOf, double y);

// Whether a dragged price sets the stop loss: "sl" always, "tp" never, the entry line when
// the price lies on the losing side of the open price.
bool isStopDrag(const Position& position, const QString& which, double price);

// |price − open| in points of the instrument, rounded; 0 when that is no finite number.
long long dragPoints(double price, double openPrice, int digits);

// A price a dragged line may snap to.
struct SnapCandidate {
    double price = 0;
    QString label;

    bool operator==(const SnapCandidate&) const = default;
};

// The round number nearest to price: steps of 10^(2 − digits), halves away from zero.
double roundNumber(double price, int digits);

// Every candidate in the order the walk takes them: the drawings' levels, the entries of the
// instrument's other positions, the swing points of the newest bars, then the round number.
std::vector<SnapCandidate> snapCandidates(const std::vector<Drawing>& drawings,
                                          const QList<Position>& positions, const Quote& quote,
                                          const QString& draggedId, const QList<Candle>& candles,
                                          double price);

// The snapping reach in price units: 10 pixels of the geometry (a height of 0 taken as 1).
double snapTolerance(const ChartGeom& geom);

// The nearest candidate within the tolerance, the later one on a tie; the price unchanged and
// no label when none is that near.
std::pair<double, std::optional<QString>> snapTo(const std::vector<SnapCandidate>& candidates,
                                                 double price, double tolerance);

// The dashed preview of a dragged line: "SL  −25 pts" or "TP  +25 pts".
ChartLine dragPreviewLine(const OvColors& colors, const Position& position, const QString& which,
                          double price, int digits);

// The drag chip's text: "SL 1.08500 · 25 pts · swing high".
QString dragChipText(const Position& position, const QString& which, double price, int digits,
                     const std::optional<QString>& snapLabel);

// The price with the instrument's price digits, as the chip shows it and the service gets it.
double atPriceDigits(double price, int digits);

// What a released drag sends: the dragged level in place of the stop loss or the take profit,
// the other level as the position has it.
struct DragLevels {
    bool stop = true;
    std::optional<double> sl;
    std::optional<double> tp;
    double reference = 0;  // the price the position closes at: bid for a buy, ask for a sell
};
DragLevels dragLevels(const Position& position, const QString& which, const Quote& quote,
                      double price);

// "Stop loss set at 1.08500" or "Take profit set at 1.09000".
QString dragDoneText(bool stop, double price, int digits);

// The close box's question: title "Close EURUSD?" and "Buy 0.10 lots, now +$12.40.".
std::pair<QString, QString> closeQuestion(const Position& position);

// The chip shown while a trade line is dragged: centred near the chart's top, taking no taps;
// a pin when the level is snapped, the border in the stop or target colour.
class DragChip : public QWidget {
public:
    explicit DragChip(QWidget* parent = nullptr);

    void setContent(const QString& text, bool stop, bool snapped);
    const QString& text() const { return m_text; }
    bool stop() const { return m_stop; }
    bool snapped() const { return m_snapped; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_stop = true;
    bool m_snapped = false;
};

}  // namespace ov
