/*
 * Holds the chart's decisions as functions that work on what the caller passes in: which quote to
 * open, how a live bid changes the last bar, how gestures change zoom and offset, which drawing a
 * point hits, and what lines and texts to show. Two functions also write to state the caller must
 * keep between calls: openOn remembers its drawn symbol in seedSymbol, and foldBid keeps the
 * running extremes in a LiveBar. Hit testing goes from hitDrawing through distTo to segDist, all
 * in screen coordinates. Bad numbers mostly lead to a fallback value or an empty optional, which
 * tells the caller to change nothing.
 */
#include "ui/chart/chartrules.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/formats.h"
#include "data/timeframe.h"

namespace ov {

namespace {

const QSet<QString>& currencies() {
    static const QSet<QString> set = {
        QStringLiteral("AUD"), QStringLiteral("CAD"), QStringLiteral("CHF"), QStringLiteral("CNH"),
        QStringLiteral("CZK"), QStringLiteral("DKK"), QStringLiteral("EUR"), QStringLiteral("GBP"),
        QStringLiteral("HKD"), QStringLiteral("HUF"), QStringLiteral("ILS"), QStringLiteral("JPY"),
        QStringLiteral("MXN"), QStringLiteral("NOK"), QStringLiteral("NZD"), QStringLiteral("PLN"),
        QStringLiteral("RON"), QStringLiteral("SEK"), QStringLiteral("SGD"), QStringLiteral("THB"),
        QStringLiteral("TRY"), QStringLiteral("USD"), QStringLiteral("ZAR")};
    return set;
}

// With duplicate symbols the first one wins; -1 means there is none.
int firstWithSymbol(const QList<Quote>& quotes, const QString& symbol) {
    for (int i = 0; i < quotes.size(); ++i)
        if (quotes[i].symbol == symbol) return i;
    return -1;
}

double finiteOr(double x, double fallback) {
    return std::isfinite(x) ? x : fallback;
}

// Distance reported for a miss. It has to stay above kDrawingHit, or hitDrawing would take a miss
// for a hit.
constexpr double kMiss = 999;

// A change of 1% or less, with room for the factor's own rounding (1.01 is a hair above).
bool slightChange(double factor) {
    return std::fabs(factor - 1) <= 0.01 + 1e-12;
}

}  // namespace

// The asset class decides first, by words found anywhere in it, so "currenc" covers both singular
// and plural. Failing that, the symbol is judged by its letters alone: "EUR/USD.m" becomes
// "EURUSDM", whose first two groups of three are known currencies. A metal needs just its first
// group to match, but still six letters in all.
bool fxOrMetal(const Quote& quote) {
    const QString cls = quote.assetClass.toLower();
    for (const char* word : {"metal", "forex", "fx", "currenc"})
        if (cls.contains(QLatin1String(word))) return true;
    QString letters;
    for (const QChar ch : quote.symbol.toUpper())
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) letters.append(ch);
    if (letters.size() < 6) return false;
    const QString first = letters.left(3);
    if (first == QLatin1String("XAU") || first == QLatin1String("XAG") ||
        first == QLatin1String("XPT") || first == QLatin1String("XPD"))
        return true;
    return currencies().contains(first) && currencies().contains(letters.mid(3, 3));
}

// Returns an index into quotes, trying in turn the chart's own symbol, the open positions, the
// last symbol used, the symbol drawn earlier and a new draw. The result is also 0 for an empty
// list, where it is not a valid index, so an empty list has to be handled by the caller.
int openOn(const QList<Quote>& quotes, std::optional<qint64> chartSymbolId,
           const std::optional<QString>& lastSymbol, const QList<Position>& positions,
           std::optional<QString>& seedSymbol, bool mayDraw, const std::function<int(int)>& draw) {
    if (chartSymbolId) {
        for (int i = 0; i < quotes.size(); ++i)
            if (quotes[i].id == *chartSymbolId) return i;
    }
    // The order of the positions decides here, not that of the quotes: the first position with a
    // matching quote wins.
    for (const Position& p : positions) {
        for (int i = 0; i < quotes.size(); ++i)
            if (quotes[i].id == p.instrumentId || quotes[i].symbol == p.symbol) return i;
    }
    if (lastSymbol && !lastSymbol->isEmpty()) {
        const int i = firstWithSymbol(quotes, *lastSymbol);
        if (i >= 0) return i;
    }
    QList<int> pool;
    for (int i = 0; i < quotes.size(); ++i)
        if (fxOrMetal(quotes[i])) pool.append(i);
    if (pool.isEmpty()) return 0;
    // The earlier draw is remembered by symbol rather than index, so it survives a reordered list.
    // If that symbol has left the pool, a new draw may replace it.
    if (seedSymbol) {
        for (int i : pool)
            if (quotes[i].symbol == *seedSymbol) return i;
    }
    // The seed stays untouched here, so a later call that may draw still can.
    if (!mayDraw || !draw) return pool.front();
    // Brings an out-of-range draw back into the pool: with five entries, 7 becomes 4 and -1
    // becomes 0.
    const int pick = std::clamp(draw(int(pool.size())), 0, int(pool.size()) - 1);
    seedSymbol = quotes[pool[pick]].symbol;
    return pool[pick];
}

// Returns the bars with the bid worked into the last one, or with one new bar appended when the
// clock has moved past it. The input list is not changed; the extremes seen between calls live in
// the LiveBar.
QList<Candle> foldBid(const QList<Candle>& bars, double bid, const QString& timeframe,
                      const QDateTime& now, LiveBar& live) {
    if (bars.isEmpty() || !std::isfinite(bid)) return bars;
    QList<Candle> out = bars;
    const Candle last = out.back();
    const QDateTime bucket = bucketStart(timeframe, now);
    // The clock has reached a bucket for which the list has no bar yet. If the last bar is 10:00
    // and the bucket 10:15, a bar for 10:15 is made up until the list brings its own.
    if (bucket.isValid() && last.time.isValid() && bucket > last.time) {
        if (live.time != bucket) {
            live.time = bucket;
            // The new bar opens at the previous close, so its extremes start there. After a close
            // of 1.1000, bids of 1.1004 and 1.0998 give a high of 1.1004, a low of 1.0998 and a
            // close of 1.0998.
            live.high = live.low = finiteOr(last.close, bid);
        }
        live.high = std::max(live.high, bid);
        live.low = std::min(live.low, bid);
        out.append(
            Candle{bucket, finiteOr(last.close, bid), live.high, live.low, bid, std::nullopt});
        return out;
    }
    // The extremes restart when the bar's time changes and at no other moment, so one LiveBar must
    // not be shared between symbols or timeframes. When the real bar arrives for a bucket that was
    // made up before, the times are equal and the extremes collected so far are kept.
    if (live.time != last.time) {
        live.time = last.time;
        live.high = finiteOr(last.high, bid);
        live.low = finiteOr(last.low, bid);
    }
    // The service's own extremes of the bar count too, so highs and lows reached between two
    // polls are not lost when the bar is fetched again.
    if (std::isfinite(last.high)) live.high = std::max(live.high, last.high);
    if (std::isfinite(last.low)) live.low = std::min(live.low, last.low);
    live.high = std::max(live.high, bid);
    live.low = std::min(live.low, bid);
    // Open and volume stay as they came in; the bid becomes the close.
    out.back() = Candle{last.time, last.open, live.high, live.low, bid, last.volume};
    return out;
}

// A factor of 1 means no change, so the pinch functions then return nothing for a broken factor.
double usableFactor(double factor) {
    return std::isfinite(factor) && factor > 0 ? factor : 1.0;
}

// The factor applies to the width at the start of the pinch, not to the latest width, so repeated
// calls during one gesture do not compound.
std::optional<double> pinchBarWidth(double startWidth, double h) {
    h = usableFactor(h);
    if (slightChange(h)) return std::nullopt;
    return std::clamp(startWidth * h, kMinBarWidth, kMaxBarWidth);
}

std::optional<double> pinchRange(double startRange, double v) {
    v = usableFactor(v);
    if (slightChange(v) || !(startRange > 0) || !std::isfinite(startRange)) return std::nullopt;
    // Dividing makes a larger factor show a smaller range, which magnifies the prices. One gesture
    // can change the range twelvefold at most: a start of 120 with a factor of 2 gives 60, and the
    // result stays between 10 and 1440.
    return std::clamp(startRange / v, startRange / 12, startRange * 12);
}

// The offset is counted in bars, so the drag in pixels is divided by the bar width: from 5, a drag
// of 40 at width 8 gives 10. The result lies between -8 and the bar count less 10; for 200 bars
// that is 190, and for ten or fewer it is 0.
double panOffset(double startOffset, double dx, double barWidth, int barCount) {
    const double upper = std::max(barCount - 10, 0);
    const double width = barWidth > 0 ? barWidth : kDefaultBarWidth;
    const double next = startOffset + (std::isfinite(dx) ? dx : 0) / width;
    return std::clamp(std::isfinite(next) ? next : startOffset, -8.0, upper);
}

std::optional<double> axisRange(double startRange, double dy) {
    if (!(startRange > 0) || !std::isfinite(dy)) return std::nullopt;
    // The exponential keeps the range positive and makes equal drags in opposite directions cancel
    // out. A drag of 160 pixels multiplies the range by about 2.72, and one of about 111 doubles
    // it.
    const double r = startRange * std::exp(dy / 160);
    // An extreme drag can overflow to infinity or shrink to zero; the empty result then leaves the
    // range as it is.
    if (!std::isfinite(r) || !(r > 0)) return std::nullopt;
    return r;
}

// Projects p onto the line through a and b, where t is 0 at a and 1 at b, and measures to that
// foot. For a (0,0), b (10,0) and p (13,4), t is 1.3: a segment stops at b and gives 5, while a
// ray runs on past b and gives 4.
double segDist(QPointF p, QPointF a, QPointF b, bool ray) {
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    // Both ends coincide, so the division below would be by zero; the distance to the single point
    // is the answer.
    if (len2 == 0) return std::hypot(p.x() - a.x(), p.y() - a.y());
    double t = ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / len2;
    t = ray ? std::max(t, 0.0) : std::clamp(t, 0.0, 1.0);
    const QPointF foot = a + t * d;
    return std::hypot(p.x() - foot.x(), p.y() - foot.y());
}

// Gives the distance from p to the drawing's lines. Areas and text give 0 for a hit and kMiss
// otherwise. A drawing with too few points for its tool is measured by those it has or counts as a
// miss.
double distTo(const Drawing& drawing, QPointF p, const ChartGeom& g) {
    const auto& pts = drawing.pts();
    if (pts.empty()) return kMiss;
    auto at = [&](std::size_t i) { return g.offsetOf(pts[i]); };
    switch (drawing.tool()) {
        case DrawTool::horizontal:
            return std::fabs(p.y() - g.yOf(pts[0].price()));
        case DrawTool::vertical:
            return std::fabs(p.x() - g.xOfTime(pts[0].timeMs()));
        case DrawTool::text:
            return std::hypot(p.x() - at(0).x(), p.y() - at(0).y()) < 30 ? 0 : kMiss;
        default:
            break;
    }
    // Past this point each tool needs two points, so at(1) is valid below.
    if (pts.size() < 2) return kMiss;
    const QPointF a = at(0);
    const QPointF b = at(1);
    switch (drawing.tool()) {
        case DrawTool::trendline:
        case DrawTool::arrow:
            return segDist(p, a, b);
        case DrawTool::ray:
            return segDist(p, a, b, true);
        case DrawTool::channel: {
            const double base = segDist(p, a, b);
            if (pts.size() < 3) return base;
            // The third point sets the shift of the parallel line; the nearer of the two lines
            // counts.
            const QPointF off = channelOffset(a, b, at(2));
            return std::min(base, segDist(p, a + off, b + off));
        }
        case DrawTool::rectangle: {
            // The corners may come in any order, so the box is normalized before it grows by 8 on
            // each side.
            const QRectF box = QRectF(a, b).normalized().adjusted(-8, -8, 8, 8);
            return p.x() >= box.left() && p.x() <= box.right() && p.y() >= box.top() &&
                           p.y() <= box.bottom()
                       ? 0
                       : kMiss;
        }
        case DrawTool::fib: {
            // The levels have no limit on the right, just one 8 pixels left of the leftmost point.
            if (p.x() < std::min(a.x(), b.x()) - 8) return kMiss;
            double best = kMiss;
            const double p1 = pts[0].price();
            const double p2 = pts[1].price();
            for (double level : drawing.levels()) {
                // Level 0 lies at the second point's price and level 1 at the first's: with 1.10
                // and 1.20, level 0.5 is at 1.15.
                const double d = std::fabs(p.y() - g.yOf(p2 + (p1 - p2) * level));
                if (d < best) best = d;
            }
            return best;
        }
        case DrawTool::position: {
            if (pts.size() < 3) return kMiss;
            const QPointF stop = b;
            const QPointF target = at(2);
            // The box spans the first two points in width and the second and third in height; the
            // first point's own price plays no part.
            const double left = std::min(a.x(), stop.x());
            const double right = std::max(a.x(), stop.x());
            const double top = std::min(stop.y(), target.y());
            const double bottom = std::max(stop.y(), target.y());
            return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom ? 0 : kMiss;
        }
        default:
            return kMiss;
    }
}

std::optional<int> hitDrawing(const std::vector<Drawing>& drawings, QPointF p,
                              const ChartGeom& geom) {
    std::optional<int> best;
    // Starting from the hit radius makes it the limit for the first candidate. Since the
    // comparison is strict, equal distances keep the earlier drawing, as with two overlapping
    // rectangles that both give 0.
    double bestDist = kDrawingHit;
    for (int i = 0; i < int(drawings.size()); ++i) {
        const double d = distTo(drawings[std::size_t(i)], p, geom);
        if (std::isnan(d) || !(d < bestDist)) continue;
        best = i;
        bestDist = d;
    }
    return best;
}

// Returns the first handle within reach, not the nearest, as an index into the list from
// handleOffsets.
std::optional<int> handleAt(const Drawing& drawing, QPointF p, const ChartGeom& geom) {
    const std::vector<QPointF> points = handleOffsets(drawing, geom.xOfTimeFn(), geom.yOfFn());
    for (int i = 0; i < int(points.size()); ++i) {
        const QPointF h = points[std::size_t(i)];
        if (std::hypot(p.x() - h.x(), p.y() - h.y()) < kHandleHit) return i;
    }
    return std::nullopt;
}

// Each position gives a line at its open price, and one each for its stop and target where set.
// The open-price line alone carries the position's id, and its last flag follows readOnly.
std::vector<ChartLine> positionLines(const QList<Position>& positions, const OvColors& c,
                                     bool readOnly) {
    std::vector<ChartLine> lines;
    for (const Position& p : positions) {
        const bool buy = p.side == Side::buy;
        lines.push_back(ChartLine{p.openPrice, buy ? c.blue : c.down,
                                  (buy ? QStringLiteral("BUY ") : QStringLiteral("SELL ")) +
                                      fmtLots(p.lots) + QStringLiteral("  ") +
                                      p.profit.format(true),
                                  false, p.id, !readOnly});
        if (p.sl)
            lines.push_back(
                ChartLine{*p.sl, c.down, QStringLiteral("SL"), true, std::nullopt, false});
        if (p.tp)
            lines.push_back(
                ChartLine{*p.tp, c.up, QStringLiteral("TP"), true, std::nullopt, false});
    }
    return lines;
}

std::vector<ChartLine> levelLines(const OvColors& c, const Json* levels) {
    std::vector<ChartLine> lines;
    if (!levels || !levels->is_object()) return lines;
    auto side = [&](const char* key, const QColor& colour, const QString& letter) {
        const auto it = levels->find(key);
        if (it == levels->end() || !it->is_array()) return;
        int n = 0;
        for (const Json& entry : *it) {
            // Counted before the checks, so a label keeps the entry's place in the list: if the
            // second support has no usable price, the labels are S1 and S3.
            ++n;
            if (!entry.is_object()) continue;
            const auto price = entry.find("price");
            if (price == entry.end() || !price->is_number()) continue;
            const double value = price->get<double>();
            if (!std::isfinite(value)) continue;
            QString touches;
            if (const auto t = entry.find("touches"); t != entry.end()) {
                // Whole numbers are tested first because is_number is true for them as well, and
                // they would otherwise be printed through a double.
                if (t->is_number_integer()) {
                    touches = QString::number(t->get<qint64>());
                } else if (t->is_number()) {
                    touches = QString::number(t->get<double>());
                } else if (t->is_string()) {
                    touches = QString::fromStdString(t->get<std::string>());
                }
            }
            lines.push_back(ChartLine{
                value, colour,
                letter + QString::number(n) + QStringLiteral(" · ") + touches + QStringLiteral("×"),
                true, std::nullopt, false});
        }
    };
    side("support", c.blue, QStringLiteral("S"));
    side("resistance", c.warning, QStringLiteral("R"));
    return lines;
}

// A null pointer means the levels are still loading. Otherwise a direction of "up" with three
// supports and two resistances reads "Up · 5 levels"; an absent or other direction reads "Range".
QString levelsValue(const Json* levels, bool levelsOn) {
    if (!levelsOn) return QStringLiteral("Off");
    if (!levels) return QStringLiteral("Loading…");
    QString trend = QStringLiteral("Range");
    qsizetype count = 0;
    if (levels->is_object()) {
        if (const auto d = levels->find("direction"); d != levels->end() && d->is_string()) {
            const std::string word = d->get<std::string>();
            if (word == "up") trend = QStringLiteral("Up");
            if (word == "down") trend = QStringLiteral("Down");
        }
        for (const char* key : {"support", "resistance"})
            if (const auto l = levels->find(key); l != levels->end() && l->is_array())
                count += qsizetype(l->size());
    }
    return trend + QStringLiteral(" · ") + QString::number(count) + QStringLiteral(" levels");
}

const QStringList& chartTimeframes() {
    static const QStringList list = {
        QStringLiteral("M1"),  QStringLiteral("M5"),  QStringLiteral("M10"), QStringLiteral("M15"),
        QStringLiteral("M30"), QStringLiteral("M45"), QStringLiteral("H1"),  QStringLiteral("H2"),
        QStringLiteral("H3"),  QStringLiteral("H4"),  QStringLiteral("D1"),  QStringLiteral("MN1")};
    return list;
}

QString timeframeEntryText(const QString& code) {
    return code + QStringLiteral("  ·  ") + tfLabel(code);
}

// Returns indexes in the order of the quotes. A blank query matches each quote; otherwise the text
// may stand anywhere in the symbol or the description, in either case of letters.
QList<int> matchingQuotes(const QList<Quote>& quotes, const QString& query) {
    const QString q = query.trimmed().toUpper();
    QList<int> out;
    out.reserve(quotes.size());
    for (int i = 0; i < quotes.size(); ++i) {
        if (q.isEmpty() || quotes[i].symbol.toUpper().contains(q) ||
            quotes[i].description.toUpper().contains(q))
            out.append(i);
    }
    return out;
}

// Cycles from candles to bars to line and back; an unknown style also leads to candles.
QString nextChartStyle(const QString& style) {
    if (style == QLatin1String("candles")) return QStringLiteral("bars");
    if (style == QLatin1String("bars")) return QStringLiteral("line");
    return QStringLiteral("candles");
}

}  // namespace ov
