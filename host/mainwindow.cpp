#include "mainwindow.h"

#include "plugins.h"

MainWindow::MainWindow(ov::PlatformRegistry& registry, QWidget* parent) : QMainWindow(parent) {
    // The content view, kept at the window's own frame until App sizes the window.
    const QRect frame = geometry();
    setCentralWidget(new QWidget(this));
    setGeometry(frame);
    registerGeneratedPlugins(registry);
}
