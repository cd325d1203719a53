#pragma once

// What both terminals (the narrow one and the wide one) share: the values they show, the header
// column on top of them, and the sound switches they keep in line with the preferences.

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "data/account.h"
#include "reactive/reactive.h"
#include "ui/shell/terminalheader.h"

class QVBoxLayout;

namespace ov {

class DemoBand;
class UiPrefs;

// The header's inputs from the session, the account figures and the feed age.
HeaderInfo terminalHeaderInfo(Scope& scope);
// The account switcher over the context's window.
void openAccountSwitcher(QWidget* context);

// The trade sounds' switches from the preferences: "sounds", and "sounds_silent" of the chart
// map when it is the boolean true.
void setSoundSwitches(const UiPrefs& prefs);
// The same from the current preferences (the defaults while there are none). Each terminal does
// it at every update, just before it reads its inputs.
void switchSoundsFromPrefs(Scope& scope);

// The last values both terminals show, read at every update.
struct TerminalInputs {
    HeaderInfo info;
    Async<Me> meState;
    std::optional<Me> me;
    QList<Position> open;
    int tab = 0;
};
TerminalInputs readTerminalInputs(Scope& scope);
// Runs `changed` whenever one of those values (or the preferences) changes.
std::vector<Subscription> listenToTerminalInputs(Scope& scope,
                                                 const std::function<void()>& changed);

// A column on `owner` without margins or spacing, starting with the header (which opens the
// account switcher and the alerts sheet over `context`) and the demo band under it.
struct TerminalColumn {
    QVBoxLayout* column = nullptr;
    TerminalHeader* header = nullptr;
    DemoBand* demo = nullptr;
};
TerminalColumn terminalColumn(Scope& scope, QWidget* owner, QWidget* context);

}  // namespace ov
