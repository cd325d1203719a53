#pragma once

#include <QWidget>

namespace ov {

// The history screen: History tab and the right pane's History.
class HistoryTab : public QWidget {
public:
    explicit HistoryTab(QWidget* parent = nullptr);
};

}  // namespace ov
