#pragma once

#include <QMainWindow>

namespace ov {
class PlatformRegistry;
}

// The program's one window. Its content view is App's; the facilities App calls are registered
// before App's start-up runs.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(ov::PlatformRegistry& registry, QWidget* parent = nullptr);
};
