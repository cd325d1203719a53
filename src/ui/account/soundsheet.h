#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>

#include "core/sounds.h"
#include "data/uiprefs.h"
#include "reactive/reactive.h"

class QLabel;

namespace ov {

class OvButton;
class OvSwitch;

// "Trade sounds": sounds on or off, playing even on silent, and a test of each sound that
// says what went wrong when one cannot play.
class SoundSheet : public QWidget {
public:
    explicit SoundSheet(Scope& scope, QWidget* parent = nullptr);

    OvSwitch* soundsSwitch() const { return m_sounds; }
    OvSwitch* silentSwitch() const { return m_silent; }
    OvButton* testButton(TradeSound sound) const;
    // The last test's message; empty before the first test.
    QString testMessage() const;
    // Whether the message is shown as a failure (in the down colour).
    bool testFailed() const { return m_failed; }

private:
    void follow();
    QCoro::Task<> test(TradeSound sound);
    void showMessage();

    Scope& m_scope;
    Subscription m_prefsSub;
    OvSwitch* m_sounds = nullptr;
    OvSwitch* m_silent = nullptr;
    OvButton* m_fill = nullptr;
    OvButton* m_close = nullptr;
    OvButton* m_rejected = nullptr;
    QLabel* m_message = nullptr;
    QString m_text;
    bool m_failed = false;
};

// Whether the chart preferences map holds "sounds_silent" equal to true.
bool soundsSilent(const UiPrefs& prefs);

}  // namespace ov
