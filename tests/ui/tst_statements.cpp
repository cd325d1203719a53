// The statement page's rules: the periods' days, the file's name and subject, the figures read
// from a reply (whole or not), the private folder and files, and the share dialog's actions.

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "data/repo.h"
#include "platform/privatefiles.h"
#include "ui/account/statementscreen.h"
#include "ui/common/sharedialog.h"

using namespace ov;

Q_DECLARE_METATYPE(StatementRange)

namespace {

// Reads the mode with lstat, so a symbolic link would be reported as itself and not as the folder
// or file it points to. Only the nine permission bits are kept. A path that cannot be read gives
// -1, which no masked mode can equal, so a missing file fails the comparison.
int modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

// Flattens the lines to "label=value;label=value", so one QCOMPARE covers the labels, the values,
// their order and their number. An empty list becomes an empty string, which is what the rows
// without results expect.
QString values(const QList<StatementLine>& lines) {
    QStringList out;
    for (const StatementLine& l : lines) out << l.label + u'=' + l.value;
    return out.join(u';');
}

}  // namespace

// Catches what the dialog asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Called by its name through QDesktopServices::setUrlHandler, so it has to stay an invokable
    // slot that takes a QUrl. Renaming it means changing the string in shareDialog() as well.
    void open(const QUrl& url) { opened.append(url); }
};

class TestStatements : public QObject {
    Q_OBJECT

private slots:
    // Each row gives its own "today", so the results don't depend on the day the tests run. Both
    // ends of a period are inclusive.
    void periods_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        const QDate jan10(2025, 1, 10);
        // The period ends the day before the 1st of today's month and starts on the 1st of the
        // month that day falls in: 10 January 2025 gives 31 December and 1 December 2024.
        QTest::newRow("last month over the new year")
            << jan10 << "Last month" << QDate(2024, 12, 1) << QDate(2024, 12, 31);
        // The running month counts as one of the three, so the start goes back two months: from
        // January 2025 to 1 November 2024. The end is today, not the end of a month.
        QTest::newRow("3 months over the new year")
            << jan10 << "3 months" << QDate(2024, 11, 1) << jan10;
        QTest::newRow("this month") << jan10 << "This month" << QDate(2025, 1, 1) << jan10;
        QTest::newRow("this year") << jan10 << "This year" << QDate(2025, 1, 1) << jan10;
        QTest::newRow("an unknown name is this month")
            << QDate(2025, 6, 18) << "Custom" << QDate(2025, 6, 1) << QDate(2025, 6, 18);
        QTest::newRow("the first of a month is one day")
            << QDate(2025, 3, 1) << "This month" << QDate(2025, 3, 1) << QDate(2025, 3, 1);
        // Calendar days: the day before the 1st, whatever the clocks did that month.
        QTest::newRow("last month after a clock change")
            << QDate(2025, 4, 2) << "Last month" << QDate(2025, 3, 1) << QDate(2025, 3, 31);
        // Today is the 31st, a day February doesn't have. The end still has to be the real last
        // day, the 29th in 2024.
        QTest::newRow("last month in a leap year")
            << QDate(2024, 3, 31) << "Last month" << QDate(2024, 2, 1) << QDate(2024, 2, 29);
        QTest::newRow("3 months in february")
            << QDate(2025, 2, 14) << "3 months" << QDate(2024, 12, 1) << QDate(2025, 2, 14);
    }
    void periods() {
        QFETCH(QDate, today);
        QFETCH(QString, name);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        const StatementRange range = statementRange(name, today);
        QCOMPARE(range.from, from);
        QCOMPARE(range.to, to);
    }

    // Month and day are padded to two digits, 5 January giving "01-05", so the keys have the same
    // form as the dates in the file names below.
    void dateKeys() { QCOMPARE(dateKey(QDate(2025, 1, 5)), QStringLiteral("2025-01-05")); }

    void fileNameAndSubject_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("pdf") << "pdf"
                             << "orvanetrader-statement-2024-12-01-to-2024-12-31.pdf";
        QTest::newRow("csv") << "csv"
                             << "orvanetrader-statement-2024-12-01-to-2024-12-31.csv";
    }
    void fileNameAndSubject() {
        QFETCH(QString, format);
        QFETCH(QString, name);
        // The format is used unchanged as the file's extension, and the two date keys go into the
        // name as they are. The subject holds the same dates but no format.
        QCOMPARE(
            statementFileName(QStringLiteral("2024-12-01"), QStringLiteral("2024-12-31"), format),
            name);
        QCOMPARE(statementSubject(QStringLiteral("2024-12-01"), QStringLiteral("2024-12-31")),
                 QStringLiteral("OrvaneTrader statement 2024-12-01 to 2024-12-31"));
    }

    // Amounts in a reply are whole minor units of the account's currency, and the currency sets
    // the decimals: 98750 reads 987.50 in USD, 1500 reads 1,500 in JPY, and zero reads 0.000 in
    // KWD. Negative amounts are expected with the minus sign U+2212, not a hyphen, and a ratio
    // that is missing shows as the dash U+2014.
    void summary_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("balances");
        QTest::addColumn<QString>("results");
        const QString zeroBalances =
            QStringLiteral("Opening balance=0.00;Closing balance=0.00;Change=0.00");
        // The win rate arrives as a percentage already, so 33.333 becomes 33.3% without scaling,
        // and the lots are no money amount and stay 0.3. A gain in the best trade carries a plus
        // sign, while the gross profit does not.
        QTest::newRow("a loss")
            << R"({"account":{"currency":"USD","login":"1000001","broker":"Orvane"},
                   "balance":{"opening":100000,"closing":98750,"change":-1250},
                   "stats":{"trades":3,"net":-1250,"win_rate":33.333,"profit_factor":0.5,
                   "gross_win":1250,"gross_loss":-2500,"best":1250,"worst":-1500,
                   "commission":-30,"swap":-5,"lots":0.3}})"
            << "3 trades closed, down 12.50"
            << "Account 1000001 · Orvane"
            << QStringLiteral("Opening balance=1,000.00;Closing balance=987.50;Change=\u221212.50")
            << QStringLiteral(
                   "Win rate=33.3%;Profit factor=0.50;Gross profit=12.50;"
                   "Gross loss=\u221225.00;Best trade=+12.50;Worst trade=\u221215.00;"
                   "Commission=\u22120.30;Swap=\u22120.05;Lots traded=0.3");
        // A commission of 1749 reads −17.49 here and one of -30 reads −0.30 in the row above, so
        // either sign in the reply shows as a cost. The missing balance object gives zeros, and
        // the missing ratios give dashes.
        QTest::newRow("commission charged as a positive amount is a cost")
            << R"({"account":{"currency":"USD","login":"1000001","broker":"Orvane"},
                   "stats":{"trades":1,"net":-1749,"commission":1749,"swap":0}})"
            << "1 trade closed, down 17.49"
            << "Account 1000001 · Orvane" << zeroBalances
            << QStringLiteral(
                   "Win rate=\u2014;Profit factor=\u2014;Gross profit=0.00;"
                   "Gross loss=0.00;Best trade=0.00;Worst trade=0.00;"
                   "Commission=\u221217.49;Swap=0.00;Lots traded=0");
        // The number of trades decides whether results are shown, not the net, so a net of 0 still
        // lists them and its headline says "up". The login is a JSON number here and is accepted
        // like text.
        QTest::newRow("one trade at zero shows the results")
            << R"({"account":{"currency":"USD","login":7,"broker":"B"},
                   "stats":{"trades":1,"net":0}})"
            << "1 trade closed, up 0.00"
            << "Account 7 · B" << zeroBalances
            << QStringLiteral(
                   "Win rate=\u2014;Profit factor=\u2014;Gross profit=0.00;"
                   "Gross loss=0.00;Best trade=0.00;Worst trade=0.00;"
                   "Commission=0.00;Swap=0.00;Lots traded=0");
        // With no trades the list of results is empty rather than full of zeros. The account line
        // keeps its fixed words when login and broker are missing, hence the two spaces before the
        // dot and the one after it.
        QTest::newRow("no stats") << R"({"account":{"currency":"EUR"}})"
                                  << "No trades closed in this period"
                                  << QStringLiteral("Account  · ") << zeroBalances << "";
        // Half a minor unit is rounded away from zero: 12345.5 becomes 12346, shown as 123.46, and
        // -0.5 becomes -1, shown as −0.01. The text in "closing" counts as 0.
        QTest::newRow("no account: amounts in USD, an empty account line")
            << R"({"balance":{"opening":12345.5,"closing":"lots","change":-0.5}})"
            << "No trades closed in this period" << QStringLiteral("Account  · ")
            << QStringLiteral("Opening balance=123.46;Closing balance=0.00;Change=\u22120.01")
            << "";
        QTest::newRow("objects of the wrong kind count as empty")
            << R"({"account":"x","balance":[1,2],"stats":7})"
            << "No trades closed in this period" << QStringLiteral("Account  · ") << zeroBalances
            << "";
        // 2.9 trades count as 2. Lots sent as the text "2" are still shown, unlike the trades and
        // the net in the next row, where text is not taken as a number.
        QTest::newRow("trades are cut, not rounded")
            << R"({"account":{"currency":"JPY"},"stats":{"trades":2.9,"net":1500,"lots":"2"}})"
            << "2 trades closed, up 1,500" << QStringLiteral("Account  · ")
            << QStringLiteral("Opening balance=0;Closing balance=0;Change=0")
            << QStringLiteral(
                   "Win rate=\u2014;Profit factor=\u2014;Gross profit=0;"
                   "Gross loss=0;Best trade=0;Worst trade=0;"
                   "Commission=0;Swap=0;Lots traded=2");
        // The trades sent as "3" count as none, so the results stay hidden and the net of "-5" is
        // not shown either.
        QTest::newRow("text where numbers belong")
            << R"({"account":{"currency":"KWD"},"stats":{"trades":"3","net":"-5"}})"
            << "No trades closed in this period" << QStringLiteral("Account  · ")
            << QStringLiteral("Opening balance=0.000;Closing balance=0.000;Change=0.000") << "";
        // The first value is 2^64 - 1, valid JSON but too large for a signed 64-bit integer, and
        // the second is a floating number far beyond that range. Both must read as zero instead of
        // wrapping round to some other amount.
        QTest::newRow("numbers beyond 64 bits are absent")
            << R"({"balance":{"opening":18446744073709551615,"closing":1e300}})"
            << "No trades closed in this period" << QStringLiteral("Account  · ") << zeroBalances
            << "";
    }
    void summary() {
        QFETCH(QString, reply);
        QFETCH(QString, headline);
        QFETCH(QString, account);
        QFETCH(QString, balances);
        QFETCH(QString, results);
        const StatementSummary s = statementSummary(Json::parse(reply.toStdString()));
        QCOMPARE(s.headline, headline);
        QCOMPARE(s.account, account);
        QCOMPARE(values(s.balances), balances);
        QCOMPARE(values(s.results), results);
    }

    // The lines are picked by position, so this test depends on their order: balances are opening,
    // closing, change, and results begin with win rate, profit factor, gross profit, gross loss,
    // best trade.
    void summaryTones() {
        const StatementSummary s = statementSummary(Json::parse(
            R"({"balance":{"change":0},"stats":{"trades":2,"gross_win":5,"gross_loss":-5}})"));
        using Tone = StatementLine::Tone;
        QCOMPARE(s.balances[2].tone, Tone::up);  // a change of 0 is up
        QVERIFY(s.balances[1].strong);
        QCOMPARE(s.results[2].tone, Tone::up);
        QCOMPARE(s.results[3].tone, Tone::down);
        // The reply has no "best", so the best trade is 0.00 and takes the neutral tone, unlike a
        // change of 0.
        QCOMPARE(s.results[4].tone, Tone::text);
        const StatementSummary down = statementSummary(Json::parse(R"({"balance":{"change":-1}})"));
        QCOMPARE(down.balances[2].tone, Tone::down);
    }

    void privateFolderAndFiles() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = privateFolder(QStringLiteral("mine"), dir.path());
        QCOMPARE(modeOf(folder), 0700);
        const QString path = folder + QStringLiteral("/a.pdf");
        writePrivateFile(path, QByteArray("%PDF-1 first"));
        QCOMPARE(modeOf(path), 0600);
        // Written again: replaced, still private.
        writePrivateFile(path, QByteArray("%PDF-1 second"));
        QFile read(path);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), QByteArray("%PDF-1 second"));
        QCOMPARE(modeOf(path), 0600);

        // A folder already there, open to others, is closed again.
        QVERIFY(::mkdir(QFile::encodeName(dir.path() + "/open").constData(), 0755) == 0);
        ::chmod(QFile::encodeName(dir.path() + "/open").constData(), 0755);
        // The umask can take bits away from mkdir's mode, so the chmod makes sure the folder
        // really starts at 0755. An existing folder is accepted, but its mode is tightened before
        // the path is returned.
        QCOMPARE(modeOf(privateFolder(QStringLiteral("open"), dir.path())), 0700);
    }

    // The name must be a real folder. A link is refused even though it leads to a usable folder,
    // since files written through it would end up somewhere else, and a plain file of that name is
    // refused too. Both cases throw, so the caller gets no path to write to.
    void aLinkIsNotAPrivateFolder() {
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), dir.path() + QStringLiteral("/linked")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 privateFolder(QStringLiteral("linked"), dir.path()));
        QFile plain(dir.path() + QStringLiteral("/plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 privateFolder(QStringLiteral("plain"), dir.path()));
    }

    // Missing parent folders are not created. The write throws, so a caller can't go on to share a
    // file that was never written.
    void aFileInAMissingFolderFails() {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 writePrivateFile(dir.path() + "/none/a.csv", "x"));
    }

    void shareDialog() {
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/orvanetrader-statement-a-to-b.csv");
        writePrivateFile(file, QByteArray("Account,1\n"));
        UrlCatcher catcher;
        // Takes over file URLs for the whole process, so openFile() and showFile() reach the
        // catcher and no real program starts. The catcher lives on the stack, which is why the
        // handler is removed again before the test ends.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        auto* dialog = new ShareDialog({file}, QStringLiteral("OrvaneTrader statement a to b"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("OrvaneTrader statement a to b"));

        const QString copy = dir.path() + QStringLiteral("/copy.csv");
        QVERIFY(dialog->saveCopyTo(copy));
        QFile read(copy);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), QByteArray("Account,1\n"));
        QVERIFY(dialog->note().startsWith(QStringLiteral("Saved to ")));
        // The target's folder doesn't exist. The call returns false, and the note from the copy
        // that worked is replaced, so the dialog doesn't go on saying "Saved to".
        QVERIFY(!dialog->saveCopyTo(dir.path() + QStringLiteral("/none/copy.csv")));
        QCOMPARE(dialog->note(), QStringLiteral("The copy could not be saved."));

        dialog->openFile();
        dialog->showFile();
        // openFile() asks for the file itself and showFile() for the folder that holds it, in the
        // order they were called.
        QCOMPARE(catcher.opened.size(), 2);
        QCOMPARE(catcher.opened[0], QUrl::fromLocalFile(file));
        QCOMPARE(catcher.opened[1], QUrl::fromLocalFile(dir.path()));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        delete dialog;
    }
};

QTEST_MAIN(TestStatements)
#include "tst_statements.moc"
