#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

#include "data/account.h"
#include "reactive/reactive.h"

class QLineEdit;

namespace ov {

class OvButton;
class OvLabel;
class Scope;
class StatePane;

// The local checks of a new password: the text to show, or nothing when it may be sent.
std::optional<QString> newPasswordProblem(const QString& password, const QString& again);

// "Change password": the current password and the new one twice. The service judges the current
// one; the saved copy on this device follows a change it accepted. onDone runs after a change
// that was accepted and saved.
class PasswordSheet : public QWidget {
    Q_OBJECT
public:
    PasswordSheet(Scope& scope, std::function<void()> onDone, QWidget* parent = nullptr);

    QLineEdit* currentField() const { return m_current; }
    QLineEdit* newField() const { return m_new; }
    QLineEdit* againField() const { return m_again; }
    OvButton* button() const { return m_button; }
    // The error shown above the button, empty when none.
    QString errorText() const;
    bool isBusy() const { return m_busy; }

private:
    QCoro::Task<> submit();
    void setError(const std::optional<QString>& text);

    Scope& m_scope;
    std::function<void()> m_onDone;
    QLineEdit* m_current = nullptr;
    QLineEdit* m_new = nullptr;
    QLineEdit* m_again = nullptr;
    OvLabel* m_error = nullptr;
    OvButton* m_button = nullptr;
    bool m_busy = false;
    // A new password the service took but this device did not save yet: sent again, it is only
    // saved, never changed a second time.
    std::optional<QString> m_accepted;
};

// The details line of a session: the address and the last-seen time ("5 Mar, 07:05", local)
// joined by " · ", each only when known.
QString sessionDetails(const SessionInfo& session);

// "Active sessions": the devices signed in to the account, read only.
class SessionsSheet : public QWidget {
    Q_OBJECT
public:
    SessionsSheet(Scope& scope, int maxListHeight, QWidget* parent = nullptr);

    // What the list area shows now.
    enum class Shows { spinner, failure, list };
    Shows shows() const { return m_shows; }
    QWidget* listArea() const { return m_area; }

private:
    void refresh();

    Scope& m_scope;
    Subscription m_sub;
    QWidget* m_area = nullptr;
    StatePane* m_pane = nullptr;
    int m_maxListHeight;
    Shows m_shows = Shows::spinner;
    std::optional<QList<SessionInfo>> m_shown;
};

// Over context's window; each returns at once.
void showPasswordSheet(QWidget* context);
void showSessionsSheet(QWidget* context);

}  // namespace ov
