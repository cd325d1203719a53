/*
 * Draws a row of segments inside one rounded box and reports taps without moving the selection. A
 * tap runs from a Segment through tapped() to the callback; the owner answers with setIndex(),
 * which passes the selected state down to the segments. rebuild() makes the segments for both the
 * constructor and setOptions(), and ends in setIndex() so that new segments take up the stored
 * index.
 */
#include "ui/common/segmented.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovtappable.h"
#include "ui/common/textroles.h"

namespace ov {

class Segment : public OvTappable {
public:
    explicit Segment(const QString& label, QWidget* parent) : OvTappable(true, parent) {
        setText(label);
        setAccessibleName(label);
        // With the width ignored, the layout disregards the text lengths and gives the segments
        // equal shares. Segmented::sizeHint() still reads the hint below.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(Segmented::kSegmentHeight);
    }

    // Measured in the strong style whatever the state, so selecting a segment does not change the
    // hint. A text 40 wide gives 64: the 8 on each side that paintEvent() keeps clear, and 8 to
    // spare.
    QSize sizeHint() const override {
        return QSize(int(textWidth(text::bodyStrong(Qt::black), text())) + 24,
                     Segmented::kSegmentHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        if (isSelected()) {
            paintBox(painter, box, 8, c.raised, Qt::transparent);
        }
        const OvText style = isSelected() ? text::bodyStrong(c.text) : text::bodyMedium(c.text2);
        drawTextLine(painter, box.adjusted(8, 0, -8, 0), Qt::AlignCenter, style, text());
        if (showsFocusRing()) paintFocusRing(painter, box, 8);
    }

    // Moves the focus only; the selection stays. The segment finds its position by searching the
    // row, and at either end segment() gives null, so the focus stays put but the key is still
    // consumed. The cast relies on the parent being a Segmented, as rebuild() arranges.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
            auto* row = static_cast<Segmented*>(parentWidget());
            const int step = event->key() == Qt::Key_Left ? -1 : 1;
            for (int i = 0; i < row->count(); ++i) {
                if (row->segment(i) != this) continue;
                if (QAbstractButton* next = row->segment(i + step))
                    next->setFocus(Qt::TabFocusReason);
                break;
            }
            return;
        }
        OvTappable::keyPressEvent(event);
    }
};

Segmented::Segmented(const QStringList& options, int index, std::function<void(int)> onChanged,
                     QWidget* parent)
    : QWidget(parent), m_options(options), m_index(index), m_onChanged(std::move(onChanged)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kSegmentHeight + 2 * kInset);
    repaintOnThemeChange(this);
    rebuild();
}

// The index is kept: with index 2 and a new list of two options, nothing is selected until
// setIndex() is called.
void Segmented::setOptions(const QStringList& options) {
    if (options == m_options) return;
    m_options = options;
    rebuild();
}

void Segmented::setIndex(int index) {
    m_index = index;
    for (int i = 0; i < count(); ++i) m_segments[i]->setSelected(i == index);
}

QAbstractButton* Segmented::segment(int position) const {
    if (position < 0 || position >= count()) return nullptr;
    return m_segments[position];
}

void Segmented::rebuild() {
    // Later, not now: the options may change from within a segment's own tap.
    for (QAbstractButton* s : std::as_const(m_segments)) {
        // Out of the layout and hidden at once, so that the old segments take no room beside the
        // new ones while they wait for deletion.
        layout()->removeWidget(s);
        s->hide();
        s->deleteLater();
    }
    m_segments.clear();
    for (int i = 0; i < m_options.size(); ++i) {
        auto* s = new Segment(m_options[i], this);
        s->setOnTap([this, i] { tapped(i); });
        layout()->addWidget(s);
        m_segments.append(s);
    }
    setIndex(m_index);
    updateGeometry();
}

void Segmented::tapped(int position) {
    if (!m_onChanged) return;
    // The copy keeps the running function alive if the callback calls setOnChanged() or destroys
    // this row.
    const auto onChanged = m_onChanged;
    onChanged(position);
}

// Room for the widest segment in each place: three segments, the widest 64, give 3 * 64 + 6 = 198
// by 42.
QSize Segmented::sizeHint() const {
    int widest = 0;
    for (const QAbstractButton* s : m_segments) widest = std::max(widest, s->sizeHint().width());
    return QSize(widest * int(m_segments.size()) + 2 * kInset, kSegmentHeight + 2 * kInset);
}

QSize Segmented::minimumSizeHint() const {
    return QSize(2 * kInset, kSegmentHeight + 2 * kInset);
}

void Segmented::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, rect(), 10, c.surface, c.hairline);
}

}  // namespace ov
