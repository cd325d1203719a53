#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "core/json.h"
#include "reactive/reactive.h"

class QScrollArea;

namespace ov {

class OvButton;
class StatePane;
class ToggleLine;

using LimitsDoc = std::shared_ptr<const Json>;

// GET /limits of the signed-in account, fetched again when the account changes and whenever
// it is invalidated (after each saved change, by the retry).
QCoro::Task<LimitsDoc> loadLimits(Ref ref);
inline const FutureProvider<LimitsDoc> limitsProvider{"limitsProvider", &loadLimits};

// A limit amount in whole minor units as money text in the currency, "Off" when not a number.
QString limitMoneyText(const Json& value, const QString& currency);
// The editor's first text: empty for an absent limit; a money limit in major units with the
// currency's minor digits; any other as sent.
QString limitEditText(const Json& value, bool money, const QString& currency);
// The editor's text as the value to send: null for an empty text; for money the decimal value
// in whole minor units of the currency, halves away from zero; any other number as a
// floating-point value. Nothing when the text is not a finite decimal number ("1,5").
std::optional<Json> parseLimitInput(const QString& text, bool money, const QString& currency);
// "1 change apply soon." or "2 changes apply on 5 Mar 2025."; empty without pending changes.
QString pendingText(const Json& limits);

// The page "Risk limits": the switches, the changes waiting to take effect, today's figures and
// the six limits, each edited in a sheet of its own and saved as a patch of that one key.
class LimitsScreen : public QWidget {
    Q_OBJECT
public:
    explicit LimitsScreen(Scope& scope, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    // The reply shown, or nullptr while the spinner or the failure is shown.
    LimitsDoc shown() const { return m_shown; }
    // The account's currency, "USD" until the account figures are in.
    QString currency() const;
    // The account's currency once the account figures are in. Money limits are read and
    // written in its digits, so their editor waits for it.
    std::optional<QString> knownCurrency() const;

    // Sends the patch; true when the service took it. Shows the outcome while the page is on
    // screen.
    QCoro::Task<bool> save(Json patch);
    // Opens the editor of one limit ("daily_loss_amount", "max_trades_day", ...).
    void edit(const QString& key);

signals:
    void busyChanged(bool busy);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void rebuild(const LimitsDoc& doc);
    void setBusy(bool busy);
    QCoro::Task<> saveQuietly(Json patch);

    Scope& m_scope;
    Subscription m_limitsSub;
    Subscription m_meSub;
    bool m_busy = false;
    LimitsDoc m_shown;
    std::optional<QString> m_shownCurrency;  // the known currency the page was built with
    StatePane* m_pane;
    QScrollArea* m_scroll;
    QPointer<ToggleLine> m_enabled;  // the switch lines
    QPointer<ToggleLine> m_strict;
    QPointer<OvButton> m_cancelPending;
};

}  // namespace ov
