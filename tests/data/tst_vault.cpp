/*
 * Checks that Vault keeps saved accounts and the active account's key correctly in a secure store,
 * here one held in memory. Vault's calls are run through awaitTask(), which hands back the result
 * or throws the failure. The tests also reach into the store directly, to compare the raw text, to
 * plant text that upsert() would not write, or to make the store fail. init() runs before every
 * test function and table row, so nothing carries over.
 */
#include <QTest>

#include <memory>

#include "awaittask.h"
#include "data/vault.h"
#include "platform/securestore.h"

using namespace ov;
using ov::test::awaitTask;

namespace {

// The login follows the server in the key, so account("A", "1") is found as "A:1". The last two
// members are an empty broker and isDemo false.
SavedAccount account(const QString& server, const QString& login, const QString& password = {}) {
    return SavedAccount{server, server + QStringLiteral(" name"), login, password, {}, false};
}

}  // namespace

class TestVault : public QObject {
    Q_OBJECT
private:
    // Shared with the vault, so a test can look at and change the same values the vault works on.
    std::shared_ptr<MemorySecureStore> m_store;
    std::unique_ptr<Vault> m_vault;

private slots:
    void init() {
        m_store = std::make_shared<MemorySecureStore>();
        m_vault = std::make_unique<Vault>(m_store);
    }

    void emptyStore() {
        QVERIFY(awaitTask(m_vault->all()).isEmpty());
        QCOMPARE(awaitTask(m_vault->activeKey()), std::optional<QString>());
    }

    void storedFormKeepsItsKeysAndOrder() {
        // The struct has broker before isDemo, but the stored JSON has them the other way round.
        // The whole text is compared, so renaming or moving a key fails.
        SavedAccount a{QStringLiteral("DEMO-1"),
                       QStringLiteral("Demo"),
                       QStringLiteral("5001"),
                       QStringLiteral("pw"),
                       QString(),
                       true};
        QCOMPARE(a.key(), QStringLiteral("DEMO-1:5001"));
        awaitTask(m_vault->upsert(a));
        QCOMPARE(m_store->values.value(Vault::kAccountsKey),
                 QStringLiteral(R"([{"serverCode":"DEMO-1","serverName":"Demo","login":"5001",)"
                                R"("password":"pw","isDemo":true,"broker":""}])"));
        QCOMPARE(awaitTask(m_vault->all()), QList<SavedAccount>{a});
    }

    void upsertMovesToFrontAndReplaces() {
        awaitTask(m_vault->upsert(account("A", "1", "old")));
        awaitTask(m_vault->upsert(account("B", "2")));
        // The key stays "A:1" while the password changes. The list goes from [B, A] to [changed A,
        // B]: the old entry is replaced, not doubled.
        SavedAccount changed = account("A", "1").copyWith(QStringLiteral("new"));
        changed.isDemo = true;
        changed.broker = QStringLiteral("Broker");
        awaitTask(m_vault->upsert(changed));
        const auto all = awaitTask(m_vault->all());
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0], changed);
        QCOMPARE(all[1].key(), QStringLiteral("B:2"));
    }

    void removeClearsTheActiveKeyOnlyForTheActiveAccount() {
        awaitTask(m_vault->upsert(account("A", "1")));
        awaitTask(m_vault->upsert(account("B", "2")));
        awaitTask(m_vault->setActive(QStringLiteral("A:1")));
        awaitTask(m_vault->remove(QStringLiteral("B:2")));
        QCOMPARE(awaitTask(m_vault->activeKey()), std::optional<QString>(QStringLiteral("A:1")));
        awaitTask(m_vault->remove(QStringLiteral("A:1")));
        QCOMPARE(awaitTask(m_vault->activeKey()), std::optional<QString>());
        QVERIFY(awaitTask(m_vault->all()).isEmpty());
        awaitTask(m_vault->setActive(QStringLiteral("X:1")));
        // Clearing removes the entry from the store instead of leaving an empty text behind.
        awaitTask(m_vault->setActive(std::nullopt));
        QVERIFY(!m_store->values.contains(Vault::kActiveKey));
    }

    void readingStoredValues_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("isDemo");
        QTest::addColumn<QString>("login");
        QTest::newRow("login as number")
            << R"([{"serverCode":"S","login":5001,"isDemo":true}])" << 1 << true << "5001";
        // Only JSON true marks a demo account; the text "true" does not.
        QTest::newRow("isDemo as text")
            << R"([{"serverCode":"S","login":"1","isDemo":"true"}])" << 1 << false << "1";
        // An object without members is still an account, with an empty login, whereas the 7 in the
        // next row is skipped.
        QTest::newRow("missing keys") << R"([{}])" << 1 << false << "";
        // One bad element does not wipe the others.
        QTest::newRow("bad element skipped")
            << R"([7,{"serverCode":"S","login":"2"}])" << 1 << false << "2";
    }
    void readingStoredValues() {
        QFETCH(QString, stored);
        QFETCH(int, count);
        QFETCH(bool, isDemo);
        QFETCH(QString, login);
        m_store->values.insert(Vault::kAccountsKey, stored);
        const auto all = awaitTask(m_vault->all());
        // A wrong count leaves the test here, before all[0] is read.
        QCOMPARE(all.size(), count);
        QCOMPARE(all[0].isDemo, isDemo);
        QCOMPARE(all[0].login, login);
    }

    void unreadableListIsAFailureNotAnEmptyList_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not json") << "{oops";
        QTest::newRow("object") << R"({"serverCode":"S"})";
    }
    // An empty list would look the same as having no saved accounts, so text that is not a JSON
    // list must throw.
    void unreadableListIsAFailureNotAnEmptyList() {
        QFETCH(QString, stored);
        m_store->values.insert(Vault::kAccountsKey, stored);
        QVERIFY_THROWS_EXCEPTION(VaultReadError, awaitTask(m_vault->all()));
    }

    // The store's own error type must come through unchanged, not as VaultReadError, for reading
    // and for writing.
    void storeFailureReachesTheCaller() {
        m_store->failWith = QStringLiteral("locked");
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, awaitTask(m_vault->all()));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, awaitTask(m_vault->upsert(account("A", "1"))));
    }
};

QTEST_GUILESS_MAIN(TestVault)
#include "tst_vault.moc"
