/*
 * Supplies the pieces that the journal's screens are built from: two buttons, a text field that
 * grows with its content, a wrapping layout, a scrolling page and the colour for a signed figure.
 * The paint methods work with the colours current at the time of painting. TextArea also hands
 * colours to an inner editor, so it listens for theme changes and passes them on again. FlowLayout
 * measures and places its children through one routine, which keeps the height it reports equal to
 * the height it uses.
 */
#include "ui/journal/journalparts.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "platform/haptics.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

void journalHapticLight() {
    haptics().impactLight();
}

// ---- the icon button

JournalIconButton::JournalIconButton(OvIcon icon, const QString& tooltip,
                                     std::function<void()> onTap, QWidget* parent)
    : OvIconButton(icon, tooltip, std::move(onTap), parent) {}

// The stars replace the normal colour first and the fading for a disabled button comes last, so it
// applies to them too. The icon leaves 6 of the shorter side free and is at most 20: a box 24 high
// gives 18, one of 26 or more gives 20.
void JournalIconButton::paintIcon(QPainter& painter, const QRectF& box, const OvColors& c) {
    QColor colour = c.text2;
    if (icon() == OvIcon::starJournal) colour = QColor(0xFF, 0xB0, 0x20);
    if (icon() == OvIcon::starOutlineJournal) colour = c.muted;
    if (!isEnabled()) colour = withOpacity(colour, 0.35);
    // The icon in the middle of the button, as large as the shared icons.
    const qreal side = std::min<qreal>(20, std::min(box.width(), box.height()) - 6);
    paintOvIcon(painter,
                QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
                icon(), colour);
}

// ---- ColourTextButton

ColourTextButton::ColourTextButton(const QString& label, ColourFn colour,
                                   std::function<void()> onTap, QWidget* parent)
    : OvTappable(false, parent), m_colour(std::move(colour)) {
    setText(label);
    setAccessibleName(label);
    setOnTap(std::move(onTap));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The 16 added are the 8 on either side that paintEvent trims off, so change both together.
// Rounding up keeps the label from being short of room: a text 41.3 wide gives 42 + 16 = 58.
QSize ColourTextButton::sizeHint() const {
    const qreal w = textWidth(text::labelStrong(m_colour(OvContext::colors())), text());
    return QSize(int(std::ceil(w)) + 16, 36);
}

void ColourTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OvColors& c = OvContext::colors();
    if (isDown()) paintBox(painter, rect(), 8, withOpacity(c.raised, 0.8), Qt::transparent);
    drawTextLine(painter, QRectF(rect()).adjusted(8, 0, -8, 0), Qt::AlignCenter,
                 text::labelStrong(m_colour(c)), text());
    if (showsFocusRing()) paintFocusRing(painter, rect(), 8);
}

// ---- TextArea

TextArea::TextArea(const QString& placeholder, int minLines, int maxLines, QWidget* parent)
    : QWidget(parent)
    , m_edit(new QPlainTextEdit(this))
    , m_minLines(minLines)
    , m_maxLines(maxLines) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(12, 8, 12, 8);
    box->addWidget(m_edit);
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setPlaceholderText(placeholder);
    // Tab moves on to the next field instead of typing a tab character.
    m_edit->setTabChangesFocus(true);
    m_edit->setInputMethodHints(Qt::ImhNoPredictiveText);
    // The editor's own background stays unpainted so that the rounded box drawn by paintEvent
    // shows through.
    m_edit->viewport()->setAutoFillBackground(false);
    // The focus goes to the inner editor, while the border that shows it is drawn by this widget;
    // the filter is how it learns of the change.
    m_edit->installEventFilter(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyTheme();
    connect(&OvContext::instance(), &OvContext::themeChanged, this, [this] { applyTheme(); });
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] { fit(); });
}

// The font is set before fit is called, because fit measures with the editor's font. The final
// update redraws the frame, which isn't part of the editor.
void TextArea::applyTheme() {
    const OvColors& c = OvContext::colors();
    const OvText style = text::row(c.text);
    m_edit->setFont(style.font);
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, c.text);
    pal.setColor(QPalette::PlaceholderText, c.muted);
    pal.setColor(QPalette::Highlight, c.accentSoft);
    pal.setColor(QPalette::HighlightedText, c.text);
    m_edit->setPalette(pal);
    fit();
    update();
}

// The document of a QPlainTextEdit gives its height in lines, not pixels. With limits of 3 and 8,
// five lines at a spacing of 18 and a margin of 4 make 5 * 18 + 8 = 98. Beyond maxLines the height
// stays put and the editor scrolls. minLines must not exceed maxLines, as std::clamp requires.
void TextArea::fit() {
    const QFontMetricsF fm(m_edit->font());
    const int lines = std::clamp(int(m_edit->document()->size().height()), m_minLines, m_maxLines);
    const int h =
        int(std::ceil(lines * fm.lineSpacing() + 2 * m_edit->document()->documentMargin()));
    if (m_edit->height() != h) m_edit->setFixedHeight(h);
}

void TextArea::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, rect(), 12, c.surface, m_edit->hasFocus() ? c.accent : c.hairline);
}

// Only asks for a repaint; the event itself still goes on to the editor.
bool TextArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

// ---- FlowLayout

FlowLayout::FlowLayout(QWidget* parent, int gap) : QLayout(parent), m_gap(gap) {
    // place works on the whole rectangle and doesn't read the margins, so they are set to zero.
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items and deletes them here; a widget inside an item belongs to its parent
// widget and is not deleted along with it.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

// Qt walks a layout until it gets a null item, so an index out of range must return null and not
// fail.
QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize FlowLayout::sizeHint() const {
    return minimumSize();
}

// The widest and the highest child set the minimum, since each may end up alone in a row.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : m_items) size = size.expandedTo(item->minimumSize());
    return size;
}

int FlowLayout::heightForWidth(int width) const {
    return place(QRect(0, 0, width, 0), false);
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

// Walks the items once and returns the height used; geometry is set only if apply is true. Three
// items of 40 by 20 with a gap of 5 in a width of 100 start at x 0 and 45; the third would end at
// 130, so it moves to y 25 and the height is 45.
int FlowLayout::place(const QRect& rect, bool apply) const {
    int x = rect.x();
    int y = rect.y();
    int rowHeight = 0;
    for (QLayoutItem* item : m_items) {
        // Hidden children take neither room nor a gap.
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // The first item of a row is never wrapped, even when it is too wide, or it would leave an
        // empty row behind. QRect::right() is one less than the left edge plus the width, hence
        // the + 1.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += rowHeight + m_gap;
            rowHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_gap;
        rowHeight = std::max(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y();
}

ScrollPage scrollPage(const QMargins& margins, int spacing) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    scroll->setWidget(page);
    // Has to come after setWidget, which turns the page's background filling on.
    page->setAutoFillBackground(false);
    return {scroll, page, column};
}

QColor signColour(const OvColors& c, int sign) {
    return sign > 0 ? c.up : sign < 0 ? c.down : c.text;
}

}  // namespace ov
