#include "app/sound/tone_player.h"

#include "app/media/media_player.h"
#include "util/error.h"

#include <QMetaObject>

#include <cstdio>

namespace tazu {

namespace {

void report(const QString &message) {
    std::fprintf(stderr, "гудок: %s\n", qUtf8Printable(message));
}

// A fresh media player for every sound: libmpv's threads live only while
// something plays, and a finished one-shot sound keeps its player until the
// next stop.
class MpvTonePlayer final : public TonePlayer {
public:
    MpvTonePlayer(MpvLoader &loader, QString audioOutput) : _loader(loader), _audioOutput(std::move(audioOutput)) {}

    void play(QByteArray bytes, double volume, bool loop) override {
        // A superseded player would keep sounding with nobody left to stop
        // it (a looped ring tone): it goes, opened or not.
        _current.reset();
        try {
            _current = std::make_unique<MediaPlayer>(
                _loader, MediaPlayer::Options{.sound = true, .audioOutput = _audioOutput});
        } catch (const TazuError &error) {
            report(error.message());
            return;
        }
        MediaPlayer *player = _current.get();
        QObject::connect(player, &MediaPlayer::error, player, &report);
        // After the caller's turn of the event loop, so that of two plays
        // issued back to back only the newer ever opens its bytes: a player
        // released before then (superseded or stopped) takes this call with it.
        QMetaObject::invokeMethod(
            player,
            [player, bytes = std::move(bytes), volume, loop]() mutable {
                player->setVolume(volume);
                player->setLoop(loop);
                player->open(std::move(bytes));
            },
            Qt::QueuedConnection);
    }

    QCoro::Task<void> stop() override {
        // Destroying the player joins libmpv's threads.
        _current.reset();
        co_return;
    }

private:
    MpvLoader &_loader;
    const QString _audioOutput;
    std::unique_ptr<MediaPlayer> _current;
};

} // namespace

std::unique_ptr<TonePlayer> createTonePlayer(MpvLoader &loader, const QString &audioOutput) {
    return std::make_unique<MpvTonePlayer>(loader, audioOutput);
}

} // namespace tazu
