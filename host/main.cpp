#include <QApplication>

#include "main.h"
#include "mainwindow.h"
#include "platform/registry.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    ov::PlatformRegistry registry;
    MainWindow window(registry);
    // Runs on the event loop; the window shows itself once it is prepared.
    ov::appMain(&window, registry);
    return QApplication::exec();
}
