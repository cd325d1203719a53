#pragma once

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "platform/sound.h"

namespace ov {

enum class TradeSound { fill, close, error };

QString tradeSoundName(TradeSound s);  // "fill", "close", "error"

// The three trade sounds. Static state only: the terminals set the two switches on every build.
class Sounds {
public:
    Sounds() = delete;

    static inline bool enabled = true;
    static inline bool playInSilentMode = false;
    static inline std::optional<QString> lastError;

    // Plays when enabled or forced; completes once playback started or failed; never fails.
    static QCoro::Task<void> play(TradeSound sound, bool force = false);
    // Holds the automatic close sound back for 5 seconds after a close the user asked for.
    static void userAction();
    static QCoro::Task<void> autoClose();

    // The platform pieces and the clock (monotonic milliseconds, so a change of the wall clock
    // neither lengthens nor cuts the quiet period); replaced by tests. reset() forgets players.
    static void setPlatform(SoundOutputFactory factory, std::shared_ptr<AudioSession> session);
    static void setClock(std::function<qint64()> monotonicMs);
    static void reset();

private:
    static QCoro::Task<void> session();
    static QCoro::Task<void> load();
};

}  // namespace ov
