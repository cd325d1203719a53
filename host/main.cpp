#include <QApplication>

#include "main.h"
#include "mainwindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    MainWindow window;
    ov::appMain(&window);
    return QApplication::exec();
}
