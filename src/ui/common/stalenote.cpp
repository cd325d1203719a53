/*
 * Turns an optional time into a short text and paints it centred in a pill. lastUpdatedText()
 * supplies the text in both the constructor and setUpdatedAt().
 */
#include "ui/common/stalenote.h"

#include <QPainter>

#include <cmath>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

QString lastUpdatedText(const std::optional<QDateTime>& at) {
    // A missing and an invalid time read the same. Otherwise 12:05:12 UTC shows as 14:05:12 in a
    // zone two hours ahead, without a date.
    if (!at || !at->isValid()) return QStringLiteral("Not updated");
    return QStringLiteral("Last updated ") + at->toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

StaleNote::StaleNote(QWidget* parent) : QWidget(parent), m_text(lastUpdatedText(std::nullopt)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(m_text);
    repaintOnThemeChange(this);
}

void StaleNote::setUpdatedAt(const std::optional<QDateTime>& at) {
    const QString next = lastUpdatedText(at);
    // Compares the texts, not the times, so a change of milliseconds alone costs no layout or
    // repaint.
    if (next == m_text) return;
    m_text = next;
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

QSize StaleNote::sizeHint() const {
    const OvText t = text::footnoteMedium(OvContext::colors().muted);
    // The 10 on each side matches the text box in paintEvent(): a text 61.3 wide gives 82.
    return QSize(int(std::ceil(10 + textWidth(t, m_text) + 10)), 24);
}

void StaleNote::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the 1 pixel border falls on whole pixels. At height 24 the radius is 11.5,
    // which makes the ends round.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintBox(p, r, r.height() / 2, withOpacity(c.surface, 0.92), c.line, 1);
    drawTextLine(p, QRectF(10, 0, width() - 20, height()), Qt::AlignCenter,
                 text::footnoteMedium(c.muted), m_text);
}

}  // namespace ov
