/*
 * Builds a sheet from a header and a scrolling column and works out how tall it wants to be. The
 * constructor makes the column but leaves it outside the scroll area; the subclass fills it and
 * then calls finishColumn, which puts it in and hands over its ownership.
 */
#include "ui/common/scrollingsheet.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "core/theme/ovtext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {
constexpr int kSide = 20;
}

ScrollingSheet::ScrollingSheet(const QString& title, QWidget* parent) : QWidget(parent) {
    const SheetScaffold frame = sheetScaffold(this, title, kFlushSheet);
    m_header = frame.header;
    QVBoxLayout* outer = frame.column;
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll, 1);

    m_column = new QWidget;
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(kSide, 4, kSide, 24);
    m_layout->setSpacing(10);
    // A shown scroll bar takes its width out of the right margin, so the column keeps the same
    // space to the sheet's edge on both sides.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        // With a bar 8 wide the margin becomes 12, and 12 + 8 is kSide again. A bar wider than
        // kSide gives 0, not a negative margin.
        const int right = max > 0 ? std::max(0, kSide - bar->sizeHint().width()) : kSide;
        const QMargins m = m_layout->contentsMargins();
        if (m.right() != right) m_layout->setContentsMargins(m.left(), m.top(), right, m.bottom());
    });
}

// The fill is turned off after setWidget, which turns it on.
void ScrollingSheet::finishColumn() {
    m_scroll->setWidget(m_column);
    m_column->setAutoFillBackground(false);
}

int ScrollingSheet::contentHeight(int width) const {
    // The bar's width comes off whether or not it is showing: 400 with a bar of 8 measures the
    // column at 392.
    const int inner = width - m_scroll->verticalScrollBar()->sizeHint().width();
    int h = m_header->sizeHint().height() + m_column->heightForWidth(inner);
    // In a window 800 high the cap is 720. A sheet that is its own window is not capped.
    if (const QWidget* w = window(); w && w != this) h = std::min(h, int(w->height() * 0.9));
    return h;
}

OvLabel* sheetCaption(const QString& text, QWidget* parent) {
    return new OvLabel(
        text, [](const OvColors& c) { return text::detailStrongCaps(c.text2); }, parent);
}

}  // namespace ov
