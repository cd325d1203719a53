/*
 * Reads, writes and removes secret texts in the system keychain, or in a hash that can be told to
 * fail. A keychain call builds a job for the service, sets its key and suspends in finish() until
 * the job is done, then turns the job's error into a result or a SecureStoreError. A missing entry
 * is a normal answer when reading or removing, so callers can tell "nothing stored" from a store
 * that failed.
 */
#include "platform/securestore.h"

#include <qt6keychain/keychain.h>
#include <QCoro/QCoroSignal>

#include <memory>

namespace ov {

namespace {

template <typename JobT>
QCoro::Task<void> finish(JobT* job) {
    // Jobs delete themselves after finishing by default; here the caller's unique_ptr owns the job
    // and still reads its error and text afterwards.
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

QString failureText(const QKeychain::Job& job) {
    return job.errorString().isEmpty()
               ? QStringLiteral("The keychain failed (%1).").arg(job.error())
               : job.errorString();
}

}  // namespace

KeychainStore::KeychainStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainStore::read(QString key) {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    co_await finish(job.get());
    // Tested before the general error check, which would otherwise throw for a key that was never
    // written.
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) throw SecureStoreError(failureText(*job));
    co_return job->textData();
}

QCoro::Task<void> KeychainStore::write(QString key, QString value) {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    co_await finish(job.get());
    if (job->error() != QKeychain::NoError) throw SecureStoreError(failureText(*job));
}

QCoro::Task<void> KeychainStore::remove(QString key) {
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    co_await finish(job.get());
    // Removing an absent key counts as success, because the wanted state already holds.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecureStoreError(failureText(*job));
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
    ++calls;
    // Thrown inside a coroutine, the error is kept in the task and reaches the caller at co_await,
    // as it does with the keychain.
    if (failWith) throw SecureStoreError(*failWith);
    const auto it = values.constFind(key);
    if (it == values.cend()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value) {
    ++calls;
    if (failWith) throw SecureStoreError(*failWith);
    values.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key) {
    ++calls;
    if (failWith) throw SecureStoreError(*failWith);
    values.remove(key);
    co_return;
}

}  // namespace ov
