/*
 * Keeps the saved accounts as one JSON array under a single key of the secure store, and the
 * active account's key under another. Every change to the list reads it whole, edits it in memory
 * and writes it all back. The vault's methods are coroutines, so a result is there only once they
 * have been awaited.
 */
#include "data/vault.h"

#include <nlohmann/json.hpp>

#include "core/wire.h"
#include "platform/securestore.h"

namespace ov {

namespace {

// A missing text becomes an empty one, so loading an account never fails on a single field.
QString storedText(const Json& stored, std::string_view key) {
    if (!stored.is_object()) return {};
    return strOrNull({&stored}, {key}).value_or(QString());
}

}  // namespace

SavedAccount SavedAccount::copyWith(const QString& newPassword) const {
    SavedAccount a = *this;
    a.password = newPassword;
    return a;
}

SavedAccount SavedAccount::fromJson(const Json& stored) {
    SavedAccount a;
    a.serverCode = storedText(stored, "serverCode");
    a.serverName = storedText(stored, "serverName");
    a.login = storedText(stored, "login");
    a.password = storedText(stored, "password");
    a.broker = storedText(stored, "broker");
    if (stored.is_object()) {
        const auto it = stored.find("isDemo");
        a.isDemo = it != stored.end() && it->is_boolean() && it->get<bool>();
    }
    return a;
}

// The names must match those `fromJson` reads, or the field comes back empty.
Json SavedAccount::toJson() const {
    Json j = Json::object();
    j["serverCode"] = serverCode.toStdString();
    j["serverName"] = serverName.toStdString();
    j["login"] = login.toStdString();
    j["password"] = password.toStdString();
    j["isDemo"] = isDemo;
    j["broker"] = broker.toStdString();
    return j;
}

// Nothing stored yet is an empty list, but text that is no JSON array throws, so callers can tell
// the two apart. Elements that are not objects are skipped, and vanish for good at the next save.
QCoro::Task<QList<SavedAccount>> Vault::all() {
    const std::optional<QString> text = co_await m_store->read(kAccountsKey);
    if (!text) co_return QList<SavedAccount>{};
    const Json list = Json::parse(text->toStdString(), nullptr, false);
    if (!list.is_array())
        throw VaultReadError(
            QStringLiteral("The saved accounts on this device could not be read."));
    QList<SavedAccount> accounts;
    for (const Json& element : list) {
        if (element.is_object()) accounts.append(SavedAccount::fromJson(element));
    }
    co_return accounts;
}

QCoro::Task<std::optional<QString>> Vault::activeKey() {
    co_return co_await m_store->read(kActiveKey);
}

// The account is taken by value because the coroutine may suspend before using it.
QCoro::Task<void> Vault::upsert(SavedAccount account) {
    QList<SavedAccount> accounts;
    try {
        accounts = co_await all();
    } catch (const VaultReadError&) {
        // An unreadable list is replaced by a new one, as the store cannot give it back anyway.
    }
    // The key is copied out before the account is moved into the list. Removing the old entry
    // first prevents duplicates and puts the newest in front: saving the second of two accounts
    // again makes it the first.
    const QString key = account.key();
    accounts.removeIf([&](const SavedAccount& a) { return a.key() == key; });
    accounts.prepend(std::move(account));
    co_await save(accounts);
}

QCoro::Task<void> Vault::setActive(std::optional<QString> key) {
    if (key)
        co_await m_store->write(kActiveKey, *key);
    else
        co_await m_store->remove(kActiveKey);
}

QCoro::Task<void> Vault::remove(QString key) {
    QList<SavedAccount> accounts;
    try {
        accounts = co_await all();
    } catch (const VaultReadError&) {
    }
    accounts.removeIf([&](const SavedAccount& a) { return a.key() == key; });
    co_await save(accounts);
    // Runs after the list is saved, and even if no account matched. With no active key stored the
    // comparison is false.
    if (co_await activeKey() == key) co_await m_store->remove(kActiveKey);
}

// An empty list is stored as "[]", which `all` reads back as no accounts.
QCoro::Task<void> Vault::save(QList<SavedAccount> accounts) {
    Json list = Json::array();
    for (const SavedAccount& a : accounts) list.push_back(a.toJson());
    co_await m_store->write(kAccountsKey, QString::fromStdString(list.dump()));
}

}  // namespace ov
