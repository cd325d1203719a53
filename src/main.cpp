#include "main.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "app.h"
#include "core/api.h"
#include "core/apiprovider.h"
#include "core/config.h"
#include "core/sounds.h"
#include "platform/haptics.h"
#include "platform/prefsstore.h"
#include "platform/registry.h"
#include "platform/securestore.h"
#include "platform/sound.h"
#include "reactive/reactive.h"
#include "state/devicelook.h"
#include "state/stores.h"
#include "ui/common/errorretry.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/shell/windowsetup.h"

namespace ov {

namespace {

// The client and the container live as long as the process: polls may still wait for replies
// when the window goes, and a client must outlive its requests.
struct Runtime {
    std::unique_ptr<Api> api;
    std::unique_ptr<Scope> scope;
};

std::vector<std::shared_ptr<Runtime>>& runtimes() {
    static auto* kept = new std::vector<std::shared_ptr<Runtime>>();
    return *kept;
}

std::unique_ptr<Api> makeClient(const StartOptions& options) {
    const QUrl url = options.serviceUrl.value_or(defaultServiceUrl());
    QString folder = options.dataFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ApiTimeouts timeouts;
    if (options.receiveTimeout) timeouts.receive = *options.receiveTimeout;
    return std::make_unique<Api>(url, folder + QStringLiteral("/.cookies"), timeouts);
}

// Shown instead of the terminal when the client cannot be made; its retry tries again.
class ClientFailed : public QWidget {
public:
    ClientFailed(const QString& message, std::function<void()> retry) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ErrorRetry(message, std::move(retry)));
        setAutoFillBackground(true);
    }
};

struct Start {
    QPointer<QMainWindow> window;
    std::shared_ptr<SecureStore> secure;
    std::shared_ptr<PrefsStore> prefs;
    StartOptions options;

    // Steps 6 to 8: the client, the container with the client in it, the root view.
    void run() {
        if (!window) return;
        std::unique_ptr<Api> api;
        try {
            api = makeClient(options);
        } catch (...) {
            const QString message = errorText(std::current_exception());
            window->setCentralWidget(new ClientFailed(message, [this] { run(); }));
            return;
        }
        auto runtime = std::make_shared<Runtime>();
        runtime->api = std::move(api);
        runtime->scope = std::make_unique<Scope>(std::vector<Override>{
            apiProvider.overrideWithValue(runtime->api.get()),
            secureStoreProvider.overrideWithValue(secure),
            prefsStoreProvider.overrideWithValue(prefs),
        });
        runtimes().push_back(runtime);
        setScope(window, runtime->scope.get());
        window->setCentralWidget(new OrvaneApp(*runtime->scope));
    }
};

}  // namespace

Scope* appScope() {
    return runtimes().empty() ? nullptr : runtimes().back()->scope.get();
}

QCoro::Task<> appMain(QMainWindow* window, PlatformRegistry& registry, StartOptions options) {
    QCoreApplication::setApplicationName(kProductName);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QPointer<QMainWindow> guard(window);

    // The window is prepared on its own, interleaved with the steps below.
    QTimer::singleShot(0, window, [guard] { prepareWindow(guard); });

    auto start = std::make_shared<Start>();
    start->window = window;
    start->secure = registry.facility<std::shared_ptr<SecureStore>>(plugin::secureStore);
    start->prefs = registry.facility<std::shared_ptr<PrefsStore>>(plugin::preferences);
    // A host without these facilities keeps nothing between runs, rather than crash.
    if (!start->secure) start->secure = std::make_shared<MemorySecureStore>();
    if (!start->prefs) start->prefs = std::make_shared<MemoryPrefsStore>();
    start->options = std::move(options);
    auto player = registry.facility<SoundOutputFactory>(plugin::audioPlayer);
    auto audio = registry.facility<std::shared_ptr<AudioSession>>(plugin::audioSession);
    if (player && audio) Sounds::setPlatform(std::move(player), std::move(audio));
    if (auto touch = registry.facility<std::shared_ptr<Haptics>>(plugin::haptics))
        setHaptics(std::move(touch));

    // Never fails and gives up by itself after 2 seconds.
    co_await loadDeviceLook(start->secure, std::chrono::seconds(2));
    if (!guard) co_return;

    // A failed client's retry runs the steps again later: the start-up state stays.
    static auto* starts = new std::vector<std::shared_ptr<Start>>();
    starts->push_back(start);
    start->run();
}

}  // namespace ov
