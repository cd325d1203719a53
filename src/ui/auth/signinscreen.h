#pragma once

#include <QWidget>

#include <optional>

#include <QCoro/QCoroTask>

#include "data/account.h"

class QLineEdit;

namespace ov {

class OvButton;
class OvIconButton;
class OvLabel;

// Signs in to an account on the server chosen in the server search, with the account number
// and either of its passwords. On success it returns to the first page of its navigator with
// the first main tab selected. The password stays in its field and goes only to the session
// controller.
class SignInScreen : public QWidget {
    Q_OBJECT
public:
    explicit SignInScreen(ServerInfo server, QWidget* parent = nullptr);

    const ServerInfo& server() const { return m_server; }
    QLineEdit* loginField() const { return m_login; }
    QLineEdit* passwordField() const { return m_password; }
    bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> signIn();
    void setPasswordHidden(bool hidden);
    void setError(const std::optional<QString>& error);
    void leave();  // closes this page

    const ServerInfo m_server;
    bool m_hidden = true;
    bool m_busy = false;

    QLineEdit* m_login = nullptr;
    QLineEdit* m_password = nullptr;
    OvIconButton* m_eye = nullptr;
    OvLabel* m_error = nullptr;
    OvButton* m_button = nullptr;
};

}  // namespace ov
