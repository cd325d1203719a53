#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "core/json.h"

namespace ov {

class SecureStore;

// One sign-in remembered on this device, password included (kept only in the secure store).
struct SavedAccount {
    QString serverCode;
    QString serverName;
    QString login;
    QString password;
    QString broker;
    bool isDemo = false;

    QString key() const { return serverCode + QLatin1Char(':') + login; }
    SavedAccount copyWith(const QString& newPassword) const;
    static SavedAccount fromJson(const Json& stored);
    Json toJson() const;
    bool operator==(const SavedAccount&) const = default;
};

// The saved accounts and the active key in the secure store.
class Vault {
public:
    static inline const QString kAccountsKey = QStringLiteral("orvane.accounts.v1");
    static inline const QString kActiveKey = QStringLiteral("orvane.active.v1");

    explicit Vault(std::shared_ptr<SecureStore> store) : m_store(std::move(store)) {}

    // A stored list that cannot be read at all is reported, never taken as "no accounts": a
    // first-start demo would otherwise overwrite it. Readable entries are kept.
    QCoro::Task<QList<SavedAccount>> all();
    QCoro::Task<std::optional<QString>> activeKey();
    QCoro::Task<void> upsert(SavedAccount account);
    QCoro::Task<void> setActive(std::optional<QString> key);
    QCoro::Task<void> remove(QString key);

private:
    QCoro::Task<void> save(QList<SavedAccount> accounts);

    std::shared_ptr<SecureStore> m_store;
};

// The stored accounts list could not be read: the session build fails instead of starting over.
class VaultReadError : public std::runtime_error {
public:
    explicit VaultReadError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

}  // namespace ov
