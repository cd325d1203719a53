/*
 * Turns an account's figures into a painted strip, either a compact card or a full form with six
 * figures and a margin warning band. Free functions hold the rules: they grade the margin level
 * against the margin call and stop-out levels, pick colours, work out the cushion and build the
 * texts. The widget keeps the latest data, the two thresholds and the band setting, and derives
 * its rectangles from them in layout(), which the size hints, the child placement and the full
 * painting share. A tap on a band control writes to the preferences, and the strip changes only
 * when the new setting comes back through its listener. After a change of state the order is
 * geometry update if the height differs, then relayout(), then repaint, because painting reads the
 * position of a child button.
 */
#include "ui/common/accountstrip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/formats.h"
#include "core/theme/ovtext.h"
#include "state/equityshare.h"
#include "state/prefs.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovtappable.h"
#include "ui/common/textroles.h"

namespace ov {

// ---------------------------------------------------------------------------------------------
// The rules

StripData stripDataFrom(const Me& me, const QList<Position>& open) {
    StripData d;
    d.equity = me.equity;
    d.floating = me.floating;
    d.balance = me.balance;
    d.margin = me.margin;
    d.freeMargin = me.freeMargin;
    d.level = me.marginLevel;
    d.leverage = me.leverage;
    d.positions = int(open.size());
    double lots = 0;
    for (const Position& p : open) lots += p.lots;
    d.lots = lots;
    return d;
}

// The bounds are inclusive and the lower stages are tested first. With a margin call at 100 and a
// stop-out at 50, a level of 201 gives none, 200 gives closeToCall, 100 gives marginCall and 50
// gives stopOut. A missing level also gives none, which is what lets callers read the level
// without a check once a band is shown.
BandStage bandStage(std::optional<qint64> level, qint64 marginCall, qint64 stopOut) {
    if (!level || *level > 2 * marginCall) return BandStage::none;
    if (*level <= stopOut) return BandStage::stopOut;
    if (*level <= marginCall) return BandStage::marginCall;
    return BandStage::closeToCall;
}

QString bandTitle(BandStage stage) {
    switch (stage) {
        case BandStage::stopOut:
            return QStringLiteral("At the stop-out level");
        case BandStage::marginCall:
            return QStringLiteral("Margin call");
        case BandStage::closeToCall:
            return QStringLiteral("Close to a margin call");
        case BandStage::none:
            break;
    }
    return QString();
}

// The slim band has no scale, so the figure goes into the title: "Margin call · 85%".
QString slimBandTitle(BandStage stage, qint64 level) {
    return bandTitle(stage) + QStringLiteral(" · ") + groupDigits(level) + QLatin1Char('%');
}

QColor stripResultColour(const Money& floating, const OvColors& c) {
    if (floating.minor() > 0) return c.up;
    if (floating.minor() < 0) return c.down;
    return c.text;
}

// Not the same split as bandColour(): here the down colour starts at the stop-out level, there at
// the margin call. With a call at 100 and a stop-out at 50, a level of 80 colours the cell as a
// warning while the band is already in the down colour.
QColor stripLevelColour(std::optional<qint64> level, qint64 marginCall, qint64 stopOut,
                        const OvColors& c) {
    if (!level) return c.text;
    if (*level <= stopOut) return c.down;
    if (*level <= 2 * marginCall) return c.warning;
    return c.text;
}

// Meant for a level that has a band, so there is no neutral colour: a level above the margin call
// gets the warning colour however high it is.
QColor bandColour(qint64 level, qint64 marginCall, const OvColors& c) {
    return level <= marginCall ? c.down : c.warning;
}

// Equity less marginCall percent of the margin, in minor units, with halves rounded away from
// zero. For a margin of 12345 and a call at 50, whole is 50 × 123 = 6150 and rest is 50 × 45 =
// 2250, which gives 22 remainder 50, rounded up to 23. The call point is 6173, and an equity of
// 10000 leaves 3827. Results outside the range of qint64 are pinned to its ends.
qint64 cushionMinor(const Money& equity, const Money& margin, qint64 marginCall) {
    constexpr qint64 kMost = std::numeric_limits<qint64>::max();
    constexpr qint64 kLeast = std::numeric_limits<qint64>::min();
    // C × margin / 100 as C × (margin / 100) plus C × (margin % 100) / 100: both parts carry
    // the sign of the whole, so rounding the second part rounds the whole.
    const qint64 m = margin.minor();
    qint64 whole = 0;
    qint64 rest = 0;
    // The sign of the call point, needed only when it overflows. A call point too large to hold
    // leaves the lowest possible cushion, and one too far below zero leaves the highest. A zero
    // factor cannot overflow, so its sign does not matter.
    const bool positive = (marginCall > 0) == (m > 0);
    if (__builtin_mul_overflow(marginCall, m / 100, &whole) ||
        __builtin_mul_overflow(marginCall, m % 100, &rest))
        return positive ? kLeast : kMost;
    // Integer division truncates toward zero, so the remainder keeps the sign of rest. That is why
    // rounding needs one test for each sign; at most one of them can apply.
    qint64 restUnits = rest / 100;
    const qint64 remainder = rest % 100;
    if (remainder * 2 >= 100) ++restUnits;
    if (remainder * 2 <= -100) --restUnits;
    qint64 callPoint = 0;
    if (__builtin_add_overflow(whole, restUnits, &callPoint)) return positive ? kLeast : kMost;
    qint64 cushion = 0;
    // Subtracting a positive call point can only overflow downwards and a negative one only
    // upwards, so its sign picks the end of the range.
    if (__builtin_sub_overflow(equity.minor(), callPoint, &cushion))
        return callPoint > 0 ? kLeast : kMost;
    return cushion;
}

// Anything below one minor unit, zero and negative cushions included, reads as no cushion, so no
// negative amount is printed.
QString cushionText(const Money& equity, const Money& margin, qint64 marginCall) {
    const qint64 cushion = cushionMinor(equity, margin, marginCall);
    if (cushion < 1) return QStringLiteral("no cushion left");
    return Money(cushion, equity.currency()).format() + QStringLiteral(" left");
}

// Maps the level to a fraction of the scale in three straight pieces that meet at 0.22 (stop-out)
// and 0.48 (margin call). With a call at 100 and a stop-out at 50, a level of 25 gives 0.11, 75
// gives 0.35, 100 gives 0.48, 200 gives 0.74, and 300 or more gives 1.
double bandMarkerPosition(qint64 level, qint64 marginCall, qint64 stopOut) {
    const double l = double(level);
    const double c = double(marginCall);
    const double s = double(stopOut);
    // A stop-out of zero or less would make the division meaningless, so the marker goes to the
    // left end. A negative level with a positive stop-out gives a negative fraction, which
    // bandMarkerLeft() clamps.
    if (l <= s) return s > 0 ? 0.22 * l / s : 0.0;
    if (l <= c) return 0.22 + 0.26 * (l - s) / (c - s);  // here c > s
    // Reached when the level is above both thresholds; a margin call of zero would otherwise be a
    // divisor below.
    if (c <= 0) return 1.0;
    return 0.48 + 0.52 * std::min(1.0, (l - c) / (2 * c));
}

// Centres the 3-pixel marker on its position and keeps it inside the scale: 0.35 of 300 pixels
// gives a left edge of 103.5. The inner max keeps the upper bound from falling below 0 on a very
// narrow scale, since std::clamp needs ordered bounds.
qreal bandMarkerLeft(double position, qreal width) {
    return std::clamp<qreal>(position * width - 1.5, 0, std::max<qreal>(0, width - 3));
}

// Joins only the parts that apply, for example "3 positions · 0.30 lots" when no share can be
// given. The lots are left out when their sum is not above zero.
QString stripShareLine(const StripData& data) {
    QStringList parts;
    if (const std::optional<double> share = equityShare(data.floating.minor(), data.equity.minor()))
        parts << shareText(*share) + QStringLiteral(" of equity");
    if (data.positions == 0) {
        parts << QStringLiteral("nothing open");
    } else {
        QString open =
            QString::number(data.positions) + QLatin1Char(' ') +
            (data.positions == 1 ? QStringLiteral("position") : QStringLiteral("positions"));
        if (data.lots > 0)
            open += QStringLiteral(" · ") + fixedText(data.lots, 2) + QStringLiteral(" lots");
        parts << open;
    }
    return parts.join(QStringLiteral(" · "));
}

QString stripLevelText(std::optional<qint64> level) {
    return level ? groupDigits(*level) + QLatin1Char('%') : QStringLiteral("—");
}

QString stripLeverageText(std::optional<qint64> leverage) {
    return leverage ? QStringLiteral("1:") + QString::number(*leverage) : QStringLiteral("—");
}

OvText stripCaptionStyle(const QColor& colour, int weight) {
    return text::mini.weighted(weight).tracked(1.1)(colour);
}

void paintZoneScale(QPainter& painter, const QRectF& bar, double first, double second,
                    const std::array<QColor, 3>& zones, const QRectF& marker,
                    const QColor& markerColour) {
    const qreal a = bar.left() + first * bar.width();
    const qreal b = bar.left() + second * bar.width();
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(bar, 3, 3);
    // The clip rounds the outer corners of the three plain rectangles. It has to be undone before
    // the marker is drawn, because the marker may be taller than the bar and would be cut off.
    painter.setClipPath(clip);
    painter.fillRect(QRectF(bar.left(), bar.top(), a - bar.left(), bar.height()), zones[0]);
    painter.fillRect(QRectF(a, bar.top(), b - a, bar.height()), zones[1]);
    painter.fillRect(QRectF(b, bar.top(), bar.right() - b, bar.height()), zones[2]);
    painter.restore();
    painter.save();
    // Without antialiasing the narrow marker keeps hard edges at fractional positions; the restore
    // below gives the caller its render hint back.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(marker, markerColour);
    painter.restore();
}

// ---------------------------------------------------------------------------------------------
// Painting helpers

namespace {

// A figure under its label.
struct StripCell {
    QString label, value;
    QColor colour;
};

OvText cellLabelStyle(const OvColors& c) {
    return text::tinyStrong.tracked(1.0)(c.text2);
}

// The text on one line within rect, its font shrunk (down to 60 %) until it fits.
void drawFitted(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, OvText style,
                const QString& text) {
    // A text 100 wide in a rectangle of 80 gets a factor of 0.8. One 200 wide stops at 0.6 and is
    // still too wide when it is drawn. The w > 0 test prevents a division by zero for an empty
    // text in a rectangle of negative width. The style is a copy, so the caller's font is not
    // changed.
    const qreal w = textWidth(style, text);
    if (w > rect.width() && w > 0) {
        const qreal factor = std::max(0.6, rect.width() / w);
        style.font.setPointSizeF(style.font.pointSizeF() * factor);
    }
    drawTextLine(painter, rect, alignment, style, text);
}

// The tap area of the "MARGIN LEVEL" cell while the band is hidden.
class CellTap : public OvTappable {
public:
    explicit CellTap(QWidget* parent) : OvTappable(false, parent) {
        setAccessibleName(QStringLiteral("Margin level"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The strip beneath paints the cell's label, dot and value; this child adds nothing but the
    // focus ring.
    void paintEvent(QPaintEvent*) override {
        if (!showsFocusRing()) return;
        QPainter painter(this);
        paintFocusRing(painter, rect(), 8);
    }
};

// Full form.
constexpr qreal kResultTop = 20;
constexpr qreal kResultHeight = 36;
constexpr qreal kLineTop = 58;
constexpr qreal kLineHeight = 16;
constexpr qreal kBoxTop = 86;
constexpr qreal kRowHeight = 52;
constexpr qreal kBoxPad = 14;
constexpr qreal kBandGap = 12;
constexpr qreal kBandRow = 44;
// Holds the 44-pixel title row, the scale from 46 to 58 and its labels from 64 to 78, which leaves
// 12 pixels at the bottom.
constexpr qreal kFullBand = 90;
constexpr qreal kScaleTop = 46;  // within the band
constexpr qreal kScaleHeight = 12;
constexpr qreal kBandPad = 12;
// Compact form.
constexpr qreal kCompactHeight = 132;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The strip

OvTappable* AccountStrip::toggleButton() const {
    return m_toggle;
}

// Rectangles in widget coordinates, recomputed on demand and never stored. An empty band or scale
// doubles as the flag that it is not shown, and relayout(), markerRect() and the painting test for
// that.
struct AccountStrip::Layout {
    QRectF box;
    QRectF levelCell;
    QRectF band;  // empty when no band is shown
    QRectF scale;
    qreal height = 0;
};

AccountStrip::AccountStrip(Scope* scope, bool full, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_full(full) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
    // The compact form has no child controls and does not listen to the preferences, so code that
    // touches those children must check m_full first or depend on a shown band.
    if (!m_full) return;
    m_levelTap = new CellTap(this);
    // This tap area is visible only while the setting is "off", so tapping it brings the band back
    // in its full size.
    m_levelTap->setOnTap([this] { chooseBand(QStringLiteral("full")); });
    // A chevron: up to shrink the band, down to show its scale.
    auto* toggle = new OvIconButton(
        OvIcon::collapse, QStringLiteral("Shrink this"),
        [this] {
            // The setting is read at the moment of the tap, so one button serves both directions.
            chooseBand(m_setting == QLatin1String("full") ? QStringLiteral("slim")
                                                          : QStringLiteral("full"));
        },
        this);
    toggle->setFixedSize(28, 28);
    toggle->setIconSide(18);
    m_toggle = toggle;
    auto* hide = new OvIconButton(
        OvIcon::close, QStringLiteral("Hide until the level changes"),
        [this] { chooseBand(QStringLiteral("off")); }, this);
    hide->setFixedSize(28, 28);
    m_hide = hide;
    if (m_scope) {
        // Shared by the listener and the first read, so both treat preferences without a value in
        // the same way, as "full".
        const auto band = [](const Async<UiPrefs>& prefs) {
            const std::optional<UiPrefs> value = vo(prefs);
            return value ? value->marginBand() : QStringLiteral("full");
        };
        m_sub = m_scope->listen(select(prefsProvider, band),
                                [this](const QString& setting) { setSetting(setting); });
        // The starting value is assigned directly instead of through setSetting(), since the
        // relayout() below places and shows the children for the first time anyway.
        m_setting = band(m_scope->read(prefsProvider));
    }
    relayout();
}

// The thresholds are compared along with the data because they alone can make the band appear or
// vanish.
void AccountStrip::setData(const StripData& data, int marginCall, int stopOut) {
    if (data == m_data && marginCall == m_marginCall && stopOut == m_stopOut) return;
    // Measured before the fields are overwritten, because layout() reads them. Afterwards the old
    // height could no longer be found and the comparison below would see no change.
    const qreal height = layout().height;
    m_data = data;
    m_marginCall = marginCall;
    m_stopOut = stopOut;
    // The parent layout is told only when the height differs, as when a band appears or goes. Most
    // ticks change figures alone and need just a repaint.
    if (layout().height != height) updateGeometry();
    // Called directly because no resize event comes when the size stays the same, yet the dot's
    // tap area or the chevron may have to change.
    relayout();
    update();
}

// Takes "full", "slim" or "off". Like setData(), it measures the height before the change, since
// the setting decides whether the band adds 0, 44 or 90 pixels plus its gap.
void AccountStrip::setSetting(const QString& setting) {
    if (setting == m_setting) return;
    const qreal height = layout().height;
    m_setting = setting;
    if (layout().height != height) updateGeometry();
    relayout();
    update();
}

// Leaves m_setting alone, so the display cannot run ahead of the stored preference. Without a
// scope a tap has no effect.
void AccountStrip::chooseBand(const QString& setting) {
    // The change reaches the strip back through the preferences.
    if (m_scope) m_scope->notifier(prefsProvider).setMarginBand(setting);
}

BandStage AccountStrip::stage() const {
    return bandStage(m_data.level, m_marginCall, m_stopOut);
}

// Excludes levelDotShown(): for a stage other than none the full form shows either the band or the
// dot, so the warning keeps a visible sign when the band is switched off.
bool AccountStrip::bandShown() const {
    return m_full && stage() != BandStage::none && m_setting != QLatin1String("off");
}

bool AccountStrip::levelDotShown() const {
    return m_full && stage() != BandStage::none && m_setting == QLatin1String("off");
}

QString AccountStrip::bandTitleText() const {
    if (!bandShown()) return QString();
    // Reading the level is valid here because a shown band implies a stage other than none, and
    // bandStage() gives that only when a level is present.
    return isSlim() ? slimBandTitle(stage(), *m_data.level) : bandTitle(stage());
}

QString AccountStrip::cushionLabel() const {
    if (!bandShown()) return QString();
    return cushionText(m_data.equity, m_data.margin, m_marginCall);
}

// The height depends on the form, stage and setting but not on the width, so the size hints are
// valid before the first resize. In the full form the box ends at 86 + 2 × 52 = 190; with the
// 12-pixel gap a slim band ends at 246 and a full one at 292.
AccountStrip::Layout AccountStrip::layout() const {
    Layout l;
    const qreal w = width();
    if (!m_full) {
        l.height = kCompactHeight;
        return l;
    }
    l.box = QRectF(0, kBoxTop, w, 2 * kRowHeight);
    const qreal cell = (w - 2 * kBoxPad) / 3;
    // The third cell of the top row, matching the place of "MARGIN LEVEL" in paintFull(). At a
    // width of 360 a cell is about 110.7 wide and this one starts near 235.3.
    l.levelCell = QRectF(kBoxPad + 2 * cell, kBoxTop, cell, kRowHeight);
    l.height = l.box.bottom();
    if (bandShown()) {
        const qreal h = isSlim() ? kBandRow : kFullBand;
        l.band = QRectF(0, l.box.bottom() + kBandGap, w, h);
        if (!isSlim())
            l.scale = QRectF(kBandPad, l.band.top() + kScaleTop, w - 2 * kBandPad, kScaleHeight);
        l.height = l.band.bottom();
    }
    return l;
}

QRectF AccountStrip::scaleRect() const {
    return layout().scale;
}

QRectF AccountStrip::markerRect() const {
    const QRectF scale = scaleRect();
    // The scale is empty in the compact form and when the band is hidden or slim, so past this
    // test the level is known to be present.
    if (scale.isEmpty()) return {};
    const double position = bandMarkerPosition(*m_data.level, m_marginCall, m_stopOut);
    return QRectF(scale.left() + bandMarkerLeft(position, scale.width()), scale.top(), 3,
                  kScaleHeight);
}

QSize AccountStrip::sizeHint() const {
    // With the fixed vertical size policy this height is the one a parent layout gives the strip,
    // so it has to follow the band.
    return QSize(360, int(std::ceil(layout().height)));
}

QSize AccountStrip::minimumSizeHint() const {
    return QSize(240, int(std::ceil(layout().height)));
}

void AccountStrip::resizeEvent(QResizeEvent*) {
    relayout();
}

void AccountStrip::relayout() {
    // The children below are created only for the full form.
    if (!m_full) return;
    const Layout l = layout();
    const bool dot = levelDotShown();
    // Rounds outwards to whole pixels, so the tap area covers the entire cell.
    m_levelTap->setGeometry(l.levelCell.toAlignedRect());
    m_levelTap->setVisible(dot);
    const bool band = !l.band.isEmpty();
    m_toggle->setVisible(band);
    m_hide->setVisible(band);
    if (band) {
        // Centres the 28-pixel buttons in the title row, not in the whole band, so they stay put
        // when the band changes between slim and full. At a width of 360 the hide button starts at
        // 324 and the chevron at 294.
        const qreal y = l.band.top() + (kBandRow - 28) / 2;
        const qreal hideLeft = l.band.right() - 8 - 28;
        m_hide->move(int(std::lround(hideLeft)), int(std::lround(y)));
        m_toggle->move(int(std::lround(hideLeft - 2 - 28)), int(std::lround(y)));
        m_toggle->setIcon(isSlim() ? OvIcon::expand : OvIcon::collapse);
        m_toggle->setTip(isSlim() ? QStringLiteral("Show the scale")
                                  : QStringLiteral("Shrink this"));
    }
}

void AccountStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_full)
        paintFull(painter, layout());
    else
        paintCompact(painter);
}

void AccountStrip::paintFull(QPainter& painter, const Layout& l) {
    const OvColors& c = OvContext::colors();
    const QColor result = stripResultColour(m_data.floating, c);
    const qreal w = width();

    // Caption and currency.
    const OvText caption = stripCaptionStyle(c.text2);
    const QString captionText = QStringLiteral("RUNNING RESULT");
    const qreal captionWidth = textWidth(caption, captionText);
    drawTextLine(painter, QRectF(0, 0, captionWidth + 1, 16), Qt::AlignLeft | Qt::AlignVCenter,
                 caption, captionText);
    drawTextLine(painter, QRectF(captionWidth + 6, 0, w - captionWidth - 6, 16),
                 Qt::AlignLeft | Qt::AlignVCenter, stripCaptionStyle(result, 700),
                 m_data.floating.currency());

    // The result and its arrow.
    const OvText big = text::bigFigureBold(result);
    const QString amount = m_data.floating.format(true);
    // A zero result gets no arrow and leaves its width to the amount.
    const qreal arrow = m_data.floating.minor() != 0 ? 22 : 0;
    const QRectF amountBox(0, kResultTop, std::max<qreal>(0, w - arrow - 6), kResultHeight);
    drawFitted(painter, amountBox, Qt::AlignLeft | Qt::AlignVCenter, big, amount);
    if (arrow > 0) {
        // A shrunk amount is taken to fill its box, so the arrow follows the box's edge and ends
        // exactly at the right side of the strip: (w − 28) + 6 + 22 = w.
        const qreal shown = std::min(textWidth(big, amount), amountBox.width());
        paintOvIcon(painter,
                    QRectF(shown + 6, kResultTop + (kResultHeight - arrow) / 2, arrow, arrow),
                    m_data.floating.minor() > 0 ? OvIcon::arrowUp : OvIcon::arrowDown, result);
    }

    drawTextLine(painter, QRectF(0, kLineTop, w, kLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                 text::footnote(c.text2), stripShareLine(m_data));

    // The six figures.
    paintBox(painter, l.box, 12, c.surface, c.hairline);
    painter.fillRect(QRectF(kBoxPad, l.box.top() + kRowHeight, l.box.width() - 2 * kBoxPad, 1),
                     c.hairline);
    const QColor levelColour = stripLevelColour(m_data.level, m_marginCall, m_stopOut, c);
    // The order is fixed by other code: index 2 must stay the margin level, because the dot below
    // and the tap area from layout() both depend on that place.
    const StripCell cells[] = {
        {QStringLiteral("BALANCE"), m_data.balance.format(), c.text},
        {QStringLiteral("EQUITY"), m_data.equity.format(), c.text},
        {QStringLiteral("MARGIN LEVEL"), stripLevelText(m_data.level), levelColour},
        {QStringLiteral("MARGIN USED"), m_data.margin.format(), c.text},
        {QStringLiteral("FREE MARGIN"), m_data.freeMargin.format(), c.text},
        {QStringLiteral("LEVERAGE"), stripLeverageText(m_data.leverage), c.text},
    };
    const qreal cellWidth = (l.box.width() - 2 * kBoxPad) / 3;
    const OvText label = cellLabelStyle(c);
    for (int i = 0; i < 6; ++i) {
        const qreal x = kBoxPad + (i % 3) * cellWidth;
        const qreal y = l.box.top() + (i / 3) * kRowHeight;
        const qreal inner = cellWidth - 8;
        drawTextLine(painter, QRectF(x, y + 10, inner, 14), Qt::AlignLeft | Qt::AlignVCenter, label,
                     cells[i].label);
        if (i == 2 && levelDotShown()) {
            // The label's width is capped so that a long label cannot push the dot into the next
            // column; the dot needs 5 pixels of gap and 6 of its own.
            const qreal lw = std::min(textWidth(label, cells[i].label), inner - 10);
            painter.setPen(Qt::NoPen);
            painter.setBrush(levelColour);
            painter.drawEllipse(QRectF(x + lw + 5, y + 14, 6, 6));
        }
        drawFitted(painter, QRectF(x, y + 26, inner, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   text::rowStrong(cells[i].colour), cells[i].value);
    }

    if (!l.band.isEmpty()) paintBand(painter, l);
}

// Call it only with a band in the layout, since the level is read without a check.
void AccountStrip::paintBand(QPainter& painter, const Layout& l) {
    const OvColors& c = OvContext::colors();
    const qint64 level = *m_data.level;
    const QColor colour = bandColour(level, m_marginCall, c);
    paintBox(painter, l.band, 12, withOpacity(colour, 0.08), withOpacity(colour, 0.32));

    const QRectF row(l.band.left(), l.band.top(), l.band.width(), kBandRow);
    const qreal icon = 16;
    paintOvIcon(painter, QRectF(row.left() + kBandPad, row.center().y() - icon / 2, icon, icon),
                OvIcon::warning, colour);
    const qreal textLeft = row.left() + kBandPad + icon + 8;
    // Taken from the placed button, so relayout() must have run for the current width; otherwise
    // the texts would be fitted to an old position.
    const qreal buttonsLeft = m_toggle->x();
    const OvText cushionStyle = text::footnote(c.text2);
    const QString cushion = cushionLabel();
    // The cushion may use at most half the room between the icon and the buttons, which keeps
    // space for the title. At a width of 360 the text starts at 36 and the buttons at 294, so the
    // limit is 129 pixels.
    const qreal cushionWidth = std::min(textWidth(cushionStyle, cushion) + 1,
                                        std::max<qreal>(0, (buttonsLeft - textLeft) / 2));
    const qreal cushionLeft = buttonsLeft - 6 - cushionWidth;
    drawTextLine(painter, QRectF(cushionLeft, row.top(), cushionWidth, row.height()),
                 Qt::AlignRight | Qt::AlignVCenter, cushionStyle, cushion);
    drawTextLine(
        painter,
        QRectF(textLeft, row.top(), std::max<qreal>(0, cushionLeft - 8 - textLeft), row.height()),
        Qt::AlignLeft | Qt::AlignVCenter, text::bodyStrong(colour), bandTitleText());

    // A slim band is the title row alone and ends here.
    if (l.scale.isEmpty()) return;
    // The three zones, stop-out to comfortable, and the marker.
    const QRectF zones(l.scale.left(), l.scale.center().y() - 3, l.scale.width(), 6);
    // The joins 0.22 and 0.48 must equal the ones in bandMarkerPosition(), or the marker would
    // stand in the wrong zone. The bar is 6 pixels high and the marker 12, so the marker stands
    // out 3 pixels above and below.
    paintZoneScale(
        painter, zones, 0.22, 0.48,
        {withOpacity(c.down, 0.26), withOpacity(c.warning, 0.26), withOpacity(c.up, 0.26)},
        markerRect(), c.text);

    const OvText labels = text::mini(c.muted);
    const QRectF labelRow(l.scale.left(), l.scale.bottom() + 6, l.scale.width(), 14);
    // The three labels sit at the left, centre and right of the row and name the zones' limits;
    // they are not aligned to the joins on the scale.
    drawTextLine(painter, labelRow, Qt::AlignLeft | Qt::AlignVCenter, labels,
                 QStringLiteral("Stop-out ") + QString::number(m_stopOut) + QLatin1Char('%'));
    drawTextLine(painter, labelRow, Qt::AlignHCenter | Qt::AlignVCenter, labels,
                 QStringLiteral("Call ") + QString::number(m_marginCall) + QLatin1Char('%'));
    drawTextLine(
        painter, labelRow, Qt::AlignRight | Qt::AlignVCenter, labels,
        QStringLiteral("Comfortable ") + QString::number(2 * m_marginCall) + QStringLiteral("%+"));
}

// With no band or dot in this form, the colour of the LEVEL figure is the only margin warning.
void AccountStrip::paintCompact(QPainter& painter) {
    const OvColors& c = OvContext::colors();
    const QRectF card = rect();
    paintBox(painter, card, 12, c.surface, c.hairline);
    const qreal pad = 14;
    const qreal inner = card.width() - 2 * pad;
    // Taking 6 pixels off each half leaves a 12-pixel gap between the two figures: at a width of
    // 360 the left one ends at 174 and the right one starts at 186.
    const qreal half = inner / 2 - 6;
    const OvText caption = stripCaptionStyle(c.text2);

    drawTextLine(painter, QRectF(pad, 14, half, 14), Qt::AlignLeft | Qt::AlignVCenter, caption,
                 QStringLiteral("EQUITY · ") + m_data.equity.currency());
    drawFitted(painter, QRectF(pad, 32, half, 26), Qt::AlignLeft | Qt::AlignVCenter,
               text::figureBold(c.text), m_data.equity.format());
    const qreal right = card.width() - pad - half;
    drawTextLine(painter, QRectF(right, 14, half, 14), Qt::AlignRight | Qt::AlignVCenter, caption,
                 QStringLiteral("FLOATING"));
    drawFitted(painter, QRectF(right, 32, half, 26), Qt::AlignRight | Qt::AlignVCenter,
               text::figureBold(stripResultColour(m_data.floating, c)),
               m_data.floating.format(true));

    painter.fillRect(QRectF(pad, 70, inner, 1), c.hairline);

    const StripCell cells[] = {
        {QStringLiteral("BALANCE"), m_data.balance.format(), c.text},
        {QStringLiteral("MARGIN"), m_data.margin.format(), c.text},
        {QStringLiteral("FREE"), m_data.freeMargin.format(), c.text},
        {QStringLiteral("LEVEL"), stripLevelText(m_data.level),
         stripLevelColour(m_data.level, m_marginCall, m_stopOut, c)},
    };
    // Four equal columns, each giving up 6 pixels on its right so that neighbouring figures do not
    // touch; long amounts shrink through drawFitted().
    const qreal cell = inner / 4;
    const OvText label = cellLabelStyle(c);
    for (int i = 0; i < 4; ++i) {
        const qreal x = pad + i * cell;
        drawTextLine(painter, QRectF(x, 84, cell - 6, 14), Qt::AlignLeft | Qt::AlignVCenter, label,
                     cells[i].label);
        drawFitted(painter, QRectF(x, 100, cell - 6, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   text::calloutStrong(cells[i].colour), cells[i].value);
    }
}

}  // namespace ov
