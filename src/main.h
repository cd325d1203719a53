#pragma once

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class QMainWindow;

namespace ov {

class PlatformRegistry;
class Scope;

// Where the terminal finds its service and keeps its files; the defaults are the built-in
// service address and the application data folder.
struct StartOptions {
    std::optional<QUrl> serviceUrl;
    QString dataFolder;
    // How long the client waits for a reply, when not its usual 20 s (tests of lost replies).
    std::optional<std::chrono::milliseconds> receiveTimeout;
};

// The entry point of App, called once by the host program after the application object exists
// and the platform facilities are registered. Completes when the root view is in the window.
QCoro::Task<> appMain(QMainWindow* window, PlatformRegistry& registry, StartOptions options = {});

// The container of the running app, once start-up has made it (for the host and tests).
Scope* appScope();

}  // namespace ov
