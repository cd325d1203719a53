/*
 * Pure functions here serve the dragging of trade lines on the chart, and a small widget shows the
 * result beside them. tradeLineAt turns a pointer height into a position index and a kind, "new",
 * "sl" or "tp". That kind goes to isStopDrag, whose answer the preview line, the chip text and the
 * levels share, so they agree on stop or target. snapCandidates gathers prices that may attract
 * the drag, and snapTo picks one within the tolerance from snapTolerance. The functions keep no
 * state between calls; DragChip holds just what it paints.
 */
#include "ui/chart/tradelines.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "core/formats.h"
#include "core/theme/ovtext.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

// Either match is enough, so a position whose id differs from the quote's still counts when the
// symbols are equal.
bool sameInstrument(const Position& p, const Quote& quote) {
    return p.instrumentId == quote.id || p.symbol == quote.symbol;
}

// A swing needs three bars on both sides, hence the bounds 3 and n - 4: fewer than 7 candles add
// nothing. Of two equal neighbouring highs the earlier can qualify, the later cannot.
void addSwings(const QList<Candle>& candles, std::vector<SnapCandidate>& out) {
    const int n = int(candles.size());
    for (int i = std::max(3, n - kSwingBars); i <= n - 4; ++i) {
        const double high = candles[i].high;
        const double low = candles[i].low;
        bool swingHigh = true;
        bool swingLow = true;
        for (int k = 1; k <= 3; ++k) {
            // Strictly beyond the bars before, not beaten by the bars after.
            if (!(high > candles[i - k].high) || high < candles[i + k].high) swingHigh = false;
            if (!(low < candles[i - k].low) || low > candles[i + k].low) swingLow = false;
        }
        if (swingHigh) out.push_back({high, QStringLiteral("swing high")});
        if (swingLow) out.push_back({low, QStringLiteral("swing low")});
    }
}

}  // namespace

// The nearest line strictly closer than kTradeLineHit wins. On a tie the first one considered
// stays, so a stop lying exactly on its entry is reported as "new". The index refers to the list
// passed in and goes stale when that list changes.
std::optional<std::pair<int, QString>> tradeLineAt(const QList<Position>& positions,
                                                   const PriceToY& yOf, double y) {
    std::optional<std::pair<int, QString>> best;
    double bestDist = kTradeLineHit;
    auto consider = [&](int index, const char* which, double price) {
        const double d = std::fabs(yOf(price) - y);
        if (d < bestDist) {
            bestDist = d;
            best = std::pair{index, QString::fromLatin1(which)};
        }
    };
    for (int i = 0; i < int(positions.size()); ++i) {
        const Position& p = positions[i];
        consider(i, "new", p.openPrice);
        if (p.sl) consider(i, "sl", *p.sl);
        if (p.tp) consider(i, "tp", *p.tp);
    }
    return best;
}

bool isStopDrag(const Position& position, const QString& which, double price) {
    if (which == QLatin1String("sl")) return true;
    if (which == QLatin1String("tp")) return false;
    return position.side == Side::buy ? price < position.openPrice : price > position.openPrice;
}

// Unsigned distance: 1.0800 to 1.0785 with 5 digits is 150 points. Rounding absorbs the binary
// error of the subtraction, and the bound keeps llround within long long; NaN and infinity give 0.
long long dragPoints(double price, double openPrice, int digits) {
    const double pts = std::fabs(price - openPrice) * std::pow(10.0, digits);
    return std::isfinite(pts) && pts < 9e18 ? std::llround(pts) : 0;
}

// The step is a hundred points: with 5 digits it is 0.001, so 1.08364 becomes 1.084.
double roundNumber(double price, int digits) {
    const double step = std::pow(10.0, 2 - digits);
    return std::round(price / step) * step;
}

// The dragged position's own entry is left out, so the line is not pulled back to where it
// started. Order matters, because snapTo lets the later of two equally distant candidates win; the
// round number comes last.
std::vector<SnapCandidate> snapCandidates(const std::vector<Drawing>& drawings,
                                          const QList<Position>& positions, const Quote& quote,
                                          const QString& draggedId, const QList<Candle>& candles,
                                          double price) {
    std::vector<SnapCandidate> out;
    for (const Drawing& d : drawings) {
        const std::vector<DPoint>& pts = d.pts();
        if (d.tool() == DrawTool::horizontal && !pts.empty()) {
            out.push_back({pts[0].price(), QStringLiteral("your line")});
        } else if (d.tool() == DrawTool::position && pts.size() >= 3) {
            out.push_back({pts[1].price(), QStringLiteral("R:R stop")});
            out.push_back({pts[2].price(), QStringLiteral("R:R target")});
        }
    }
    for (const Position& p : positions)
        if (p.id != draggedId && sameInstrument(p, quote))
            out.push_back({p.openPrice, QStringLiteral("entry #") + p.id});
    addSwings(candles, out);
    out.push_back({roundNumber(price, quote.digits), QStringLiteral("round number")});
    return out;
}

// Converts kSnapPixels into a price distance at the current zoom. A range of 0.01 over 500 pixels
// makes each pixel worth 0.00002. A zero height is replaced by 1 to avoid dividing by it.
double snapTolerance(const ChartGeom& geom) {
    const double h = geom.height == 0 ? 1 : geom.height;
    return (geom.top - geom.bottom) * kSnapPixels / h;
}

// A candidate exactly at the tolerance still snaps. Without a match the price comes back
// unchanged, and the empty label tells the caller that nothing snapped.
std::pair<double, std::optional<QString>> snapTo(const std::vector<SnapCandidate>& candidates,
                                                 double price, double tolerance) {
    const SnapCandidate* best = nullptr;
    double bestDist = tolerance;
    for (const SnapCandidate& c : candidates) {
        const double d = std::fabs(c.price - price);
        if (d <= bestDist) {
            bestDist = d;
            best = &c;
        }
    }
    if (!best) return {price, std::nullopt};
    return {best->price, best->label};
}

// dragPoints carries no sign, so the minus or plus comes from the kind of line.
ChartLine dragPreviewLine(const OvColors& colors, const Position& position, const QString& which,
                          double price, int digits) {
    const QString n = QString::number(dragPoints(price, position.openPrice, digits));
    if (isStopDrag(position, which, price))
        return ChartLine{price, colors.down,  QStringLiteral("SL  −") + n + QStringLiteral(" pts"),
                         true,  std::nullopt, false};
    return ChartLine{price, colors.up,    QStringLiteral("TP  +") + n + QStringLiteral(" pts"),
                     true,  std::nullopt, false};
}

QString dragChipText(const Position& position, const QString& which, double price, int digits,
                     const std::optional<QString>& snapLabel) {
    QString text =
        (isStopDrag(position, which, price) ? QStringLiteral("SL ") : QStringLiteral("TP ")) +
        fmtPrice(price, digits) + QStringLiteral(" · ") +
        QString::number(dragPoints(price, position.openPrice, digits)) + QStringLiteral(" pts");
    if (snapLabel) text += QStringLiteral(" · ") + *snapLabel;
    return text;
}

// With 5 digits 1.0836449 becomes 1.08364. If scaling overflows, the price is returned unrounded
// instead of as infinity.
double atPriceDigits(double price, int digits) {
    const double scale = std::pow(10.0, std::clamp(digits, 0, 10));
    const double scaled = std::round(price * scale) / scale;
    return std::isfinite(scaled) ? scaled : price;
}

// The dragged level takes the new price and the other keeps the position's value, so moving one
// does not drop the other. The reference is the price the position would close at: bid for a buy,
// ask for a sell.
DragLevels dragLevels(const Position& position, const QString& which, const Quote& quote,
                      double price) {
    DragLevels l;
    l.stop = isStopDrag(position, which, price);
    l.reference = position.side == Side::buy ? quote.bid : quote.ask;
    l.sl = l.stop ? std::optional<double>(price) : position.sl;
    l.tp = l.stop ? position.tp : std::optional<double>(price);
    return l;
}

QString dragDoneText(bool stop, double price, int digits) {
    return (stop ? QStringLiteral("Stop loss") : QStringLiteral("Take profit")) +
           QStringLiteral(" set at ") + fmtPrice(price, digits);
}

// The texts are fixed when built; a later profit change does not reach them.
std::pair<QString, QString> closeQuestion(const Position& position) {
    return {QStringLiteral("Close ") + position.symbol + QLatin1Char('?'),
            (position.side == Side::buy ? QStringLiteral("Buy ") : QStringLiteral("Sell ")) +
                fmtLots(position.lots) + QStringLiteral(" lots, now ") +
                position.profit.format(true) + QLatin1Char('.')};
}

// ---- the drag chip

namespace {

constexpr qreal kChipHeight = 30;
constexpr qreal kPin = 14;

OvText chipText() {
    return text::noteStrong(OvContext::colors().text);
}

void paintPin(QPainter& p, const QRectF& box, const QColor& colour) {
    // A map pin: a round head over a point.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = box.width();
    const QPointF head(box.center().x(), box.top() + w * 0.38);
    QPainterPath path;
    path.addEllipse(head, w * 0.32, w * 0.32);
    QPainterPath tip;
    tip.moveTo(head.x() - w * 0.26, head.y() + w * 0.18);
    tip.lineTo(box.center().x(), box.bottom());
    tip.lineTo(head.x() + w * 0.26, head.y() + w * 0.18);
    tip.closeSubpath();
    // The tip's upper corners lie just inside the head, so uniting the shapes gives one outline,
    // without the hole that odd-even filling would leave where they overlap.
    p.fillPath(path.united(tip), colour);
    p.setBrush(OvContext::colors().surface);
    p.setPen(Qt::NoPen);
    p.drawEllipse(head, w * 0.12, w * 0.12);
    p.restore();
}

}  // namespace

DragChip::DragChip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dragChip"));
    // Mouse events pass through to the widget below, so the chip cannot interrupt a drag when it
    // lies under the pointer.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void DragChip::setContent(const QString& text, bool stop, bool snapped) {
    // Unchanged content costs no repaint.
    if (text == m_text && stop == m_stop && snapped == m_snapped) return;
    const bool wider = text.size() != m_text.size() || snapped != m_snapped;
    m_text = text;
    m_stop = stop;
    m_snapped = snapped;
    setAccessibleName(text);
    if (wider) updateGeometry();
    update();
}

QSize DragChip::sizeHint() const {
    // These paddings must follow paintEvent. A 40 pixel text with the pin gives 12 + 20 + 40 + 12
    // = 84; painting then starts at 32 and has 42 pixels for the text.
    const qreal w = 12 + (m_snapped ? kPin + 6 : 0) + textWidth(chipText(), m_text) + 12;
    return QSize(int(std::ceil(w)), int(kChipHeight));
}

void DragChip::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor edge = m_stop ? c.down : c.up;
    // The inset is half the edge's 1.5 width, which keeps the stroke inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    paintBox(p, r, r.height() / 2, withOpacity(c.surface, 0.96), edge, 1.5);
    qreal x = 12;
    if (m_snapped) {
        paintPin(p, QRectF(x, (height() - kPin) / 2.0, kPin, kPin), edge);
        x += kPin + 6;
    }
    drawTextLine(p, QRectF(x, 0, width() - x - 10, height()), Qt::AlignLeft | Qt::AlignVCenter,
                 chipText(), m_text);
}

}  // namespace ov
