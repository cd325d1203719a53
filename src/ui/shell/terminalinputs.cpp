/*
 * Gathers what a terminal shows from the scope's providers and builds the top of its layout.
 * readTerminalInputs takes a snapshot, its header part through terminalHeaderInfo, and
 * listenToTerminalInputs reports when a new one is due. The sound switches are global state in
 * Sounds, copied from the preferences apart from the snapshot.
 */
#include "ui/shell/terminalinputs.h"

#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <exception>

#include "core/api.h"
#include "core/apiprovider.h"
#include "core/config.h"
#include "core/sounds.h"
#include "data/uiprefs.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/session.h"
#include "ui/account/accountslist.h"
#include "ui/alerts/alertssheet.h"
#include "ui/shell/demoband.h"

namespace ov {

namespace {

// No state yet and a state without a session both come out as none.
std::optional<Session> lastSession(Scope& scope) {
    const auto state = vo(scope.read(sessionProvider));
    return state ? *state : std::nullopt;
}

}  // namespace

void setSoundSwitches(const UiPrefs& prefs) {
    Sounds::enabled = prefs.sounds();
    const Json& chart = prefs.chart();
    // A chart that is no object yields end(). The type is tested before get<bool>, which would
    // throw on a stored 1; that counts as off.
    const auto silent = chart.is_object() ? chart.find("sounds_silent") : chart.end();
    Sounds::playInSilentMode = silent != chart.end() && silent->is_boolean() && silent->get<bool>();
}

HeaderInfo terminalHeaderInfo(Scope& scope) {
    const std::optional<Session> session = lastSession(scope);
    const std::optional<Me> me = vo(scope.read(meProvider));
    // For example, a status of 1200 reaches the header as 1200 ms while linkProvider reads false,
    // and as no age, hence offline, once it reads true.
    const auto status = vo(scope.read(statusProvider));
    // A feed the terminal cannot reach is not live, whatever its last report said.
    const std::optional<qint64> age = status && !scope.read(linkProvider) ? *status : std::nullopt;
    QUrl base = defaultServiceUrl();
    try {
        if (Api* api = scope.read(apiProvider)) base = api->baseUrl();
    } catch (const std::exception&) {
        // A container without a client (a screen shown on its own) keeps the default service.
    }
    return headerInfo(session, me, age, base);
}

void openAccountSwitcher(QWidget* context) {
    showAccountSwitcher(context);
}

void switchSoundsFromPrefs(Scope& scope) {
    setSoundSwitches(vo(scope.read(prefsProvider)).value_or(UiPrefs()));
}

TerminalInputs readTerminalInputs(Scope& scope) {
    TerminalInputs in;
    in.info = terminalHeaderInfo(scope);
    in.meState = scope.read(meProvider);
    in.me = vo(in.meState);
    in.open = vo(scope.read(positionsProvider)).value_or(QList<Position>());
    in.tab = scope.read(tabProvider);
    return in;
}

std::vector<Subscription> listenToTerminalInputs(Scope& scope,
                                                 const std::function<void()>& changed) {
    const auto any = [changed](const auto&) { changed(); };
    std::vector<Subscription> subs;
    subs.push_back(scope.listen(sessionProvider, any));
    subs.push_back(scope.listen(meProvider, any));
    subs.push_back(scope.listen(statusProvider, any));
    subs.push_back(scope.listen(positionsProvider, any));
    subs.push_back(scope.listen(tabProvider, any));
    // The snapshot holds no preferences, but the sound switches follow them; linkProvider matters
    // because it can blank the feed age.
    subs.push_back(scope.listen(prefsProvider, any));
    subs.push_back(scope.listen(linkProvider, any));
    return subs;
}

TerminalColumn terminalColumn(Scope& scope, QWidget* owner, QWidget* context) {
    TerminalColumn top;
    top.column = new QVBoxLayout(owner);
    top.column->setContentsMargins(0, 0, 0, 0);
    top.column->setSpacing(0);
    top.header = new TerminalHeader(scope, owner);
    // With context as the receiver, Qt drops the connection when it is destroyed, so the lambda
    // cannot run with a dangling pointer.
    QObject::connect(top.header, &TerminalHeader::switchAccount, context,
                     [context] { openAccountSwitcher(context); });
    QObject::connect(top.header, &TerminalHeader::alertsRequested, context,
                     [context] { showAlertsSheet(context); });
    top.column->addWidget(top.header);
    top.demo = new DemoBand(owner);
    top.column->addWidget(top.demo);
    return top;
}

}  // namespace ov
