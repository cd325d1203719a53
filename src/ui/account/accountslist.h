#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

#include "data/account.h"
#include "data/vault.h"
#include "reactive/reactive.h"

namespace ov {

class OvCard;
class OvLabel;

// The saved accounts in one card, the one in use ticked (with its equity), each other one a
// tap away from a switch and with a "Forget account" button; last the row that adds another
// account. Follows the saved accounts, the session key and the account figures.
class AccountsList : public QWidget {
    Q_OBJECT
public:
    // onDone runs after a switch that happened; onAdd is the add row's action, by default the
    // server search over the list's own context.
    AccountsList(Scope& scope, std::function<void()> onDone, std::function<void()> onAdd = {},
                 QWidget* parent = nullptr);

    void setOnAdd(std::function<void()> onAdd) { m_onAdd = std::move(onAdd); }

private:
    void refresh();
    void rebuild(const QList<SavedAccount>& accounts, const std::optional<QString>& key);
    QCoro::Task<> switchTo(SavedAccount account);
    QCoro::Task<> forget(SavedAccount account);

    Scope& m_scope;
    std::function<void()> m_onDone;
    std::function<void()> m_onAdd;
    Subscription m_saved;
    Subscription m_key;
    Subscription m_me;

    OvCard* m_card = nullptr;
    // What the rows show now, so that a new equity alone only changes its text.
    std::optional<QList<SavedAccount>> m_shownAccounts;
    std::optional<QString> m_shownKey;
    bool m_shownEquity = false;
    QPointer<OvLabel> m_equity;
};

// The "Accounts" sheet over context's window: the list, whose switch closes the sheet and whose
// add row closes it and then opens the server search from context. Returns at once.
void showAccountSwitcher(QWidget* context);

// "Accounts & broker" over context's window, 82 % of its height: the saved accounts, whose
// switch closes the sheet, and the broker card for these figures. Returns at once.
void showAccountsAndBroker(QWidget* context, const Me& me);

}  // namespace ov
