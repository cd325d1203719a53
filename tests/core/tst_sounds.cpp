/*
 * Checks how Sounds loads its files, plays them, reports failures and chooses the audio session
 * category, with fakes in place of real audio. Sounds keeps static state, so init() resets it
 * before each test and installs fakes that write to m_log and a clock that returns m_now. The
 * tests then wait for each Sounds call to finish and compare the log. The last test goes past
 * Sounds and loads the real files through EffectSoundOutput.
 */
#include <QTest>

#include <set>

#include "awaittask.h"
#include "core/sounds.h"

using namespace ov;
using ov::test::awaitTask;

namespace {

// What the fake sound platform was asked to do.
struct Log {
    int loads = 0;
    QStringList played;
    std::set<QString> failing;  // sound file names whose load fails
    std::vector<AudioSession::Category> sessions;
};

// Holds a reference to the fixture's Log, which must outlive it. play() logs the file name that
// the latest load() stored.
class FakeOutput : public SoundOutput {
public:
    explicit FakeOutput(Log& log) : m_log(log) {}
    QCoro::Task<void> load(QUrl source, std::chrono::milliseconds) override {
        // Counted before the failure check, so failed attempts are included in the totals the
        // tests compare.
        ++m_log.loads;
        m_name = source.fileName();
        // Thrown inside a coroutine, so the error reaches whoever awaits the task and not the
        // plain call.
        if (m_log.failing.count(m_name)) throw SoundError(QStringLiteral("bad file"));
        co_return;
    }
    QCoro::Task<void> seekToStart(std::chrono::milliseconds) override { co_return; }
    void play() override { m_log.played << m_name; }

private:
    Log& m_log;
    QString m_name;
};

class FakeSession : public AudioSession {
public:
    explicit FakeSession(Log& log) : m_log(log) {}
    QCoro::Task<void> configure(Category c) override {
        m_log.sessions.push_back(c);
        co_return;
    }

private:
    Log& m_log;
};

}  // namespace

class TestSounds : public QObject {
    Q_OBJECT
private:
    Log m_log;
    // Not reset between tests. Just the time passed since the last user action matters, so the
    // starting value has no effect on the results.
    qint64 m_now = 50'000;  // monotonic ms

private slots:
    void init() {
        // Assigned in place: the fakes refer to this object, so it has to keep its address.
        m_log = Log{};
        Sounds::reset();
        Sounds::setPlatform([this] { return std::make_unique<FakeOutput>(m_log); },
                            std::make_shared<FakeSession>(m_log));
        Sounds::setClock([this] { return m_now; });
        Sounds::enabled = true;
        Sounds::playInSilentMode = false;
    }

    void disabledPlaysOnlyWhenForced() {
        Sounds::enabled = false;
        // A marker value: a play that is skipped must leave the last error untouched, while the
        // forced play below clears it by succeeding.
        Sounds::lastError = QStringLiteral("kept");
        awaitTask(Sounds::play(TradeSound::fill));
        QCOMPARE(m_log.loads, 0);
        QCOMPARE(Sounds::lastError, std::optional<QString>(QStringLiteral("kept")));
        awaitTask(Sounds::play(TradeSound::fill, true));
        QCOMPARE(m_log.played, QStringList{"fill.wav"});
        QCOMPARE(Sounds::lastError, std::optional<QString>());
    }

    void eachAssetLoadsOnce() {
        awaitTask(Sounds::play(TradeSound::fill));
        awaitTask(Sounds::play(TradeSound::fill));
        awaitTask(Sounds::play(TradeSound::error));
        // The first play loads all three files at once; the two later plays add none.
        QCOMPARE(m_log.loads, 3);
        QCOMPARE(m_log.played, (QStringList{"fill.wav", "fill.wav", "error.wav"}));
    }

    void oneFailedAssetStaysSilentAndIsReported() {
        m_log.failing = {QStringLiteral("close.wav")};
        awaitTask(Sounds::play(TradeSound::close));
        QCOMPARE(Sounds::lastError,
                 std::optional<QString>(QStringLiteral("Loading close.wav: bad file")));
        awaitTask(Sounds::play(TradeSound::fill));
        QCOMPARE(Sounds::lastError, std::optional<QString>());
        // No load is tried this time, so the message differs from the first one, which carried the
        // cause.
        awaitTask(Sounds::play(TradeSound::close));
        QCOMPARE(Sounds::lastError,
                 std::optional<QString>(QStringLiteral("close.wav did not load.")));
        QCOMPARE(m_log.played, QStringList{"fill.wav"});
        // One file failing out of three does not lead to another attempt, unlike the case where
        // all of them fail.
        QCOMPARE(m_log.loads, 3);
    }

    void nothingLoadedTriesAgain() {
        m_log.failing = {"fill.wav", "close.wav", "error.wav"};
        awaitTask(Sounds::play(TradeSound::fill));
        QCOMPARE(m_log.loads, 3);
        m_log.failing.clear();
        awaitTask(Sounds::play(TradeSound::fill));
        // With nothing loaded the next play starts over with all three files: 3 + 3 = 6.
        QCOMPARE(m_log.loads, 6);
        QCOMPARE(m_log.played, QStringList{"fill.wav"});
    }

    void quietPeriodHoldsTheAutomaticCloseBack_data() {
        QTest::addColumn<int>("afterSeconds");
        QTest::addColumn<bool>("plays");
        // The two rows place the end of the quiet period between 4 and 6 seconds after the user's
        // action.
        QTest::newRow("4 s") << 4 << false;
        QTest::newRow("6 s") << 6 << true;
    }
    void quietPeriodHoldsTheAutomaticCloseBack() {
        QFETCH(int, afterSeconds);
        QFETCH(bool, plays);
        Sounds::userAction();
        // Moves the injected clock forward, so the test does not have to wait for real.
        m_now += afterSeconds * 1000;
        awaitTask(Sounds::autoClose());
        QCOMPARE(m_log.played.contains("close.wav"), plays);
    }

    void silentModeSwitchReconfiguresOnTheNextPlay() {
        awaitTask(Sounds::play(TradeSound::fill));
        awaitTask(Sounds::play(TradeSound::fill));
        Sounds::playInSilentMode = true;
        awaitTask(Sounds::play(TradeSound::fill));
        Sounds::playInSilentMode = false;
        awaitTask(Sounds::play(TradeSound::fill));
        using C = AudioSession::Category;
        // Four plays give three entries: the second play needs the same category as the first and
        // configures nothing.
        QCOMPARE(m_log.sessions, (std::vector<C>{C::ambient, C::playback, C::ambient}));
    }

    void compiledInAssetsLoadForReal() {
        // The real player reads the compiled-in files; only its playing needs an audio device.
        for (const char* name : {"fill", "close", "error"}) {
            // A new output for each file, so no load can lean on the one before it.
            EffectSoundOutput out;
            awaitTask(out.load(QUrl(QStringLiteral("qrc:/assets/sounds/%1.wav").arg(name)),
                               std::chrono::seconds(5)));
        }
    }
};

QTEST_MAIN(TestSounds)
#include "tst_sounds.moc"
