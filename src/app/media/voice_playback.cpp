/*
 * Plays one voice note at a time through a player that is created on first use and kept for later
 * notes. toggle fetches a note's bytes and opens them; from then on the player's signals update
 * position, duration and flags, and changed() tells listeners to read them again. A seek asked
 * before the player knows its duration waits in _pendingSeek until the duration arrives or loading
 * ends.
 */
#include "app/media/voice_playback.h"

#include "app/media/media_service.h"
#include "app/prefs.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace tazu {

namespace {

const QString kCannotPlay = QStringLiteral("Не удалось воспроизвести: ");
// Far beyond any note, and still exact in a qint64.
constexpr double kLongestMs = 1e15;

} // namespace

VoicePlayback::VoicePlayback(MediaService &media, Prefs &prefs, MpvLoader &mpv, MediaPlayer::Options options,
                             QObject *parent)
    : QObject(parent), _media(media), _prefs(prefs), _mpv(mpv), _options(std::move(options)) {}

VoicePlayback::~VoicePlayback() {
    // Cut first, so that nothing the player emits while it is torn down reaches lambdas that use
    // this object's members.
    if (_player) {
        disconnect(_player.get(), nullptr, this, nullptr);
    }
}

qint64 VoicePlayback::wholeMs(double seconds) {
    // Truncates: 1.2345 s gives 1234 ms. NaN, infinity, zero and negative values give 0, which the
    // length code reads as "not known"; the cap keeps the cast within range.
    const double ms = seconds * 1000;
    if (!std::isfinite(ms) || ms <= 0) {
        return 0;
    }
    return static_cast<qint64>(std::min(ms, kLongestMs));
}

bool VoicePlayback::isCurrent(const MediaRef &ref) const {
    return _currentId && *_currentId == ref.id;
}

// The length sent with the note wins, even when that note isn't current; the player's duration is
// only the fallback for the current one. Adding half a millisecond before truncating rounds:
// 2.9996 s gives 3000 ms, not 2999.
qint64 VoicePlayback::lengthMsOf(const MediaRef &ref) const {
    // Rounded, as the note's own length is written.
    if (const qint64 sent = ref.dur ? wholeMs(*ref.dur + 0.0005) : 0; sent > 0) {
        return sent;
    }
    return isCurrent(ref) ? wholeMs(_duration) : 0;
}

double VoicePlayback::progressOf(const MediaRef &ref) const {
    const qint64 length = lengthMsOf(ref);
    if (!isCurrent(ref) || length <= 0) {
        return 0;
    }
    return std::clamp(double(wholeMs(_position)) / double(length), 0.0, 1.0);
}

double VoicePlayback::elapsedOf(const MediaRef &ref) const {
    if (!isCurrent(ref)) {
        return 0;
    }
    // The encoded file runs a little past the recording's clock.
    const qint64 played = wholeMs(_position);
    const qint64 length = lengthMsOf(ref);
    // With a length of 3000 ms and a position of 3.04 s this gives 3.0; without a known length the
    // position is passed on uncapped.
    return double(length > 0 ? std::min(played, length) : played) / 1000.0;
}

double VoicePlayback::rate() const {
    return _prefs.voiceRate();
}

void VoicePlayback::nextRate() {
    const double stored = rate();
    // The match is exact, and a stored rate that isn't in the list leads to the first one, just as
    // the last rate does.
    const auto *at = std::find(std::begin(kRates), std::end(kRates), stored);
    double next = kRates[0];
    if (at != std::end(kRates) && std::next(at) != std::end(kRates)) {
        next = *std::next(at);
    }
    _prefs.setVoiceRate(next);
    emit changed();
    if (_player) {
        _player->setSpeed(next);
    }
}

void VoicePlayback::seek(const MediaRef &ref, double fraction) {
    if (!isCurrent(ref) || !std::isfinite(fraction)) {
        return;
    }
    // The length is stored with the fraction because the fraction refers to it; a newer seek
    // replaces one that still waits.
    _pendingSeek = PendingSeek{std::clamp(fraction, 0.0, 1.0), lengthMsOf(ref)};
    _seekPending();
}

void VoicePlayback::_seekPending() {
    const qint64 playerMs = wholeMs(_duration);
    // Returning here keeps the request, so a later call can still carry it out.
    if (!_pendingSeek || !_player || _loading || playerMs == 0) {
        return;
    }
    const PendingSeek asked = *std::exchange(_pendingSeek, std::nullopt);
    // The shorter length keeps the target inside the file: a fraction of 0.5 with 3000 ms sent and
    // 3040 ms in the player seeks to 1.5 s.
    const qint64 length = asked.sentMs > 0 ? std::min(asked.sentMs, playerMs) : playerMs;
    _player->seek(std::round(double(length) * asked.fraction) / 1000.0);
}

void VoicePlayback::_ensurePlayer() {
    if (_player) {
        return;
    }
    _player = std::make_unique<MediaPlayer>(_mpv, _options);
    connect(_player.get(), &MediaPlayer::playingChanged, this, [this](bool playing) {
        _playing = playing;
        if (playing) {
            _ended = false;
        }
        emit changed();
    });
    connect(_player.get(), &MediaPlayer::positionChanged, this, [this](double seconds) {
        _position = seconds;
        emit changed();
    });
    connect(_player.get(), &MediaPlayer::durationChanged, this, [this](double seconds) {
        _duration = seconds;
        _seekPending();
        emit changed();
    });
    // The next note never starts by itself.
    connect(_player.get(), &MediaPlayer::completed, this, [this] {
        _playing = false;
        _position = 0;
        // Makes the next toggle reopen the kept bytes instead of calling play.
        _ended = true;
        emit changed();
    });
    connect(_player.get(), &MediaPlayer::error, this, [this](const QString &message) {
        _error = kCannotPlay + message;
        _playing = false;
        emit changed();
    });
}

void VoicePlayback::_open(QByteArray bytes) {
    _ended = false;
    _player->open(std::move(bytes));
    if (const double r = rate(); r != 1.0) {
        _player->setSpeed(r);
    }
}

QCoro::Task<void> VoicePlayback::toggle(MediaRef ref) {
    if (isCurrent(ref) && !_loading) {
        if (_playing) {
            _player->pause();
        } else if (_ended) {
            // The player has let go of an ended note: it plays again from the start.
            _open(_bytes);
        } else {
            _player->play();
        }
        co_return;
    }
    // Claimed before the fetch suspends, so that the check after it can tell whether another note
    // was picked meanwhile.
    _currentId = ref.id;
    _loading = true;
    _pendingSeek.reset();
    _error.reset();
    _position = 0;
    _duration = 0;
    emit changed();

    QPointer<VoicePlayback> self(this);
    bool failed = false;
    QByteArray bytes;
    try {
        bytes = co_await _media.fetch(ref);
    } catch (...) {
        // Only noted here: the state may be touched only after the two checks below.
        failed = true;
    }
    // The object may have been destroyed during the fetch; the pointer is then null and no member
    // may be used.
    if (!self) {
        co_return;
    }
    // A later tap took over: its own load finishes the loading state.
    if (!isCurrent(ref)) {
        co_return;
    }
    if (!failed) {
        try {
            _ensurePlayer();
            // Kept for playing the note again after it has ended, without another fetch.
            _bytes = bytes;
            _open(std::move(bytes));
        } catch (...) {
            failed = true;
        }
    }
    if (failed) {
        // The note shows its play mark and length again; the next tap loads it anew.
        _currentId.reset();
        _bytes.clear();
        _pendingSeek.reset();
    }
    // Has to come before _seekPending, which does nothing while loading.
    _loading = false;
    // A player kept from the last note may know this one's length already.
    _seekPending();
    emit changed();
}

} // namespace tazu
