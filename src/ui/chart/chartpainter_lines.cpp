// Horizontal price lines over the chart: position, stop, target and key-level lines with the close
// boxes of positions, the dragged line, the slippage allowance and the tags of horizontal
// drawings.

#include <algorithm>
#include <cmath>

#include "core/formats.h"
#include "ui/chart/chartpainter_p.h"

namespace ov::chartpaint {

void Frame::priceLines(std::vector<ChartHit>& hits) {
    for (const ChartLine& line : in.lines) {
        const std::optional<QRectF> label =
            hline(line.color, line.dashed, line.label, fmtPrice(line.price, in.digits),
                  yOf(line.price), line.color, c.background);
        if (!line.closable || !line.closeId || !label) continue;

        const double s = label->height();
        const QRectF box(label->right() + 4, label->top(), s, s);
        closeBox(box, c.down, c.background);
        hits.push_back(ChartHit{box.adjusted(-8, -8, 8, 8), *line.closeId});
    }
}

void Frame::dragLine() {
    if (!in.dragLine) return;
    const ChartLine& line = *in.dragLine;
    hline(line.color, true, line.label, fmtPrice(line.price, in.digits), yOf(line.price),
          line.color, c.background);
}

void Frame::slippage() {
    const SlippageRule& rule = in.slippage;
    if (!(rule.points > 0)) return;
    const double d = rule.points / std::pow(10.0, std::clamp(in.digits, 0, 10));
    const bool symmetric = rule.mode && *rule.mode == QLatin1String("symmetric");

    struct Level {
        double price;
        QColor color;
    };
    std::vector<Level> levels{{in.ask + d, c.up}, {in.bid - d, c.down}};
    if (symmetric) {
        levels.push_back({in.ask - d, c.up});
        levels.push_back({in.bid + d, c.down});
    }
    for (const Level& level : levels) {
        const double y = yOf(level.price);
        if (!(y >= 0 && y <= f.mainH)) continue;
        this->rule(0, f.right, y, true, faded(level.color, 0.55));
    }

    const double y = yOf(in.ask + d);
    if (!(y > 14 && y < f.mainH)) return;
    const bool whole = rule.points == std::floor(rule.points);
    QString s = QStringLiteral("slippage ") +
                (symmetric ? QStringLiteral("\u00b1") : QStringLiteral("+")) +
                fixedText(rule.points, whole ? 0 : 1) + QStringLiteral(" pts");
    if (rule.appliesTo && *rule.appliesTo != QLatin1String("both")) {
        s += QStringLiteral(" (") + *rule.appliesTo + QStringLiteral("s)");
    }
    const Label label = layout(s, QColor::fromRgba(0xFFFFB020), 500, 10);
    paintLabel(label, QPointF(f.right - label.width - 6, y - label.height - 2));
}

void Frame::horizontalTags() {
    for (const Drawing& d : in.drawings) {
        if (d.tool() != DrawTool::horizontal || d.pts().empty()) continue;
        const double price = d.pts().front().price();
        const double y = yOf(price);
        if (y >= 0 && y <= f.mainH)
            tag(fmtPrice(price, in.digits), c.blue, c.background, f.right, y);
    }
}

}  // namespace ov::chartpaint
