#pragma once

// The application signed in against a local trading service, for end-to-end tests.

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "awaittask.h"
#include "broker.h"
#include "core/sounds.h"
#include "data/vault.h"
#include "main.h"
#include "market.h"
#include "platform/prefsstore.h"
#include "platform/registry.h"
#include "platform/securestore.h"
#include "platform/sound.h"
#include "service.h"
#include "state/live.h"
#include "ui/shell/appshell.h"
#include "widgetfind.h"

namespace ov::test {

// Whether the service's fixture accounts start with their dozen closed trades of the last two
// weeks, or with no trades at all.
enum class ClosedTrades { none, lastTwoWeeks };

// Trade sounds that load and play nothing: no test depends on the machine's audio devices. A
// test that checks its sounds sets an output of its own after starting the service.
class SilentSound : public SoundOutput {
public:
    QCoro::Task<void> load(QUrl, std::chrono::milliseconds) override { co_return; }
    QCoro::Task<void> seekToStart(std::chrono::milliseconds) override { co_return; }
    void play() override {}
};

// A quiet service on a free port with little price history, its home the test's own folder.
// The trade sounds are silent.
inline std::unique_ptr<ls::LocalService> startLocalService(
    const QTemporaryDir& home, ClosedTrades closedTrades = ClosedTrades::none) {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    Sounds::setPlatform([] { return std::make_unique<SilentSound>(); },
                        std::make_shared<DesktopAudioSession>());
    ls::ServiceConfig config;
    config.port = 0;
    config.quiet = true;
    config.fineDays = 1;
    config.coarseDays = 10;
    config.fixtureHistory = closedTrades == ClosedTrades::lastTwoWeeks;
    auto service = std::make_unique<ls::LocalService>(config);
    QString error;
    if (!service->start(&error)) qWarning("%s", qPrintable(error));
    return service;
}

// The next request of that method to a path starting with `path` is answered `ms` later.
inline void delayOnce(ls::LocalService& service, const char* method, const char* path, int ms) {
    ls::FaultRule slow;
    slow.kind = ls::FaultRule::Kind::Delay;
    slow.method = method;
    slow.path = path;
    slow.delayMs = ms;
    slow.times = 1;
    service.faults().rules.push_back(slow);
}

// The service's built-in demo account, as the app saves it.
inline SavedAccount builtInDemo() {
    SavedAccount a;
    a.serverCode = QStringLiteral("orvane-demo");
    a.serverName = QStringLiteral("Orvane Demo");
    a.login = QStringLiteral("1000001");
    a.password = QStringLiteral("demo-pass-1");
    a.isDemo = true;
    return a;
}

// A secure store holding `account` as the one saved, active account.
inline std::shared_ptr<MemorySecureStore> savedStore(const SavedAccount& account) {
    auto secure = std::make_shared<MemorySecureStore>();
    Vault vault(secure);
    awaitTask(vault.upsert(account));
    awaitTask(vault.setActive(account.key()));
    return secure;
}

// The instrument the chart opens on in end-to-end tests: one the service trades in full, so
// that no run depends on the chart's first-opening draw (which may fall on a close-only one).
inline const QString kChartSymbol = QStringLiteral("EURUSD");

// The app in `window` with stores in memory, started against the service; true once signed in
// within timeoutMs. A given secure store may hold the saved accounts to sign in with; without
// one a demo account is opened. The chart opens on chartSymbol, as if chosen before; with none
// it opens as on a first start or from the stored preferences. A receive time-out replaces the
// client's usual one.
inline bool startSignedIn(QMainWindow& window, PlatformRegistry& registry,
                          ls::LocalService& service, const QTemporaryDir& home,
                          int timeoutMs = 15000, std::shared_ptr<SecureStore> secure = nullptr,
                          const std::optional<QString>& chartSymbol = kChartSymbol,
                          std::optional<std::chrono::milliseconds> receiveTimeout = std::nullopt) {
    registry.registrarFor(plugin::secureStore)
        .provide<std::shared_ptr<SecureStore>>(secure ? std::move(secure)
                                                      : std::make_shared<MemorySecureStore>());
    registry.registrarFor(plugin::preferences)
        .provide<std::shared_ptr<PrefsStore>>(std::make_shared<MemoryPrefsStore>());
    StartOptions options;
    options.serviceUrl = service.url(QStringLiteral("/api/t/v1"));
    options.dataFolder = home.path() + "/app";
    options.receiveTimeout = receiveTimeout;
    awaitTask(appMain(&window, registry, options));
    if (chartSymbol) {
        const ls::Instrument* instrument = service.market().findSymbol(chartSymbol->toStdString());
        Scope* scope = appScope();
        if (!instrument || !scope) return false;
        scope->notifier(chartSymbolProvider).set(instrument->id);
    }
    auto* shell = findWidget<AppShell>(&window, false);
    return shell && QTest::qWaitFor([shell] { return shell->page() == AppShell::Page::signedIn; },
                                    timeoutMs);
}

// The service's own record of the account the app is signed in with; null when none is.
inline ls::Account* signedInAccount(ls::LocalService& service) {
    Scope* scope = appScope();
    if (!scope) return nullptr;
    const QStringList key = scope->read(sessionKeyProvider).value_or(QString()).split(':');
    if (key.size() != 2) return nullptr;
    return service.broker().account(key[0].toStdString(), key[1].toStdString());
}

// A list of the account's "mobile" preferences as the service holds them.
inline QStringList storedPrefsList(const ls::Account& account, const char* name) {
    QStringList out;
    const Json& prefs = account.prefs;
    if (!prefs.is_object() || !prefs.contains("mobile")) return out;
    const Json& mobile = prefs["mobile"];
    if (!mobile.is_object() || !mobile.contains(name) || !mobile[name].is_array()) return out;
    for (const Json& v : mobile[name])
        if (v.is_string()) out << QString::fromStdString(v.get<std::string>());
    return out;
}

}  // namespace ov::test
