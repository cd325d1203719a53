#pragma once

// The steps of one chart paint, shared by the painter's source files.

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "ui/chart/chartpainter.h"

namespace ov::chartpaint {

// A laid-out single-line text.
struct Label {
    QString text;
    QFont font;
    QColor color;
    double width = 0;
    double height = 0;
    double ascent = 0;
};

// One paint under way: the painter, the inputs, the frame and the bar times of the paint.
class Frame {
public:
    Frame(QPainter& p, const ChartPaintInput& in, const ChartFrame& f,
          const std::vector<qint64>& times);

    QPainter& p;
    const ChartPaintInput& in;
    const ChartFrame& f;
    const OvColors& c;
    const std::vector<qint64>& times;
    const qint64 tfMs;

    double xOf(double index) const { return f.xOf(index); }
    double yOf(double price) const { return f.yOf(price); }
    double xt(qint64 ms) const;
    QPointF at(const DPoint& point) const { return {xt(point.timeMs()), yOf(point.price())}; }

    // Primitives.
    Label layout(const QString& text, const QColor& color, int weight, double size);
    void paintLabel(const Label& label, QPointF at);
    // Text with its top left corner at `at`, on an optional rounded background.
    void text(const QString& text, QPointF at, const QColor& color, double size,
              const std::optional<QColor>& background = std::nullopt);
    // A price tag on the price axis, centred on y.
    void tag(const QString& text, const QColor& background, const QColor& textColor, double x,
             double y);
    // Dashes of 4 pixels every 7 pixels from `from` to `to`, appended to `out`.
    static void dash(std::vector<QLineF>& out, QPointF from, QPointF to);
    // One-pixel horizontal and vertical lines, solid or dashed like `dash`, as the pixel rows or
    // columns they cover: the raster engine fills rectangles some twenty times faster than it
    // draws the same one-pixel lines.
    static void hRule(std::vector<QRect>& out, double x0, double x1, double y, bool dashed);
    static void vRule(std::vector<QRect>& out, double x, double y0, double y1, bool dashed);
    void fillRects(const std::vector<QRect>& rects, const QColor& color);
    void strokeLines(const std::vector<QLineF>& lines, const QColor& color, double width,
                     bool antialiased);
    // A horizontal price line with its tag and optional label; the label's rectangle, or nothing
    // when the label was not drawn.
    std::optional<QRectF> hline(const QColor& color, bool dashed,
                                const std::optional<QString>& label, const QString& priceText,
                                double y, const QColor& tagBackground, const QColor& tagText);

    // Steps of the paint, in the files that draw them.
    void grid();
    void bars();
    void timeAxis();
    void crosshair();
    void legend();
    void bidAsk();

    void clouds();
    void overlaySeries();
    void drawings();
    void draftPoints();
    void panes();

    void priceLines(std::vector<ChartHit>& hits);
    void dragLine();
    void slippage();
    void horizontalTags();

    // A series as separate runs of segments, or dots, over bars first to last.
    void series(const Series& s, int first, int last, const std::function<double(double)>& y);

private:
    struct FontEntry {
        int weight = 400;
        double size = 0;
        int dpi = 0;
        QFont font;
        QFontMetricsF metrics;
    };
    const FontEntry& font(int weight, double size);

    void drawing(const Drawing& d, bool selected);
    void fib(const Drawing& d, const std::vector<QPointF>& pts);
    void position(const Drawing& d, const std::vector<QPointF>& pts);
    void pane(const IndResult& r, int k);
};

// A colour with its opacity scaled.
QColor faded(QColor color, double opacity);
// A pixel coordinate as an integer; far-off values are pinned well outside any canvas.
inline int pix(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::lround(std::clamp(v, -1e6, 1e6)));
}

}  // namespace ov::chartpaint
