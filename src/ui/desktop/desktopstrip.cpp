/*
 * Paints the band of account figures and works out its colours, texts and margin scale. setData()
 * and setStale() store what to show and ask for a repaint when something changed. The geometry is
 * not kept: layout() measures the current texts against the current width each time, and both
 * painting and the rectangle getters take their positions from it, so they agree as long as data
 * and width stay the same. deskScale() gives the margin scale as fractions, which are then placed
 * on the bar.
 */
#include "ui/desktop/desktopstrip.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/formats.h"
#include "core/theme/ovtext.h"
#include "state/equityshare.h"
#include "ui/common/accountstrip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovpaint.h"
#include "ui/common/stalenote.h"
#include "ui/common/textroles.h"

namespace ov {

// ---------------------------------------------------------------------------------------------
// The rules

QColor deskValueColour(const OvColors& c) {
    return c.text;
}
QColor deskLabelColour(const OvColors& c) {
    return withOpacity(c.text, 0.6);
}
QColor deskCaptionColour(const OvColors& c) {
    return withOpacity(c.text, 0.4);
}
QColor deskLineColour(const OvColors& c) {
    return withOpacity(c.text, 0.08);
}

QColor deskResultColour(const Money& floating, const OvColors& c) {
    if (floating.minor() < 0) return QColor::fromRgba(kDeskRed);
    if (floating.minor() > 0) return QColor::fromRgba(kDeskGreen);
    return deskValueColour(c);
}

// Both limits belong to the lower colour: with a margin call of 100, a level of 100 is red, 101
// and 200 are amber and 201 is green.
QColor deskLevelColour(std::optional<qint64> level, qint64 marginCall, const OvColors& c) {
    if (!level) return deskLabelColour(c);
    if (*level <= marginCall) return QColor::fromRgba(kDeskRed);
    if (*level <= 2 * marginCall) return QColor::fromRgba(kDeskAmber);
    return QColor::fromRgba(kDeskGreen);
}

QString deskLevelText(std::optional<qint64> level) {
    return level ? QString::number(*level) + QLatin1Char('%') : QStringLiteral("—");
}

QString deskShareLine(const Me& me, const QList<Position>& open) {
    // The share is shown without its sign and counts as 0 when equityShare() gives nothing, so the
    // line has a figure either way.
    const double share =
        std::fabs(equityShare(me.floating.minor(), me.equity.minor()).value_or(0.0));
    double lots = 0;
    for (const Position& p : open) lots += p.lots;
    const qsizetype n = open.size();
    return shareText(share) + QStringLiteral(" of equity · ") + QString::number(n) +
           QStringLiteral(" position") + (n == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" · ") + fixedText(lots, 2) + QStringLiteral(" lots");
}

QString deskScaleCaption(qint64 marginCall, qint64 stopOut) {
    return QStringLiteral("stop-out ") + QString::number(stopOut) + QStringLiteral(" · call ") +
           QString::number(marginCall) + QStringLiteral(" · safe ") +
           QString::number(2 * marginCall) + QLatin1Char('+');
}

DeskScale deskScale(std::optional<qint64> level, qint64 marginCall, qint64 stopOut) {
    // The call sits at 1 / 2.5 = 0.4 of the bar for any positive margin call. With a call of 100
    // and a stop-out of 50 the bar covers 0 to 250: the stop-out is at 0.2, a level of 150 puts
    // the marker at 0.6, and a level of 400 is held at 1.
    const double range = 2.5 * double(marginCall);
    const double l = level ? double(*level) : 0.0;
    DeskScale s;
    // Returning here also keeps the divisions below from dividing by zero.
    if (range <= 0) {
        // No margin call: nothing to measure against.
        s.marker = l > 0 ? 1.0 : 0.0;
        return s;
    }
    s.call = std::clamp(double(marginCall) / range, 0.0, 1.0);
    // Capped at the call, so the bands stay in order when the stop-out is above the margin call;
    // the amber band is then empty.
    s.stopOut = std::clamp(double(stopOut) / range, 0.0, s.call);
    s.marker = std::clamp(l, 0.0, range) / range;
    return s;
}

qreal deskMarkerLeft(double marker, qreal width) {
    // The marker is 2 wide, so its left edge stands 1 before its centre: 0.6 of a bar 200 wide
    // gives 119, and at 0 it reaches 1 left of the bar.
    return marker * width - 1;
}

// ---------------------------------------------------------------------------------------------
// The strip

namespace {

constexpr qreal kSide = 24;
constexpr qreal kGap = 28;
constexpr qreal kMinLeft = 300;
constexpr qreal kCellTop = 14;
constexpr qreal kLabelHeight = 14;
constexpr qreal kValueHeight = 20;
constexpr qreal kBarHeight = 5;
constexpr qreal kBarRight = 24;  // free space right of the scale
constexpr qreal kArrow = 20;

OvText amountStyle(const QColor& colour) {
    return text::heroBold(colour);
}
OvText lineStyle(const OvColors& c) {
    return text::caption(deskLabelColour(c));
}
OvText valueStyle(const QColor& colour) {
    return text::emphasisStrong(colour);
}

constexpr qreal kCellGap = 12;  // free space right of a figure
// The order is shared with figureValues() and with the shares in layout(). Index 4, the margin
// level, is also written out in layout() for the scale and in paintEvent() for the colour, so
// moving a figure means changing all of these.
const std::array<QString, 6> kFigureLabels = {
    QStringLiteral("EQUITY"),      QStringLiteral("BALANCE"),      QStringLiteral("MARGIN USED"),
    QStringLiteral("FREE MARGIN"), QStringLiteral("MARGIN LEVEL"), QStringLiteral("LEVERAGE")};

}  // namespace

// Positions in the widget's own coordinates, good only for the data and width they were measured
// with.
struct DesktopStrip::Layout {
    qreal leftTop = 0;
    QRectF amount;  // the result's text
    QRectF arrow;   // empty at 0
    qreal separator = 0;
    std::array<QRectF, 6> cells;
    QRectF bar;
};

DesktopStrip::DesktopStrip(QWidget* parent) : QWidget(parent) {
    // Vertical positions are worked out within kHeight, so the height is fixed and only the width
    // may vary.
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Colours are looked up anew on each paint, so a theme change needs no more than a repaint.
    repaintOnThemeChange(this);
}

void DesktopStrip::setData(const Me& me, const QList<Position>& open, int marginCall, int stopOut) {
    // Equal data ends here without a repaint.
    if (me == m_me && open == m_open && marginCall == m_marginCall && stopOut == m_stopOut) return;
    m_me = me;
    m_open = open;
    m_marginCall = marginCall;
    m_stopOut = stopOut;
    update();
}

DesktopStrip::Layout DesktopStrip::layout() const {
    const OvColors& c = OvContext::colors();
    Layout l;
    const QColor result = deskResultColour(m_me.floating, c);
    const OvText label = stripCaptionStyle(result);
    const qreal labelHeight = QFontMetricsF(label.font).height();
    const OvText amount = amountStyle(result);
    const qreal amountHeight = QFontMetricsF(amount.font).height();
    const OvText line = lineStyle(c);
    const qreal lineHeight = QFontMetricsF(line.font).height();
    const qreal blockHeight = labelHeight + 2 + amountHeight + 2 + lineHeight;
    // The three lines and their two gaps of 2 are centred as one block, whatever heights the fonts
    // have.
    l.leftTop = (kHeight - blockHeight) / 2;

    const qreal amountWidth = textWidth(amount, m_me.floating.format(true));
    l.amount = QRectF(kSide, l.leftTop + labelHeight + 2, amountWidth + 1, amountHeight);
    if (m_me.floating.minor() != 0)
        l.arrow =
            QRectF(l.amount.right() + 8, l.amount.center().y() - kArrow / 2 + 2, kArrow, kArrow);
    const qreal captionWidth =
        textWidth(stripCaptionStyle(result), QStringLiteral("RUNNING RESULT")) + 6 +
        textWidth(stripCaptionStyle(result, 700), m_me.currency);
    // The widest of the three lines sets the least width of the left block, so a long result or
    // the stale note in shareLine() can push the separator to the right.
    const qreal content =
        std::max({captionWidth, l.amount.width() + (l.arrow.isEmpty() ? 0 : 8 + kArrow),
                  textWidth(line, shareLine())});
    // Each figure's value, and its label, whole with the cell's gap.
    const OvText caption = stripCaptionStyle(QColor());
    const QStringList values = figureValues();
    std::array<qreal, 6> valueLeast{}, whole{};
    qreal valuesNeed = 0, wholeNeed = 0;
    for (size_t i = 0; i < 6; ++i) {
        // Rounded up so that a text does not lose a fraction of a pixel. Only widths are measured
        // here, so the styles carry an empty colour.
        valueLeast[i] = std::ceil(textWidth(valueStyle(QColor()), values[int(i)])) + kCellGap;
        whole[i] =
            std::max(valueLeast[i], std::ceil(textWidth(caption, kFigureLabels[i])) + kCellGap);
        valuesNeed += valueLeast[i];
        wholeNeed += whole[i];
    }
    // The running result's block keeps its width while the figures fit beside it; in a narrow
    // window it gives up the room it does not use first.
    const qreal own = std::ceil(content);
    // What is left after both side margins, the bare left block, the separator with its gaps and
    // the figures at full width. With own 200 and wholeNeed 600, a width of 1000 leaves 1000 - 24
    // - 281 - 600 = 95, so the left block becomes 295. At 1200 the spare 295 is capped at 100 and
    // the block stops at 300.
    const qreal spare = width() - kSide - (kSide + own + 2 * kGap + 1) - wholeNeed;
    const qreal left = own + std::clamp<qreal>(spare, 0, std::max<qreal>(0, kMinLeft - own));
    l.separator = kSide + left + kGap;

    const qreal figuresLeft = l.separator + 1 + kGap;
    // Held at 0 so that a window too narrow for the left block gives empty cells, not ones of
    // negative width.
    const qreal room = std::max<qreal>(0, width() - kSide - figuresLeft);
    // Room left over goes by shares, the margin level's scale taking two. Short of room, the
    // labels give way before the values: each value keeps its width and the labels share what
    // is left by how much more each one needs.
    const int shares[] = {1, 1, 1, 1, 2, 1};
    // Say the values need 500 and the whole cells 600. With a room of 670 the extra 70 is dealt
    // out as 10 a cell and 20 for the margin level. With 550, a label that needs 30 more than its
    // value gets 15. With 250 each value has half its width. valuesNeed is at least 6 * 12, so the
    // last division is not by zero.
    std::array<qreal, 6> widths{};
    for (size_t i = 0; i < 6; ++i) {
        if (room >= wholeNeed)
            widths[i] = whole[i] + (room - wholeNeed) * shares[i] / 7;
        else if (room >= valuesNeed)
            widths[i] = valueLeast[i] + (room - valuesNeed) * (whole[i] - valueLeast[i]) /
                                            std::max<qreal>(1, wholeNeed - valuesNeed);
        else
            widths[i] = room * valueLeast[i] / valuesNeed;
    }
    qreal x = figuresLeft;
    for (size_t i = 0; i < 6; ++i) {
        l.cells[i] = QRectF(x, kCellTop, widths[i], kHeight - kCellTop);
        x += widths[i];
    }
    const QRectF level = l.cells[4];
    // The offsets stack up as 14 + 14 + 4 + 20 + 5, which puts the bar at 57 to 62. paintEvent()
    // places the label and value by the same steps, so the two must change together.
    l.bar = QRectF(level.left(), kCellTop + kLabelHeight + 4 + kValueHeight + 5,
                   std::max<qreal>(0, level.width() - kBarRight), kBarHeight);
    return l;
}

QStringList DesktopStrip::figureValues() const {
    return {m_me.equity.format(),
            m_me.balance.format(),
            m_me.margin.format(),
            m_me.freeMargin.format(),
            deskLevelText(m_me.marginLevel),
            stripLeverageText(m_me.leverage)};
}

QRectF DesktopStrip::barRect() const {
    return layout().bar;
}

QRectF DesktopStrip::markerRect() const {
    const QRectF bar = barRect();
    const DeskScale scale = deskScale(m_me.marginLevel, m_marginCall, m_stopOut);
    // The marker stands out 3 above and 3 below the bar, from 54 to 65.
    return QRectF(bar.left() + deskMarkerLeft(scale.marker, bar.width()), bar.top() - 3, 2,
                  bar.height() + 6);
}

QRectF DesktopStrip::arrowRect() const {
    return layout().arrow;
}

QSize DesktopStrip::sizeHint() const {
    return QSize(1200, kHeight);
}

QSize DesktopStrip::minimumSizeHint() const {
    return QSize(600, kHeight);
}

void DesktopStrip::setStale(const std::optional<std::optional<QDateTime>>& updatedAt) {
    // An empty outer optional means live; an empty inner one means stale without a known time. The
    // two compare as different, so going from one to the other repaints.
    if (updatedAt == m_stale) return;
    m_stale = updatedAt;
    update();
}

QString DesktopStrip::shareLine() const {
    const QString share = deskShareLine(m_me, m_open);
    if (!m_stale) return share;
    return lastUpdatedText(*m_stale) + QStringLiteral(" · ") + share;
}

void DesktopStrip::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    const Layout l = layout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor line = deskLineColour(c);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), line);

    // The running result; figures that are not live are muted.
    const QColor result = m_stale ? c.muted : deskResultColour(m_me.floating, c);
    const OvText caption = stripCaptionStyle(deskLabelColour(c));
    const qreal captionHeight = QFontMetricsF(caption.font).height();
    const QString captionText = QStringLiteral("RUNNING RESULT");
    const qreal captionWidth = textWidth(caption, captionText);
    drawTextLine(painter, QRectF(kSide, l.leftTop, captionWidth + 1, captionHeight),
                 Qt::AlignLeft | Qt::AlignVCenter, caption, captionText);
    drawTextLine(
        painter,
        QRectF(kSide + captionWidth + 6, l.leftTop,
               std::max<qreal>(0, l.separator - kGap - kSide - captionWidth - 6), captionHeight),
        Qt::AlignLeft | Qt::AlignVCenter, stripCaptionStyle(result, 700), m_me.currency);
    drawTextLine(painter, l.amount, Qt::AlignLeft | Qt::AlignVCenter, amountStyle(result),
                 m_me.floating.format(true));
    if (!l.arrow.isEmpty())
        paintOvIcon(painter, l.arrow,
                    m_me.floating.minor() > 0 ? OvIcon::arrowUp : OvIcon::arrowDown, result);
    const OvText share = lineStyle(c);
    drawTextLine(painter,
                 QRectF(kSide, l.amount.bottom() + 2, l.separator - kGap - kSide,
                        QFontMetricsF(share.font).height()),
                 Qt::AlignLeft | Qt::AlignVCenter, share, shareLine());

    painter.fillRect(QRectF(l.separator, 14, 1, kHeight - 28), line);

    // The figures.
    const QStringList values = figureValues();
    // Being stale takes precedence over the level's signal colour; the scale's bands and marker
    // keep their colours.
    const QColor levelColour =
        m_stale ? c.muted : deskLevelColour(m_me.marginLevel, m_marginCall, c);
    const QColor valueColour = m_stale ? c.muted : deskValueColour(c);
    for (int i = 0; i < 6; ++i) {
        const QRectF cell = l.cells[size_t(i)];
        const qreal w = std::max<qreal>(0, cell.width() - kCellGap);
        drawTextLine(painter, QRectF(cell.left(), cell.top(), w, kLabelHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, caption, kFigureLabels[size_t(i)]);
        drawTextLine(painter, QRectF(cell.left(), cell.top() + kLabelHeight + 4, w, kValueHeight),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     valueStyle(i == 4 ? levelColour : valueColour), values[i]);
    }

    // The margin scale: hard-edged bands in a bar with rounded ends, the marker over it.
    const QRectF bar = l.bar;
    // A margin level cell 24 wide or less leaves no bar. The return skips the scale's caption as
    // well, and would skip anything painted after it.
    if (bar.width() <= 0) return;
    const DeskScale scale = deskScale(m_me.marginLevel, m_marginCall, m_stopOut);
    paintZoneScale(
        painter, bar, scale.stopOut, scale.call,
        {QColor::fromRgba(kDeskRed), QColor::fromRgba(kDeskAmber), QColor::fromRgba(kDeskGreen)},
        markerRect(), deskValueColour(c));
    const OvText scaleCaption = text::tiny(deskCaptionColour(c));
    // The caption may run on past the bar: the bar ends 24 before the cell's edge, the caption
    // only 4.
    drawTextLine(painter,
                 QRectF(bar.left(), bar.bottom() + 2, l.cells[4].width() - 4,
                        QFontMetricsF(scaleCaption.font).height()),
                 Qt::AlignLeft | Qt::AlignVCenter, scaleCaption,
                 deskScaleCaption(m_marginCall, m_stopOut));
}

}  // namespace ov
