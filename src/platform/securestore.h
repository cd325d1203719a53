#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <stdexcept>

#include <QCoro/QCoroTask>

namespace ov {

// The store itself failed (unreachable keychain, locked, refused): never the same as "no value".
class SecureStoreError : public std::runtime_error {
public:
    explicit SecureStoreError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The secure key-value store: whole texts read and written in one piece.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The system keychain through QtKeychain. Never falls back to a plain file.
class KeychainStore : public SecureStore {
public:
    explicit KeychainStore(QString service = QStringLiteral("OrvaneTrader"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
};

// In memory, for tests; `failWith` makes every call fail as an unreachable keychain would.
class MemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    QHash<QString, QString> values;
    std::optional<QString> failWith;
    int calls = 0;
};

}  // namespace ov
