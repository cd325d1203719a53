/*
 * Draws the bottom tab bar by hand and turns taps into a signal. Invisible cells on top take the
 * input, while the bar itself paints the background, the sliding patch, the icons, the labels and
 * the badge. A tap only emits tapped; the selection moves when the owner calls setIndex. Four
 * animations write plain progress fields and ask for a repaint, and the geometry helpers compute
 * every rectangle from those fields, so an animation frame and a resting state go through the same
 * code.
 */
#include "ui/shell/ovtabbar.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QVariantAnimation>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/theme/ovtext.h"
#include "platform/haptics.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovtappable.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

constexpr qreal kPatchWidth = 44;
constexpr qreal kPatchHeight = 36;
constexpr qreal kLabelGap = 3;

qreal lerp(qreal a, qreal b, qreal t) {
    return a + (b - a) * t;
}

OvText labelStyle(const QColor& colour, bool selected) {
    return text::mini.weighted(selected ? 700 : 500)(colour);
}

OvText badgeStyle(const OvColors& c) {
    return text::tinyStrong(c.text);
}

// The icon painters work in fractions of the side s with the origin at the box's top left. At s =
// 22 the dots have a radius of 1.32 and the lines run from x = 7.92 to 18.92.
void paintListIcon(QPainter& p, qreal s, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (const qreal y : {0.27, 0.5, 0.73})
        p.drawEllipse(QPointF(0.18 * s, y * s), 0.06 * s, 0.06 * s);
    p.setPen(QPen(colour, 0.085 * s, Qt::SolidLine, Qt::RoundCap));
    for (const qreal y : {0.27, 0.5, 0.73})
        p.drawLine(QPointF(0.36 * s, y * s), QPointF(0.86 * s, y * s));
}

void paintCandlesIcon(QPainter& p, qreal s, const QColor& colour, bool filled) {
    struct Candle {
        qreal x, left, right, top, bottom, high, low;
    };
    const Candle candles[] = {{0.31, 0.2, 0.42, 0.36, 0.72, 0.16, 0.88},
                              {0.69, 0.58, 0.8, 0.24, 0.56, 0.1, 0.72}};
    const qreal w = 0.08 * s;
    p.setPen(QPen(colour, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const Candle& c : candles) {
        const QRectF body(QPointF(c.left * s, c.top * s), QPointF(c.right * s, c.bottom * s));
        // The wick is drawn in two pieces that stop at the body, so an unfilled candle stays empty
        // inside.
        p.drawLine(QPointF(c.x * s, c.high * s), QPointF(c.x * s, c.top * s));
        p.drawLine(QPointF(c.x * s, c.bottom * s), QPointF(c.x * s, c.low * s));
        p.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
        p.drawRoundedRect(body, 0.03 * s, 0.03 * s);
    }
}

void paintLayersIcon(QPainter& p, qreal s, const QColor& colour, bool filled) {
    auto at = [s](qreal x, qreal y) { return QPointF(x * s, y * s); };
    p.setPen(QPen(colour, 0.08 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPolygonF top({at(0.5, 0.14), at(0.88, 0.34), at(0.5, 0.54), at(0.12, 0.34)});
    // Only the top sheet is filled when selected; the two below are open lines showing just their
    // lower edges.
    p.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
    p.drawPolygon(top);
    p.setBrush(Qt::NoBrush);
    const QPointF middle[] = {at(0.12, 0.52), at(0.5, 0.72), at(0.88, 0.52)};
    const QPointF bottom[] = {at(0.12, 0.69), at(0.5, 0.89), at(0.88, 0.69)};
    p.drawPolyline(middle, 3);
    p.drawPolyline(bottom, 3);
}

void paintClockIcon(QPainter& p, qreal s, const QColor& colour) {
    // Qt measures arcs in sixteenths of a degree, anticlockwise when positive. The arc below
    // starts at 165 degrees and sweeps -300 to end at -135, which leaves a gap of 60 degrees.
    const QPointF centre(0.54 * s, 0.52 * s);
    const qreal r = 0.33 * s;
    p.setPen(QPen(colour, 0.08 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Clockwise from the left round to the lower left, with the arrow at the open end.
    p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 165 * 16, -300 * 16);
    p.drawLine(centre, centre + QPointF(0, -0.17 * s));
    p.drawLine(centre, centre + QPointF(0.12 * s, 0.08 * s));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const QPolygonF head(
        {QPointF(0.08 * s, 0.4 * s), QPointF(0.34 * s, 0.4 * s), QPointF(0.21 * s, 0.56 * s)});
    p.drawPolygon(head);
}

void paintGearIcon(QPainter& p, qreal s, const QColor& colour, bool filled) {
    const QPointF centre(0.5 * s, 0.5 * s);
    const qreal outer = 0.45 * s;
    const qreal inner = 0.33 * s;
    QPolygonF gear;
    // Eight teeth, 45 degrees apart, with four points each. The tooth at 0 rises from -14 to -8,
    // stays out until 8 and falls by 14; the next starts at 31, and the line from 14 to 31 is the
    // valley between them.
    for (int t = 0; t < 8; ++t) {
        const qreal base = t * 45.0;
        const std::pair<qreal, qreal> steps[] = {
            {-14.0, inner}, {-8.0, outer}, {8.0, outer}, {14.0, inner}};
        for (const auto& [offset, radius] : steps) {
            const qreal a = qDegreesToRadians(base + offset);
            gear << centre + QPointF(std::cos(a) * radius, std::sin(a) * radius);
        }
    }
    // A polygon added to a painter path is not closed by itself, so the first point is repeated
    // for the outline to meet.
    gear << gear.first();
    const qreal hole = 0.13 * s;
    if (filled) {
        QPainterPath path;
        // The hole lies inside both the gear and the ellipse, so the odd-even rule leaves it
        // unfilled and the bar shows through.
        path.setFillRule(Qt::OddEvenFill);
        path.addPolygon(gear);
        path.addEllipse(centre, hole, hole);
        p.setPen(QPen(colour, 0.04 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(colour);
        p.drawPath(path);
        return;
    }
    p.setPen(QPen(colour, 0.075 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(gear);
    p.drawEllipse(centre, hole, hole);
}

// Moves the origin to the box and restores the painter afterwards, so pens and brushes set by an
// icon do not leak into the next drawing. The box must be square, as the scale comes from its
// width alone. The list and clock icons have no filled form and show selection by colour only.
void paintTabIcon(QPainter& painter, const QRectF& box, int tab, bool selected,
                  const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    const qreal s = box.width();
    switch (tab) {
        case 0:
            paintListIcon(painter, s, colour);
            break;
        case 1:
            paintCandlesIcon(painter, s, colour, selected);
            break;
        case 2:
            paintLayersIcon(painter, s, colour, selected);
            break;
        case 3:
            paintClockIcon(painter, s, colour);
            break;
        default:
            paintGearIcon(painter, s, colour, selected);
            break;
    }
    painter.restore();
}

// One tab: reacts to taps and keys and is announced as a button; the bar paints it.
class TabCell : public OvTappable {
public:
    TabCell(const QString& label, QWidget* parent) : OvTappable(true, parent) {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!showsFocusRing()) return;
        QPainter painter(this);
        paintFocusRing(painter, rect(), 14);
    }
};

// Sets no start or end value; the setters supply both before each start, because the starting
// point depends on where the last run stopped.
QVariantAnimation* makeAnimation(QObject* parent, int ms, QEasingCurve curve) {
    auto* a = new QVariantAnimation(parent);
    a->setDuration(ms);
    a->setEasingCurve(curve);
    return a;
}

}  // namespace

// The position is counted in cells and may be fractional while the patch slides. With cells 70
// wide and a bar 60 high, position 1.5 gives x = 105 + 13 = 118 and y = 12.
QRectF tabPatchRect(qreal position, qreal cellWidth, qreal barHeight) {
    return QRectF(position * cellWidth + (cellWidth - kPatchWidth) / 2,
                  (barHeight - kPatchHeight) / 2, kPatchWidth, kPatchHeight);
}

// Goes from 0.7 at t = 0 to 1.0 at t = 1. The elastic curve swings past its end on the way, so the
// scale is briefly above 1 and the icon larger than its box.
qreal tabPopScale(qreal t) {
    QEasingCurve elastic(QEasingCurve::OutElastic);
    elastic.setAmplitude(1.0);
    elastic.setPeriod(0.4);
    return 0.7 + 0.3 * elastic.valueForProgress(std::clamp<qreal>(t, 0, 1));
}

// An empty text also means no badge: badgeRect then returns an empty rectangle and paintEvent
// skips the drawing.
QString tabBadgeText(int openPositions) {
    return openPositions > 0 ? QString::number(openPositions) : QString();
}

// The order is the tab index used throughout: it decides the number of cells and must match the
// cases in paintTabIcon.
const QStringList& OvTabBar::labels() {
    static const QStringList names{QStringLiteral("Markets"), QStringLiteral("Chart"),
                                   QStringLiteral("Positions"), QStringLiteral("History"),
                                   QStringLiteral("Settings")};
    return names;
}

OvTabBar::OvTabBar(QWidget* parent)
    : QWidget(parent)
    , m_slide(makeAnimation(this, kSlideMs, QEasingCurve::OutCubic))
    , m_size(makeAnimation(this, kResizeMs, QEasingCurve::OutCubic))
    , m_labels(makeAnimation(this, kLabelMs, QEasingCurve::OutCubic))
    , m_pop(makeAnimation(this, kPopMs, QEasingCurve::Linear))
    , m_shadow(new QGraphicsDropShadowEffect(this)) {
    setAccessibleName(QStringLiteral("Tabs"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (int i = 0; i < labels().size(); ++i) {
        auto* cell = new TabCell(labels().at(i), this);
        cell->setOnTap([this, i] {
            // Tapping the current tab gives neither a haptic nor a signal.
            if (i == m_index) return;
            haptics().impactLight();
            emit tapped(i);
        });
        m_cells.append(cell);
    }
    // setIndex returns early for the current tab, so the first cell has to be marked here.
    m_cells[m_index]->setSelected(true);

    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_patchPos = v.toReal();
        update();
    });
    connect(m_size, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_sizeT = v.toReal();
        updateGeometry();  // the terminal places the bar by its size hint
        update();
    });
    connect(m_labels, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_labelT = v.toReal();
        update();
    });
    connect(m_pop, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_popT = v.toReal();
        update();
    });

    // The backdrop cannot be blurred cheaply here: the bar is translucent over the content and
    // casts a soft shadow.
    m_shadow->setBlurRadius(24);
    m_shadow->setOffset(0, 6);
    setGraphicsEffect(m_shadow);
    // Gives the shadow its first colour; the connection below covers later theme changes only.
    themeChanged();
    connect(&OvContext::instance(), &OvContext::themeChanged, this, [this] { themeChanged(); });
    resize(sizeHint());
}

void OvTabBar::themeChanged() {
    const bool light = OvContext::theme().brightness == Brightness::light;
    m_shadow->setColor(QColor(0, 0, 0, light ? 36 : 110));
    update();
}

void OvTabBar::setIndex(int index) {
    // Out-of-range values go to the nearest tab: with five cells, -1 becomes 0 and 9 becomes 4.
    index = std::clamp(index, 0, int(m_cells.size()) - 1);
    if (index == m_index) return;
    // Starts from where the patch is now, not from the old tab. If a slide from 0 to 3 is
    // interrupted at 1.4 by tab 1, the patch turns back from 1.4 without a jump.
    const qreal from = m_patchPos;
    m_cells[m_index]->setSelected(false);
    m_index = index;
    m_cells[m_index]->setSelected(true);
    if (isVisible()) {
        m_slide->stop();
        m_slide->setStartValue(from);
        m_slide->setEndValue(qreal(index));
        m_slide->start();
        m_pop->stop();
        // Makes the next paint start from the small icon even before the animation has delivered a
        // value.
        m_popT = 0;
        m_pop->setStartValue(0.0);
        m_pop->setEndValue(1.0);
        m_pop->start();
    } else {
        // Nobody sees a hidden bar move, so the patch goes straight to its place; a slide still
        // running would overwrite it.
        m_slide->stop();
        m_patchPos = index;
    }
    update();
}

void OvTabBar::setBadge(int openPositions) {
    if (openPositions == m_badge) return;
    m_badge = openPositions;
    update();
}

void OvTabBar::setCompact(bool compact) {
    if (compact == m_compact) return;
    m_compact = compact;
    // The two values run in opposite directions: compact is size 1 with label 0, full is size 0
    // with label 1. They are separate animations so that the labels can fade at their own pace.
    const qreal size = compact ? 1 : 0;
    const qreal label = compact ? 0 : 1;
    m_size->stop();
    m_labels->stop();
    if (isVisible()) {
        // Starting from the present value lets a change of mind halfway reverse smoothly.
        m_size->setStartValue(m_sizeT);
        m_size->setEndValue(size);
        m_size->start();
        m_labels->setStartValue(m_labelT);
        m_labels->setEndValue(label);
        m_labels->start();
    } else {
        m_sizeT = size;
        m_labelT = label;
        updateGeometry();
    }
    update();
}

// Follows m_sizeT, so the hint changes on each step of the resize animation; at 0.5 it is midway
// between the full and the compact size. The 5 has to match the number of labels.
QSize OvTabBar::sizeHint() const {
    const qreal cell = lerp(kCell, kCompactCell, m_sizeT);
    const qreal height = lerp(kHeight, kCompactHeight, m_sizeT);
    return QSize(int(std::lround(5 * cell)), int(std::lround(height)));
}

// Uses the actual width and not the hint, so the patch, icons and cells stay aligned if the bar is
// given another size.
qreal OvTabBar::cellWidth() const {
    return width() / qreal(m_cells.size());
}

QRectF OvTabBar::patchRect() const {
    return tabPatchRect(m_patchPos, cellWidth(), height());
}

// The pop belongs to the current tab alone; a tab that has just lost the selection is at full size
// at once.
qreal OvTabBar::iconScale(int index) const {
    return index == m_index ? tabPopScale(m_popT) : 1.0;
}

bool OvTabBar::isAnimating() const {
    for (const QVariantAnimation* a : {m_slide, m_size, m_labels, m_pop})
        if (a->state() == QAbstractAnimation::Running) return true;
    return false;
}

QRectF OvTabBar::iconRect(int index) const {
    const qreal cw = cellWidth();
    const qreal icon = lerp(22, 21, m_sizeT);
    // Measured with the unselected weight for every tab, so a bolder label cannot shift its icon
    // against the others.
    const qreal labelHeight = QFontMetricsF(labelStyle(Qt::black, false).font).height();
    // The label's share of the height shrinks as it fades, and the icon sinks to the middle. In a
    // bar 60 high with a label of 13, a 22 icon starts at (60 - 38) / 2 = 11 with the label shown
    // and at 19 once it is gone.
    const qreal content = icon + m_labelT * (kLabelGap + labelHeight);
    const qreal top = (height() - content) / 2;
    return QRectF(index * cw + (cw - icon) / 2, top, icon, icon);
}

QRectF OvTabBar::badgeRect() const {
    const QString text = tabBadgeText(m_badge);
    if (text.isEmpty()) return {};
    const OvText style = badgeStyle(OvContext::colors());
    // Text 5 wide would need 13 and gets the minimum of 16; text 20 wide gets 28.
    const qreal w = std::max<qreal>(16, textWidth(style, text) + 8);
    const qreal h = std::max<qreal>(16, QFontMetricsF(style.font).height() + 2);
    // Takes the unscaled icon box, so the badge keeps still while the icon pops.
    const QRectF icon = iconRect(kPositionsTab);
    return QRectF(icon.right() - 7, icon.top() - 6, w, h);
}

void OvTabBar::layOutCells() {
    const qreal cw = cellWidth();
    for (int i = 0; i < m_cells.size(); ++i) {
        // Rounds the edges and not the widths, so neighbours meet without a gap or an overlap. A
        // bar 337 wide has cells of 67.4, with edges at 0, 67, 135, 202, 270 and 337.
        const int left = int(std::lround(i * cw));
        const int right = int(std::lround((i + 1) * cw));
        m_cells[i]->setGeometry(left, 0, right - left, height());
    }
}

void OvTabBar::resizeEvent(QResizeEvent*) {
    layOutCells();
}

void OvTabBar::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = rect();
    paintBox(painter, bar, bar.height() / 2, withOpacity(c.surface, 0.82), c.line);
    // Drawn before the icons so that it lies behind them; 18 is half the patch height, which makes
    // its ends round.
    paintBox(painter, patchRect(), 18, c.accentSoft, Qt::transparent);

    const qreal labelHeight = QFontMetricsF(labelStyle(Qt::black, false).font).height();
    const qreal cw = cellWidth();
    for (int i = 0; i < m_cells.size(); ++i) {
        const bool selected = i == m_index;
        const QColor colour = selected ? c.accent : c.text2;
        QRectF icon = iconRect(i);
        const qreal scale = iconScale(i);
        if (scale != 1.0) {
            // Scales about the centre: a 22 icon at 0.7 becomes 15.4 wide and stays in the middle
            // of its cell.
            const QPointF centre = icon.center();
            icon = QRectF(centre.x() - icon.width() * scale / 2,
                          centre.y() - icon.height() * scale / 2, icon.width() * scale,
                          icon.height() * scale);
        }
        paintTabIcon(painter, icon, i, selected, colour);
        if (m_labelT > 0.01) {
            // Asks for the unscaled box again, since hanging the label from the popped icon would
            // make it bounce too.
            const QRectF base = iconRect(i);
            painter.save();
            painter.setOpacity(m_labelT);
            drawTextLine(painter, QRectF(i * cw, base.bottom() + kLabelGap, cw, labelHeight),
                         Qt::AlignHCenter | Qt::AlignVCenter, labelStyle(colour, selected),
                         labels().at(i));
            painter.restore();
        }
    }
    // Comes last because it overlaps the icon's upper right corner and has to cover it.
    const QRectF badge = badgeRect();
    if (!badge.isEmpty()) {
        paintBox(painter, badge, 8, c.raised, c.hairline);
        drawTextLine(painter, badge, Qt::AlignCenter, badgeStyle(c), tabBadgeText(m_badge));
    }
}

}  // namespace ov
