#pragma once

#include <QWidget>

namespace ov {

// The wide terminal's table of open positions (the right pane's first screen).
class DesktopPositions : public QWidget {
public:
    explicit DesktopPositions(QWidget* parent = nullptr);
};

}  // namespace ov
