#include "main.h"

#include <QCoreApplication>
#include <QMainWindow>

#include "app.h"
#include "ui/shell/windowsetup.h"

namespace ov {

void appMain(QMainWindow* window) {
    QCoreApplication::setApplicationName(QStringLiteral("OrvaneTrader"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    // The window is prepared on its own; the root view goes in meanwhile.
    prepareWindow(window);
    window->setCentralWidget(new OrvaneApp(window));
}

}  // namespace ov
