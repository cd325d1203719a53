#pragma once

#include <QWidget>

namespace ov {

// The chart screen: Chart tab and the wide terminal's middle pane.
class ChartTab : public QWidget {
public:
    explicit ChartTab(QWidget* parent = nullptr);
};

}  // namespace ov
