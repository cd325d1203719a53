// Horizontal price lines over the chart: position, stop, target and key-level lines with the close
// boxes of positions, the dragged line, the slippage allowance and the tags of horizontal
// drawings.

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/formats.h"
#include "ui/chart/chartpainter_p.h"

namespace ov::chartpaint {

namespace {

// Labels and tags one above the other, however close their lines.
constexpr double kMarkPitch = 22;

}  // namespace

void Frame::priceLines(std::vector<ChartHit>& hits) {
    // Where each line's label and tag stand: on the line, or pushed down (then up, at the bottom
    // edge) just far enough to clear the one before; always whole inside the part of the pane
    // nothing floats over, so a close box can be read and reached.
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t i = 0; i < in.lines.size(); ++i) {
        const double y = yOf(in.lines[i].price);
        if (y >= 0 && y <= f.mainH) order.emplace_back(y, i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> marks(in.lines.size(), 0);
    const double half = kMarkPitch / 2;
    double prev = -std::numeric_limits<double>::infinity();
    for (const auto& [y, i] : order) {
        marks[i] = std::max({y, prev + kMarkPitch, f.clearTop + half});
        prev = marks[i];
    }
    double next = std::numeric_limits<double>::infinity();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const std::size_t i = it->second;
        marks[i] = std::min({marks[i], next - kMarkPitch, f.clearBottom - half});
        next = marks[i];
    }

    // Every line first: a line never crosses another's label or close box.
    for (const auto& [y, i] : order) rule(0, f.right, y, in.lines[i].dashed, in.lines[i].color);
    for (std::size_t i = 0; i < in.lines.size(); ++i) {
        const ChartLine& line = in.lines[i];
        const std::optional<QRectF> label =
            hline(line.color, line.dashed, line.label, fmtPrice(line.price, in.digits),
                  yOf(line.price), line.color, c.background, marks[i], false);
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
