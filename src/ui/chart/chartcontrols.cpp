/*
 * Paints and lays out the chart screen's floating controls. The chips and buttons are tappables
 * that store what they show, skip unchanged values, and measure their text with the same styles
 * and paddings they paint with. ChartTopBar places its four children by hand: a new quote or
 * timeframe code that alters the needed width leads to relayout(), which shares the bar between
 * the instrument panel and the tools. The tools have no panel widget of their own; the bar paints
 * the glass behind them from the rectangle that relayout() stored.
 */
#include "ui/chart/chartcontrols.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "core/formats.h"
#include "core/theme/ovtext.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

void paintGlass(QPainter& p, const QRectF& rect, const OvColors& c, qreal radius) {
    // The radius is capped at half the shorter side, so an oversized value gives a pill: 999 on a
    // rectangle 100 by 31 becomes 15.5.
    const qreal r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    paintBox(p, rect, r, withOpacity(c.surface, 0.9), c.line, 1);
}

// ---- the pill

ChartChip::ChartChip(OvIcon icon, const QString& label, std::function<void()> onTap,
                     QWidget* parent)
    : OvTappable(false, parent), m_icon(icon), m_label(label) {
    setOnTap(std::move(onTap));
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    repaintOnThemeChange(this);
}

void ChartChip::setLabel(const QString& label) {
    if (label == m_label) return;
    m_label = label;
    setAccessibleName(label);
    // The preferred width depends on the label, so the layout has to be told as well as the
    // painter.
    updateGeometry();
    update();
}

QSize ChartChip::sizeHint() const {
    const OvText t = text::noteMedium(OvContext::colors().text);
    // Left padding, icon, gap, text, right padding; paintEvent uses the same figures, with the
    // text starting at 12 + 16 + 6 = 34. A label 50.3 wide gives 96.3, rounded up to 97 so the
    // text is not short of room.
    return QSize(int(std::ceil(12 + 16 + 6 + textWidth(t, m_label) + 12)), 36);
}

void ChartChip::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the centre of the one-pixel border on pixel centres, so the line
    // stays sharp and inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintBox(p, r, r.height() / 2, withOpacity(c.surface, 0.92), c.line, 1);
    paintOvIcon(p, QRectF(12, (height() - 16) / 2.0, 16, 16), m_icon, c.text2);
    drawTextLine(p, QRectF(34, 0, width() - 46, height()), Qt::AlignLeft | Qt::AlignVCenter,
                 text::noteMedium(c.text), m_label);
    if (showsFocusRing()) paintFocusRing(p, rect(), height() / 2.0);
}

// ---- the icon button

ChartIconBtn::ChartIconBtn(OvIcon icon, const QString& tooltip, std::function<void()> onPressed,
                           QWidget* parent)
    : OvTappable(false, parent), m_icon(icon) {
    setOnTap(std::move(onPressed));
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    // ChartTopBar may later narrow the width with setFixedWidth; the icon is centred from width(),
    // so it follows.
    setFixedSize(42, 44);
    setCursor(Qt::PointingHandCursor);
    repaintOnThemeChange(this);
}

void ChartIconBtn::setBadge(int count) {
    if (count == m_badge) return;
    m_badge = count;
    update();
}

void ChartIconBtn::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse())
        paintBox(p, QRectF(rect()).adjusted(3, 4, -3, -4), 10, c.raised, Qt::transparent);
    paintOvIcon(p, QRectF((width() - 20) / 2.0, (height() - 20) / 2.0, 20, 20), m_icon, c.text);
    if (m_badge > 0) {
        const OvText t = text::microBold(c.onAccent);
        const QString n = QString::number(m_badge);
        // At least 15 wide, so a single digit gets a badge as wide as it is high. Longer numbers
        // grow it to the left, since the right edge stays 4 pixels inside the button: text 12 wide
        // gives a badge of 18, starting at x = 20 in a 42-pixel button.
        const qreal w = std::max<qreal>(15, textWidth(t, n) + 6);
        const QRectF b(width() - 4 - w, 6, w, 15);
        paintBox(p, b, 8, c.accent, Qt::transparent);
        drawTextLine(p, b, Qt::AlignCenter, t, n);
    }
    if (showsFocusRing()) paintFocusRing(p, rect(), 10);
}

// ---- the equity chip

EquityChip::EquityChip(std::function<void()> onTap, QWidget* parent) : OvTappable(false, parent) {
    setOnTap(std::move(onTap));
    setAccessibleName(QStringLiteral("Equity"));
    setCursor(Qt::PointingHandCursor);
    repaintOnThemeChange(this);
}

void EquityChip::setAmounts(const Money& equity, const Money& floating, bool muted) {
    if (equity == m_equity && floating == m_floating && muted == m_muted) return;
    m_equity = equity;
    m_floating = floating;
    m_muted = muted;
    updateGeometry();
    update();
}

QSize EquityChip::sizeHint() const {
    const OvColors& c = OvContext::colors();
    // Must add up the same pieces, styles and 8-pixel gap that paintEvent draws; a change in one
    // place needs the same change in the other. The 24 added below is the 12-pixel padding on both
    // sides.
    const qreal w = textWidth(text::detail(c.text2), QStringLiteral("Equity ")) +
                    textWidth(text::footnoteStrong(c.text), equityText()) + 8 +
                    textWidth(text::footnoteStrong(c.text), floatingText());
    return QSize(int(std::ceil(w + 24)), 32);
}

void EquityChip::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintGlass(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), c, 999);
    qreal x = 12;
    // Draws one piece at x and moves x past it. The rectangle is one pixel wider than the measured
    // text to leave room for rounding, but x advances by the bare width, so the total still
    // matches sizeHint().
    auto put = [&](const OvText& t, const QString& text) {
        const qreal w = textWidth(t, text);
        drawTextLine(p, QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, t, text);
        x += w;
    };
    put(text::detail(c.text2), QStringLiteral("Equity "));
    put(text::footnoteStrong(c.text), equityText());
    x += 8;
    // Muted wins over the sign, so a figure that is not live carries no gain or loss colour. A
    // result of exactly zero takes the plain text colour.
    const QColor tone = m_muted                  ? c.muted
                        : m_floating.minor() > 0 ? c.up
                        : m_floating.minor() < 0 ? c.down
                                                 : c.text;
    put(text::footnoteStrong(tone), floatingText());
    if (showsFocusRing()) paintFocusRing(p, rect(), height() / 2.0);
}

// ---- the top bar

class InstrumentPanel : public OvTappable {
public:
    explicit InstrumentPanel(std::function<void()> onTap, QWidget* parent)
        : OvTappable(false, parent) {
        setOnTap(std::move(onTap));
        setCursor(Qt::PointingHandCursor);
        repaintOnThemeChange(this);
    }
    void setQuote(const Quote& q, bool muted) {
        QString price = fmtPrice(q.bid, q.digits);
        QString change = q.changePct ? fmtPct(*q.changePct) : QString();
        // A missing change counts as up, but its text is then empty and paintEvent draws nothing
        // for it. Zero counts as up too.
        const bool up = !q.changePct || *q.changePct >= 0;
        if (q.symbol == m_symbol && price == m_price && change == m_change && up == m_up &&
            muted == m_muted)
            return;
        // Compares the number of characters in the price, not its measured width, so that ordinary
        // ticks cause a repaint without a new layout. "9.98" to "9.99" keeps four characters;
        // "9.99" to "10.00" makes five and calls m_onChange. The day's change is left out because
        // leastWidth() does not reserve room for it.
        const bool resized = q.symbol != m_symbol || price.size() != m_price.size();
        m_symbol = q.symbol;
        m_price = std::move(price);
        m_change = std::move(change);
        m_up = up;
        m_muted = muted;
        setAccessibleName(m_symbol);
        // Called after the new values are stored, because the bar's relayout() reads them back
        // through leastWidth().
        if (resized && m_onChange) m_onChange();
        update();
    }
    std::function<void()> m_onChange;  // the least width may have changed
    // The width that shows the symbol with its chevron and the price whole.
    int leastWidth() const {
        const OvColors& c = OvContext::colors();
        // The wider of the two lines decides. With a symbol 60 wide and a price 50 wide the lines
        // need 80 and 51, so the result is 14 + 80 + 8 = 102.
        const qreal line = std::max(textWidth(text::emphasisStrong(c.text), m_symbol) + kChevron,
                                    textWidth(text::footnote(c.text), m_price) + 1);
        return int(std::ceil(kPad + line + kLeastRightPad));
    }
    QString m_symbol, m_price, m_change;
    bool m_up = true;
    bool m_muted = false;

    static constexpr qreal kPad = 14;
    static constexpr qreal kLeastRightPad = 8;
    // The gap before the chevron plus the icon's width, as painted.
    static constexpr qreal kChevron = 2 + 18;

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintGlass(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), c);
        const OvText sym = text::emphasisStrong(c.text);
        // Room left for the symbol once the paddings and the chevron are taken off; a longer
        // symbol is held to it, so the chevron does not run over the right padding. At the 102
        // pixels of the example in leastWidth() this is exactly 60.
        const qreal room = std::max<qreal>(0, width() - kPad - kLeastRightPad - kChevron);
        const qreal w = std::min(room, textWidth(sym, m_symbol));
        drawTextLine(p, QRectF(kPad, 7, w + 1, 22), Qt::AlignLeft | Qt::AlignVCenter, sym,
                     m_symbol);
        paintOvIcon(p, QRectF(kPad + w + 2, 9, 18, 18), OvIcon::chevronDownChart, c.text2);
        const OvText price = text::footnote(c.text);
        const qreal pw = textWidth(price, m_price);
        drawTextLine(p, QRectF(kPad, 29, pw + 1, 16), Qt::AlignLeft | Qt::AlignVCenter, price,
                     m_price);
        // The day's change goes whole or not at all: a cut figure reads as another figure.
        const OvText change = text::footnote(m_muted ? c.muted : m_up ? c.up : c.down);
        const QString changeLine = QStringLiteral("  ") + m_change;
        // What remains on the price line after the price. In a panel 150 wide with a price 50 wide
        // it is 78, so a change line up to 77 wide is drawn, the extra pixel being the rounding
        // room.
        const qreal changeRoom = width() - kPad - kLeastRightPad - pw;
        if (!m_change.isEmpty() && textWidth(change, changeLine) + 1 <= changeRoom) {
            drawTextLine(p, QRectF(kPad + pw, 29, changeRoom, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         change, changeLine);
        }
        if (showsFocusRing()) paintFocusRing(p, rect(), 14);
    }
};

class TimeframeButton : public OvTappable {
public:
    explicit TimeframeButton(std::function<void()> onTap, QWidget* parent)
        : OvTappable(false, parent) {
        setOnTap(std::move(onTap));
        setToolTip(QStringLiteral("Timeframe"));
        setAccessibleName(QStringLiteral("Timeframe"));
        setCursor(Qt::PointingHandCursor);
        repaintOnThemeChange(this);
    }
    void setCode(const QString& code) {
        if (code == m_code) return;
        m_code = code;
        setText(code);
        // m_code must already hold the new code here, because sizeHint() measures it. The button
        // stays at this size until the next code arrives.
        setFixedSize(sizeHint());
        update();
    }
    QSize sizeHint() const override {
        const qreal w = textWidth(text::labelStrong(OvContext::colors().text), m_code);
        // Padding, code, gap, chevron, padding, in the order paintEvent draws them.
        return QSize(int(std::ceil(10 + w + 2 + 16 + 8)), 44);
    }
    QString m_code;

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse())
            paintBox(p, QRectF(rect()).adjusted(2, 4, -2, -4), 10, c.raised, Qt::transparent);
        const OvText t = text::labelStrong(c.text);
        const qreal w = textWidth(t, m_code);
        drawTextLine(p, QRectF(10, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, t,
                     m_code);
        paintOvIcon(p, QRectF(10 + w + 2, (height() - 16) / 2.0, 16, 16), OvIcon::chevronDownChart,
                    c.text);
        if (showsFocusRing()) paintFocusRing(p, rect(), 10);
    }
};

ChartTopBar::ChartTopBar(Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_instrument(new InstrumentPanel(actions.pickSymbol, this))
    , m_tf(new TimeframeButton(actions.timeframe, this))
    , m_draw(new ChartIconBtn(OvIcon::pencil, QStringLiteral("Drawing tools"), actions.drawTools,
                              this))
    , m_menu(
          new ChartIconBtn(OvIcon::dots, QStringLiteral("Chart menu"), actions.chartMenu, this)) {
    setObjectName(QStringLiteral("ChartTopBar"));
    setFixedHeight(kHeight);
    // The children sit in no layout, so a change in the panel's needs has to reach the bar this
    // way.
    m_instrument->m_onChange = [this] { relayout(); };
    repaintOnThemeChange(this);
}

// Defined here because the header merely declares InstrumentPanel; converting to QWidget* needs
// the whole class. The same holds for timeframeButton().
QWidget* ChartTopBar::instrumentPanel() const {
    return m_instrument;
}

QWidget* ChartTopBar::timeframeButton() const {
    return m_tf;
}

void ChartTopBar::setQuote(const Quote& quote, bool muted) {
    m_instrument->setQuote(quote, muted);
}

bool ChartTopBar::quoteMuted() const {
    return m_instrument->m_muted;
}

void ChartTopBar::setTimeframe(const QString& code) {
    if (m_tf->m_code == code) return;
    m_tf->setCode(code);
    // The code changes the button's width, which moves the tools beside it and the room left for
    // the instrument panel.
    relayout();
}

void ChartTopBar::setStudyCount(int count) {
    m_menu->setBadge(count);
}

QString ChartTopBar::symbolText() const {
    return m_instrument->m_symbol;
}
QString ChartTopBar::priceText() const {
    return m_instrument->m_price;
}
QString ChartTopBar::changeText() const {
    return m_instrument->m_change;
}

void ChartTopBar::resizeEvent(QResizeEvent*) {
    relayout();
}

void ChartTopBar::relayout() {
    // The tools give way before the symbol or the price is cut: their buttons narrow to the
    // icon's width with a little room, the panels' gap closes up.
    constexpr int kIconWidth = 42, kLeastIconWidth = 32, kGap = 8, kLeastGap = 4;
    // For example, a bar 240 wide with a timeframe button of 60 and a least width of 102: fixed is
    // 68, full-size tools leave 240 - 68 - 84 - 8 = 80, so 22 are missing. The icons give 20 and
    // become 32 wide, the gap gives the other 2 and becomes 6, and the panel gets 240 - 132 - 6 =
    // 102.
    const int least = m_instrument->leastWidth();
    const int fixed = 4 + m_tf->width() + 4;
    // Zero or negative when the panel already has enough room; the clamps below then leave the
    // icons and the gap at full size.
    const int missing = least - (width() - fixed - 2 * kIconWidth - kGap);
    const int iconSqueeze = std::clamp(missing, 0, 2 * (kIconWidth - kLeastIconWidth));
    // Both icons shrink alike, and an odd squeeze is rounded up: 5 missing pixels take 3 from each
    // button, leaving the panel one pixel to spare.
    const int iconW = kIconWidth - (iconSqueeze + 1) / 2;
    const int gap = kGap - std::clamp(missing - iconSqueeze, 0, kGap - kLeastGap);
    m_draw->setFixedWidth(iconW);
    m_menu->setFixedWidth(iconW);
    const int toolsW = fixed + 2 * iconW;
    // Once the icons and the gap have given all they can, 24 pixels together, a further shortage
    // falls on the panel, which may then be narrower than its least width but not negative.
    const int instW = std::max(0, width() - toolsW - gap);
    m_instrument->setGeometry(0, 0, instW, kHeight);
    // Kept for paintEvent, which draws the glass under the three buttons; hence the update() at
    // the end, as moving the children alone would not be sure to repaint the whole panel.
    m_tools = QRect(instW + gap, 0, toolsW, kHeight);
    int x = m_tools.left() + 4;
    // Centres the 44-pixel buttons in the 52-pixel bar, 4 pixels from the top.
    const int y = (kHeight - 44) / 2;
    m_tf->move(x, y);
    x += m_tf->width();
    m_draw->move(x, y);
    x += m_draw->width();
    m_menu->move(x, y);
    update();
}

void ChartTopBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintGlass(p, QRectF(m_tools).adjusted(0.5, 0.5, -0.5, -0.5), OvContext::colors());
}

}  // namespace ov
