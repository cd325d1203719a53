/*
 * Wraps a page's body in a vertical scroll area with no frame or fill of its own.
 */
#include "ui/common/pagescroll.h"

#include <QScrollArea>

namespace ov {

QScrollArea* pageScroll(QWidget* body, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area owns body from here and deletes it with itself.
    scroll->setWidget(body);
    body->setAutoFillBackground(false);  // setWidget turns it on
    return scroll;
}

}  // namespace ov
