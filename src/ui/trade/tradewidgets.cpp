/*
 * Paints the tappable boxes of the order controls with QPainter and tells layouts how large they
 * want to be. Setters store text, tone, height or tint and ask for a repaint; paintEvent later
 * reads that state with the colours OvContext holds at that moment. m_height steers the size
 * hints, and for the side button the text sizes too, while the widget's fixed height is set
 * separately, so a height has to go through setBoxHeight to keep the two equal.
 */
#include "ui/trade/tradewidgets.h"

#include <QEvent>
#include <QPainter>

#include "core/theme/ovtext.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

TradeBox::TradeBox(Look look, std::function<void()> onTap, QWidget* parent)
    : OvTappable(look == Look::toggle, parent), m_look(look) {
    setOnTap(std::move(onTap));
    setFixedHeight(m_height);
    if (look == Look::minus || look == Look::plus) setFixedWidth(m_height);
}

void TradeBox::setTexts(const QString& text, const QString& caption) {
    if (text == m_text && caption == m_caption) return;
    m_text = text;
    m_caption = caption;
    // The signs draw no text, so setting one leaves their accessible name to the caller.
    if (m_look != Look::minus && m_look != Look::plus) setAccessibleName(text);
    // Menu and toggle take their hinted width from the text, so the layout has to ask again.
    updateGeometry();
    update();
}

void TradeBox::setTone(Tone tone) {
    m_tone = tone;
    update();
}

void TradeBox::setBoxHeight(int height) {
    m_height = height;
    setFixedHeight(height);
    // Past 44 the sign boxes grow in height but not in width: 36 gives 36 by 36, 56 gives 44 by
    // 56.
    if (m_look == Look::minus || m_look == Look::plus) setFixedWidth(std::min(height, 44));
}

QSize TradeBox::sizeHint() const {
    const OvColors& c = OvContext::colors();
    switch (m_look) {
        case Look::minus:
        case Look::plus:
            return {m_height, m_height};
        case Look::value:
            return {80, m_height};
        case Look::menu:
            // Painting keeps 12 free on the left and 24 on the right for the chevron; the other 4
            // absorb the half-pixel inset and the text width cut to an int.
            return {int(textWidth(text::labelStrong(c.text), m_text)) + 40, m_height};
        case Look::toggle:
            return {int(textWidth(text::bodyStrong(c.text), m_text)) + 24, m_height};
    }
    return {44, m_height};
}

void TradeBox::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = m_look == Look::toggle && isSelected();
    if (m_look != Look::value)
        paintBox(p, r, 10, on ? c.accentSoft : c.raised, on ? c.accent : c.hairline);
    // The tone reaches just the menu's text; the other looks choose their own colours.
    const QColor ink = m_tone == Tone::up ? c.up : m_tone == Tone::down ? c.down : c.text;
    const QPointF o = r.center();
    switch (m_look) {
        case Look::minus:
        case Look::plus:
            p.setPen(QPen(c.text, 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(o + QPointF(-6, 0), o + QPointF(6, 0));
            if (m_look == Look::plus) p.drawLine(o + QPointF(0, -6), o + QPointF(0, 6));
            break;
        case Look::value: {
            // The two lines, 20 and 14 high, form a block of 34 centred on the box: it runs from h
            // / 2 - 17 to h / 2 + 17.
            const qreal h = r.height();
            drawTextLine(p, QRectF(0, h / 2 - 17, width(), 20), Qt::AlignCenter,
                         text::emphasisBold(c.text), m_text);
            drawTextLine(p, QRectF(0, h / 2 + 3, width(), 14), Qt::AlignCenter,
                         text::tinyStrongTightCaps(c.text2), m_caption);
            break;
        }
        case Look::menu:
            drawTextLine(p, r.adjusted(12, 0, -24, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         text::labelStrong(ink), m_text);
            p.setPen(QPen(c.text2, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(r.right() - 18, o.y() - 2), QPointF(r.right() - 14, o.y() + 2));
            p.drawLine(QPointF(r.right() - 14, o.y() + 2), QPointF(r.right() - 10, o.y() - 2));
            break;
        case Look::toggle:
            drawTextLine(p, r, Qt::AlignCenter, text::bodyStrong(on ? c.accentText : c.text2),
                         m_text);
            break;
    }
    if (showsFocusRing()) paintFocusRing(p, r, 10);
}

SideButton::SideButton(Side side, std::function<void()> onTap, QWidget* parent)
    : OvTappable(false, parent), m_side(side) {
    setOnTap(std::move(onTap));
    setFixedHeight(m_height);
}

void SideButton::setSide(Side side) {
    m_side = side;
    update();
}

void SideButton::setTexts(const QString& word, const QString& line) {
    if (word == m_word && line == m_line) return;
    m_word = word;
    m_line = line;
    setAccessibleName(word + QLatin1Char(' ') + line);
    update();
}

void SideButton::setAlignRight(bool right) {
    m_right = right;
    update();
}

void SideButton::setCentered(bool centred) {
    m_centred = centred;
    update();
}

void SideButton::setBoxHeight(int height) {
    m_height = height;
    setFixedHeight(height);
}

void SideButton::setTint(qreal opacity, bool border) {
    m_tint = opacity;
    m_border = border;
    update();
}

QSize SideButton::sizeHint() const {
    return {120, m_height};
}

QSize SideButton::minimumSizeHint() const {
    return {60, m_height};
}

void SideButton::changeEvent(QEvent* event) {
    OvTappable::changeEvent(event);
    // The half opacity in paintEvent depends on the enabled state.
    if (event->type() == QEvent::EnabledChange) update();
}

void SideButton::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before the first drawing call so that box, texts and focus ring fade together.
    if (!isEnabled()) p.setOpacity(0.5);
    const QColor tone = m_side == Side::buy ? c.up : c.down;
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintBox(p, r, 12, withOpacity(tone, m_tint),
             m_border ? withOpacity(tone, 0.45) : QColor(Qt::transparent));
    const Qt::Alignment h = m_centred ? Qt::AlignHCenter : m_right ? Qt::AlignRight : Qt::AlignLeft;
    const qreal big = m_height >= 56 ? 17 : m_height >= 50 ? 15 : 13;
    const qreal small = m_centred ? 12 : 11;
    const qreal total = small + 4 + big + 2;
    // At the default height of 56, left aligned: small 11 and big 17 make a total of 34, the
    // centre is 28, so the word's line starts at 11 and the price's at 26.
    const qreal top = r.center().y() - total / 2;
    // The price line is never shortened in a narrow button: the side padding gives way first,
    // then the price's size, a point at a time.
    const auto lineStyle = [&](qreal size) {
        return m_centred ? ov(tone, size, 500) : ov(c.text, size, 600);
    };
    qreal pad = 14, lineSize = m_centred ? small : big;
    // Captures by reference, so a change of pad or lineSize below counts at the next call. The
    // extra pixel leaves room for rounding.
    const auto fits = [&] {
        return textWidth(lineStyle(lineSize), m_line) + 1 <= r.width() - 2 * pad;
    };
    // In a button 60 wide, r is 59: the price gets 31 at padding 14 and 47 at padding 6. Shrinking
    // stops at size 10, even when the price is still too wide.
    if (!fits()) pad = 6;
    while (lineSize > 10 && !fits()) lineSize -= 1;
    const QRectF inner = r.adjusted(pad, 0, -pad, 0);
    // Centred, the word takes the tall line and the price the small one; otherwise it is the other
    // way round.
    if (m_centred) {
        drawTextLine(p, QRectF(inner.left(), top, inner.width(), big + 4), h | Qt::AlignVCenter,
                     text::rowBold(tone), m_word);
        drawTextLine(p, QRectF(inner.left(), top + big + 4, inner.width(), small + 4),
                     h | Qt::AlignVCenter, lineStyle(lineSize), m_line);
    } else {
        drawTextLine(p, QRectF(inner.left(), top, inner.width(), small + 4), h | Qt::AlignVCenter,
                     ov(tone, small, 700, std::nullopt, 0.6), m_word);
        drawTextLine(p, QRectF(inner.left(), top + small + 4, inner.width(), big + 4),
                     h | Qt::AlignVCenter, lineStyle(lineSize), m_line);
    }
    if (showsFocusRing()) paintFocusRing(p, r, 12);
}

}  // namespace ov
