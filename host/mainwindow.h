#pragma once

#include <QMainWindow>

// The program's one window. App fills it and sets its size, title and place.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};
