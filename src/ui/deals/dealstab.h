#pragma once

#include <QWidget>

namespace ov {

// Open positions and pending orders: Positions tab and the right pane's Orders.
class DealsTab : public QWidget {
public:
    explicit DealsTab(QWidget* parent = nullptr);
};

}  // namespace ov
