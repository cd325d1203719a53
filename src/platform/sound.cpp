/*
 * Plays short sounds through QSoundEffect and keeps the audio category as a plain value. load()
 * comes first and turns status signals into one awaited result with a deadline; seekToStart() then
 * rewinds a sound that is still playing before play() starts it again. Failures come out as
 * SoundError.
 */
#include "platform/sound.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QSoundEffect>

#include <QCoro/QCoroSignal>

namespace ov {

QCoro::Task<void> DesktopAudioSession::configure(Category c) {
    category = c;
    co_return;
}

EffectSoundOutput::EffectSoundOutput() : m_effect(std::make_unique<QSoundEffect>()) {}

// Defined here because the header only forward-declares QSoundEffect, and unique_ptr needs the
// complete type to delete it.
EffectSoundOutput::~EffectSoundOutput() = default;

QCoro::Task<void> EffectSoundOutput::load(QUrl source, std::chrono::milliseconds timeout) {
    m_effect->setSource(source);
    const auto loading = [this] {
        const auto s = m_effect->status();
        return s == QSoundEffect::Loading || s == QSoundEffect::Null;
    };
    QElapsedTimer clock;
    clock.start();
    while (loading()) {
        // The remaining time is worked out on each pass, so repeated status changes can't stretch
        // the limit: with a timeout of 5000 ms and 1200 ms gone, the next wait lasts at most 3800
        // ms.
        const auto left = timeout - std::chrono::milliseconds(clock.elapsed());
        if (left.count() <= 0) throw SoundError(QStringLiteral("timed out"));
        co_await qCoro(m_effect.get(), &QSoundEffect::statusChanged, left);
    }
    if (m_effect->status() == QSoundEffect::Error)
        throw SoundError(QStringLiteral("the sound could not be read"));
}

QCoro::Task<void> EffectSoundOutput::seekToStart(std::chrono::milliseconds) {
    // A sound effect always starts from its beginning; stopping it rewinds.
    if (m_effect->isPlaying()) m_effect->stop();
    co_return;
}

void EffectSoundOutput::play() {
    // With no output device the effect reports nothing at all, so ask the devices first.
    if (QMediaDevices::audioOutputs().isEmpty())
        throw SoundError(QStringLiteral("no audio output"));
    m_effect->play();
}

}  // namespace ov
