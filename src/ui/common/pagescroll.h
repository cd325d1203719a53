#pragma once

class QScrollArea;
class QWidget;

namespace ov {

// A frameless area that scrolls `body` up and down only, showing what lies under it.
QScrollArea* pageScroll(QWidget* body, QWidget* parent);

}  // namespace ov
