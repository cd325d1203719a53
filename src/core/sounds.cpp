/*
 * Plays short trade sounds through coroutines; a failed play leaves its message in lastError
 * instead of throwing. A play first configures the audio session if the silent-mode switch has
 * changed, then loads the players together, then rewinds and starts the one asked for. Players,
 * load progress and the quiet period live in one static state that overlapping plays share; those
 * that meet a running load wait for its signal. The automatic close sound takes the same path
 * unless a recent user action holds it back.
 */
#include "core/sounds.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>

#include <chrono>
#include <exception>

namespace ov {

using namespace std::chrono_literals;

namespace {

struct State {
    SoundOutputFactory factory = [] { return std::make_unique<EffectSoundOutput>(); };
    std::shared_ptr<AudioSession> audioSession = std::make_shared<DesktopAudioSession>();
    std::function<qint64()> now = [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
    // Indexed by the TradeSound value; an entry stays null until its sound has loaded.
    std::array<std::unique_ptr<SoundOutput>, 3> players;
    // The shared load: absent before the first play, "running" while one loads, then final.
    enum class Load { none, running, done } load = Load::none;
    // The switch value last handed to the audio session; empty before the first attempt.
    std::optional<bool> configuredSilent;
    std::optional<qint64> quietUntil;  // monotonic ms; none before the first user action
};

State& state() {
    static State s;
    return s;
}

// Lets concurrent plays wait for the one running load.
class LoadDone : public QObject {
    Q_OBJECT
signals:
    void finished();
};

LoadDone& loadDone() {
    static LoadDone o;
    return o;
}

QString errorText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const SoundError& s) {
        return s.message();
    } catch (const std::exception& s) {
        return QString::fromUtf8(s.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

constexpr std::array kAll{TradeSound::fill, TradeSound::close, TradeSound::error};

}  // namespace

QString tradeSoundName(TradeSound s) {
    switch (s) {
        case TradeSound::fill:
            return QStringLiteral("fill");
        case TradeSound::close:
            return QStringLiteral("close");
        case TradeSound::error:
            return QStringLiteral("error");
    }
    return {};
}

// Players already loaded stay in use until reset(), because a finished load is not repeated.
void Sounds::setPlatform(SoundOutputFactory factory, std::shared_ptr<AudioSession> session) {
    state().factory = std::move(factory);
    state().audioSession = std::move(session);
}

void Sounds::setClock(std::function<qint64()> now) {
    state().now = std::move(now);
}

void Sounds::reset() {
    State& s = state();
    for (auto& p : s.players) p.reset();
    s.load = State::Load::none;
    s.configuredSilent.reset();
    s.quietUntil.reset();
    lastError.reset();
}

QCoro::Task<void> Sounds::session() {
    State& s = state();
    // An empty optional differs from both false and true, so the first play configures the
    // session.
    if (s.configuredSilent == playInSilentMode) co_return;
    // Set before the await, so an overlapping play does not configure again; a failed attempt also
    // counts until the switch changes or reset() runs.
    s.configuredSilent = playInSilentMode;
    std::exception_ptr failure;
    try {
        co_await s.audioSession->configure(playInSilentMode ? AudioSession::Category::playback
                                                            : AudioSession::Category::ambient);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) lastError = QStringLiteral("Audio session: ") + errorText(failure);
}

QCoro::Task<void> Sounds::load() {
    State& s = state();
    if (s.load == State::Load::done) co_return;
    if (s.load == State::Load::running) {
        // The waiter does not learn whether the load worked; play() finds out from the player
        // slot.
        co_await qCoro(&loadDone(), &LoadDone::finished);
        co_return;
    }
    s.load = State::Load::running;
    // The players hold samples of the multimedia layer, which goes with the application
    // object: they are dropped with it, not after it among the statics (a crash at exit).
    static const bool droppedAtExit = (qAddPostRoutine(&Sounds::reset), true);
    Q_UNUSED(droppedAtExit);
    bool any = false;
    for (TradeSound sound : kAll) {
        const QString name = tradeSoundName(sound);
        std::unique_ptr<SoundOutput> player = s.factory();
        std::exception_ptr failure;
        try {
            co_await player->load(QUrl(QStringLiteral("qrc:/assets/sounds/") + name + ".wav"), 5s);
        } catch (...) {
            failure = std::current_exception();
        }
        // One failed sound does not stop the others, and after a partial success it is not retried
        // until reset().
        if (failure) {
            lastError =
                QStringLiteral("Loading ") + name + QStringLiteral(".wav: ") + errorText(failure);
        } else {
            s.players[size_t(sound)] = std::move(player);
            any = true;
        }
    }
    // With nothing loaded the next play tries the whole load again.
    s.load = any ? State::Load::done : State::Load::none;
    // Sent once the state is settled, and also when nothing loaded, or the waiting plays would
    // hang.
    emit loadDone().finished();
}

QCoro::Task<void> Sounds::play(TradeSound sound, bool force) {
    if (!enabled && !force) co_return;
    const QString name = tradeSoundName(sound);
    std::exception_ptr failure;
    try {
        co_await session();
        co_await load();
        SoundOutput* player = state().players[size_t(sound)].get();
        if (!player) {
            // Keeps a more precise message that loading may have left.
            if (!lastError || lastError->isEmpty())
                lastError = name + QStringLiteral(".wav did not load.");
            co_return;
        }
        co_await player->seekToStart(2s);
        player->play();
        // A started playback also clears an earlier session or loading error.
        lastError.reset();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        lastError = QStringLiteral("Playing ") + name + QStringLiteral(": ") + errorText(failure);
}

void Sounds::userAction() {
    state().quietUntil = state().now() + 5000;
}

QCoro::Task<void> Sounds::autoClose() {
    // After an action at 10000 the sound is held back through 15000 and plays from 15001; with no
    // action yet it plays.
    if (!state().quietUntil || state().now() > *state().quietUntil)
        co_await play(TradeSound::close);
}

}  // namespace ov

#include "sounds.moc"
