#pragma once

#include <QWidget>

namespace ov {

// The account screen: Settings tab and the right pane's Account.
class AccountTab : public QWidget {
public:
    explicit AccountTab(QWidget* parent = nullptr);
};

}  // namespace ov
