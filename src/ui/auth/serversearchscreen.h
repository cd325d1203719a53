#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

#include <QCoro/QCoroTask>

#include "data/account.h"
#include "data/vault.h"
#include "reactive/reactive.h"

class QLineEdit;
class QVBoxLayout;

namespace ov {

class OvButton;
class OvCard;
class OvIconButton;
class OvLabel;
class Spinner;

// Picks the broker's trading server by name: searches the service as the trader types and
// opens the sign-in screen for the chosen server. The first-screen form (nobody signed in) adds
// the brand line, the start-up notice, the accounts saved on this device (a tap signs in with
// the saved password) and the demo opening; the added-account form (over the terminal) has a
// back button instead. Reads its Scope from its window once it is first shown.
class ServerSearchScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 300;

    explicit ServerSearchScreen(bool firstScreen, QWidget* parent = nullptr);
    ~ServerSearchScreen() override;

    bool isFirstScreen() const { return m_firstScreen; }
    QLineEdit* searchField() const { return m_field; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void attach();
    void textChanged();
    void search(const QString& text);
    QCoro::Task<> runSearch(int generation, QString text);
    QCoro::Task<> openDemo();
    QCoro::Task<> signInSaved(SavedAccount account);
    void showNotice();
    void showSaved();
    void showResults();
    void choose(const ServerInfo& server);

    const bool m_firstScreen;
    Scope* m_scope = nullptr;
    Subscription m_session;
    Subscription m_accounts;

    // State
    QTimer m_debounce;
    std::optional<QList<ServerInfo>> m_results;
    std::optional<QString> m_error;
    bool m_opening = false;
    bool m_signingIn = false;  // with a saved account
    int m_generation = 0;

    // Views
    QLineEdit* m_field = nullptr;
    OvIconButton* m_clear = nullptr;
    QWidget* m_notice = nullptr;
    OvLabel* m_noticeText = nullptr;
    QWidget* m_saved = nullptr;
    OvCard* m_savedList = nullptr;
    OvLabel* m_errorText = nullptr;
    Spinner* m_spinner = nullptr;
    OvLabel* m_noMatch = nullptr;
    OvCard* m_list = nullptr;
    OvButton* m_demo = nullptr;
};

// Pushes the added-account form on context's navigator (for a context in a sheet, the window's
// navigator); completes when that page is closed, at once when there is no navigator.
QCoro::Task<> openServerSearch(QWidget* context);

}  // namespace ov
