#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include <QCoro/QCoroTask>

class QSoundEffect;

namespace ov {

// A failure of the sound platform; its text goes into the sound settings' last error.
class SoundError : public std::runtime_error {
public:
    explicit SoundError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// One loaded short sound.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Completes when the sound is ready; throws SoundError on failure or after `timeout`.
    virtual QCoro::Task<void> load(QUrl source, std::chrono::milliseconds timeout) = 0;
    virtual QCoro::Task<void> seekToStart(std::chrono::milliseconds timeout) = 0;
    // Starts playback without waiting for its end; throws SoundError when it cannot start.
    virtual void play() = 0;
};

// The process's audio session. Desktop systems have none to configure: the category is kept so
// callers behave the same everywhere.
class AudioSession {
public:
    virtual ~AudioSession() = default;
    enum class Category { ambient, playback };
    virtual QCoro::Task<void> configure(Category category) = 0;
};

class DesktopAudioSession : public AudioSession {
public:
    QCoro::Task<void> configure(Category category) override;
    Category category = Category::ambient;
};

// QSoundEffect; a machine without an audio output fails to play with a clear text.
class EffectSoundOutput : public SoundOutput {
public:
    EffectSoundOutput();
    ~EffectSoundOutput() override;
    QCoro::Task<void> load(QUrl source, std::chrono::milliseconds timeout) override;
    QCoro::Task<void> seekToStart(std::chrono::milliseconds timeout) override;
    void play() override;

private:
    std::unique_ptr<QSoundEffect> m_effect;
};

using SoundOutputFactory = std::function<std::unique_ptr<SoundOutput>()>;

}  // namespace ov
