/*
 * Takes two secure stores through their asynchronous calls, with awaitTask finishing each one
 * before the next step begins. The keyring test follows a single key from absent to written,
 * overwritten and removed, so its steps depend on their order. The in-memory test switches a
 * failure on and off again.
 */
#include <QCoreApplication>
#include <QTest>
#include <QUuid>

#include <QCoro/QCoroTask>

#include "awaittask.h"
#include "platform/securestore.h"

using namespace ov;
using ov::test::awaitTask;

// Runs against the real keyring of the session bus its run starts (tests/support/privatehome.sh).
class TestKeychain : public QObject {
    Q_OBJECT
private slots:
    void writesReadsAndDeletes() {
        // The random suffix keeps entries left by another run from making the first read below
        // find a value.
        KeychainStore store(QStringLiteral("OrvaneTrader-test-") + QUuid::createUuid().toString());
        const QString key = QStringLiteral("orvane.accounts.v1");
        // Quotes and non-ASCII characters must come back unchanged.
        const QString value = QStringLiteral("[{\"login\":\"5001\",\"password\":\"pässwörd ✓\"}]");

        QCOMPARE(awaitTask(store.read(key)), std::optional<QString>());
        awaitTask(store.write(key, value));
        QCOMPARE(awaitTask(store.read(key)), std::optional<QString>(value));
        awaitTask(store.write(key, QStringLiteral("second")));
        QCOMPARE(awaitTask(store.read(key)), std::optional<QString>(QStringLiteral("second")));
        awaitTask(store.remove(key));
        QCOMPARE(awaitTask(store.read(key)), std::optional<QString>());
        // Deleting what is not there is not a failure.
        awaitTask(store.remove(key));
    }

    void memoryStoreFailsLikeAnUnreachableKeychain() {
        MemorySecureStore store;
        // While this is set a read throws; after the reset the same store works again.
        store.failWith = QStringLiteral("unreachable");
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, awaitTask(store.read(QStringLiteral("k"))));
        store.failWith.reset();
        awaitTask(store.write(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(awaitTask(store.read(QStringLiteral("k"))),
                 std::optional<QString>(QStringLiteral("v")));
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
