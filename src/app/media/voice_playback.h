#pragma once

#include "app/data/media_ref.h"
#include "app/media/media_player.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tazu {

class MediaService;
class MpvLoader;
class Prefs;

// The one player of voice notes: at most one note is current, known by its
// media id, so every bubble of that id shows the same state. The speed is
// the user's one choice, kept in the settings. Every change notifies.
class VoicePlayback final : public QObject {
    Q_OBJECT

public:
    static constexpr double kRates[] = {1.0, 1.5, 2.0};

    // `options` are those of the player made when the first note opens.
    VoicePlayback(MediaService &media, Prefs &prefs, MpvLoader &mpv, MediaPlayer::Options options = {},
                  QObject *parent = nullptr);
    ~VoicePlayback() override;

    [[nodiscard]] bool isCurrent(const MediaRef &ref) const;
    // The note's length in whole milliseconds: the one it was sent with,
    // else the player's once known; 0 when neither is.
    [[nodiscard]] qint64 lengthMsOf(const MediaRef &ref) const;
    // 0..1 of the current note; 0 for any other.
    [[nodiscard]] double progressOf(const MediaRef &ref) const;
    // Seconds played of the current note, never past its length; 0 for any other.
    [[nodiscard]] double elapsedOf(const MediaRef &ref) const;
    [[nodiscard]] double rate() const;
    // 1 → 1.5 → 2 → 1; a rate outside the list goes to 1.
    void nextRate();
    // To `fraction` of the current note's length; nothing on another note.
    // Asked before the length is known, it waits for it.
    void seek(const MediaRef &ref, double fraction);
    // Starts, pauses or resumes the note.
    QCoro::Task<void> toggle(MediaRef ref);

    [[nodiscard]] const std::optional<QString> &currentId() const { return _currentId; }
    [[nodiscard]] bool playing() const { return _playing; }
    [[nodiscard]] bool loading() const { return _loading; }
    // Seconds, as the player reports them.
    [[nodiscard]] double position() const { return _position; }
    [[nodiscard]] double duration() const { return _duration; }
    [[nodiscard]] const std::optional<QString> &error() const { return _error; }
    // None until the first note opened.
    [[nodiscard]] MediaPlayer *player() const { return _player.get(); }

    // Seconds as whole milliseconds; 0 for what is not a positive finite number.
    [[nodiscard]] static qint64 wholeMs(double seconds);

signals:
    void changed();

private:
    void _ensurePlayer();
    void _open(QByteArray bytes);
    // Seeks to the waiting fraction once the player knows the length.
    void _seekPending();

    MediaService &_media;
    Prefs &_prefs;
    MpvLoader &_mpv;
    MediaPlayer::Options _options;
    std::unique_ptr<MediaPlayer> _player;
    std::optional<QString> _currentId;
    // The current note's bytes: an ended note is opened again from them.
    QByteArray _bytes;
    bool _playing = false;
    bool _loading = false;
    bool _ended = false;
    double _position = 0;
    double _duration = 0;
    // A seek asked while the note loads or opens: the share of the length
    // the note was sent with (0 when it came without one).
    struct PendingSeek {
        double fraction = 0;
        qint64 sentMs = 0;
    };
    std::optional<PendingSeek> _pendingSeek;
    std::optional<QString> _error;
};

} // namespace tazu
