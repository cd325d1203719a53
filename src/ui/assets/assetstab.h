#pragma once

#include <QWidget>

namespace ov {

// The watchlist screen: Markets tab and the wide terminal's left pane.
class AssetsTab : public QWidget {
public:
    explicit AssetsTab(QWidget* parent = nullptr);
};

}  // namespace ov
