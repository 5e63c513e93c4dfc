/*
 * Plays one in-memory item at a time through libmpv. open() puts the bytes into a locked Source
 * and loads a URI that leads back to them; libmpv then reads through cursors of its own. The
 * wakeup and frame callbacks only queue _drain and _drawFrame, so signals and frames are produced
 * on this object's thread. _loaded ties the two sides together: open() clears it, the loaded event
 * sets it, and until then seeks are held back and nothing counts as playing. The handle must go
 * after the output and before the Source.
 */
#include "app/media/media_player.h"

#include "app/media/mpv_loader.h"
#include "app/media/video_output.h"
#include "util/error.h"

#include <QMetaObject>
#include <QPointer>

#include <clocale>
#include <cstring>
#include <utility>
#include <vector>

namespace tazu {

namespace {

constexpr auto kProtocol = "tazu";

// Property ids of the observed properties.
enum Observed : quint64 { observedPause = 1, observedPosition, observedDuration };

// A frame is still drawn while no view asks for one: libmpv waits for each
// frame to be presented before it shows the next.
constexpr QSize kUnseenFrame(16, 16);

const QString kPlaylistRefused = QStringLiteral("список воспроизведения не открывается");

// One reading position in the bytes of an item; libmpv may open an item
// more than once and reads on its own threads.
struct Cursor final {
    QByteArray bytes;
    qint64 at = 0;
};

int64_t readCursor(void *cookie, char *buffer, uint64_t count) {
    auto *cursor = static_cast<Cursor *>(cookie);
    const qint64 left = cursor->bytes.size() - cursor->at;
    // Capping `count` at INT64_MAX first keeps the cast from turning negative. With 10 bytes, a
    // position of 8 and a count of 4, this gives 2; the next call gives 0, which libmpv takes as
    // the end.
    const qint64 n = std::min<qint64>(left, static_cast<qint64>(std::min<uint64_t>(count, INT64_MAX)));
    if (n <= 0) {
        return 0;
    }
    std::memcpy(buffer, cursor->bytes.constData() + cursor->at, static_cast<size_t>(n));
    cursor->at += n;
    return n;
}

int64_t seekCursor(void *cookie, int64_t offset) {
    auto *cursor = static_cast<Cursor *>(cookie);
    // An offset equal to the size is valid: it stands at the end, where the next read returns 0.
    if (offset < 0 || offset > cursor->bytes.size()) {
        return MPV_ERROR_GENERIC;
    }
    cursor->at = offset;
    return offset;
}

int64_t sizeOfCursor(void *cookie) {
    return static_cast<Cursor *>(cookie)->bytes.size();
}

void closeCursor(void *cookie) {
    // Pairs with the `new` in Source::open and drops this cursor's reference to the bytes.
    delete static_cast<Cursor *>(cookie);
}

} // namespace

// The bytes of the current item, handed to libmpv under a name of our own
// protocol that names nothing else.
struct MediaPlayer::Source final {
    // Guards `bytes` and `item`, which MediaPlayer::open changes while a libmpv thread may be
    // inside Source::open.
    std::mutex lock;
    QByteArray bytes;
    quint64 item = 0;

    QByteArray uri() const { return QByteArray(kProtocol) + "://item/" + QByteArray::number(item); }

    static int open(void *self, char *uri, mpv_stream_cb_info *info) {
        auto *source = static_cast<Source *>(self);
        const std::lock_guard guard(source->lock);
        if (source->uri() != uri) {
            return MPV_ERROR_LOADING_FAILED;
        }
        // QByteArray shares its data, so this copies no media. The cursor's reference keeps the
        // old bytes alive when open() replaces them during a read.
        info->cookie = new Cursor{source->bytes, 0};
        info->read_fn = readCursor;
        info->seek_fn = seekCursor;
        info->size_fn = sizeOfCursor;
        info->close_fn = closeCursor;
        return 0;
    }
};

MediaPlayer::MediaPlayer(MpvLoader &loader, const Options &options, QObject *parent)
    : QObject(parent), _api(loader.api()), _source(std::make_unique<Source>()) {
    // libmpv reads numbers in the C form; mpv_create refuses otherwise.
    std::setlocale(LC_NUMERIC, "C");
    _handle = _api.create();
    if (!_handle) {
        throw StateError(QStringLiteral("libmpv не создал проигрыватель"));
    }
    // libmpv's own choice starts a PipeWire client first, which complains
    // on stderr wherever PipeWire is absent.
    const QByteArray audioOutput = options.audioOutput.isEmpty() ? QByteArray("pulse") : options.audioOutput.toUtf8();
    // Peer media: no scripts, no configuration, no network look-ups, no
    // following of references inside a file.
    std::vector<std::pair<const char *, const char *>> settings = {
        {"config", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"osc", "no"},
        {"input-default-bindings", "no"},
        {"access-references", "no"},
        {"load-unsafe-playlists", "no"},
        {"hwdec", "no"},
        {"terminal", "no"},
        {"msg-level", "all=error"},
        {"demuxer-max-bytes", kBufferBytes},
        {"idle", "yes"},
    };
    // Only a pointer is stored: `audioOutput` has to live until the loop below has passed it on.
    settings.emplace_back("ao", audioOutput.constData());
    if (!options.sound) {
        settings.emplace_back("mute", "yes");
        settings.emplace_back("volume", "0");
    }
    if (!VideoOutput::prepare(_handle)) {
        settings.emplace_back("vo", "null");
    }
    // Options go in before initialize, since some of them, such as `config`, have no effect later.
    // A refused option ends the construction, so the player never runs with only part of these
    // limits.
    for (const auto &[name, value] : settings) {
        if (const int status = _api.setOptionString(_handle, name, value); status < 0) {
            const QString reason = QString::fromUtf8(_api.errorString(status));
            // A constructor that throws runs no destructor, so the handle has to be destroyed by
            // hand here and after a failed initialize.
            _api.terminateDestroy(_handle);
            throw StateError(QStringLiteral("libmpv: %1=%2: %3").arg(QLatin1String(name), QLatin1String(value), reason));
        }
    }
    if (const int status = _api.initialize(_handle); status < 0) {
        const QString reason = QString::fromUtf8(_api.errorString(status));
        _api.terminateDestroy(_handle);
        throw StateError(QStringLiteral("libmpv: %1").arg(reason));
    }
    // libmpv keeps the raw Source pointer. It stays valid because the destructor's body ends the
    // handle before the members are destroyed.
    _api.streamCbAddRo(_handle, kProtocol, _source.get(), &Source::open);
    // The ids come back in `reply_userdata`, by which _drain tells the properties apart.
    _api.observeProperty(_handle, observedPause, "pause", MPV_FORMAT_FLAG);
    _api.observeProperty(_handle, observedPosition, "time-pos", MPV_FORMAT_DOUBLE);
    _api.observeProperty(_handle, observedDuration, "duration", MPV_FORMAT_DOUBLE);
    // Queued, so drawing runs on this object's thread and never inside the callback.
    _output = std::make_unique<VideoOutput>(_handle, [this] {
        QMetaObject::invokeMethod(this, &MediaPlayer::_drawFrame, Qt::QueuedConnection);
    });
    _api.setWakeupCallback(_handle, &MediaPlayer::_onWakeup, this);
}

MediaPlayer::~MediaPlayer() {
    // libmpv holds its callback lock while calling: none runs after this.
    _api.setWakeupCallback(_handle, nullptr, nullptr);
    // The output was built on the handle, so it goes while the handle still exists.
    _output.reset();
    // Joins every thread of this player.
    _api.terminateDestroy(_handle);
}

void MediaPlayer::_onWakeup(void *self) {
    auto *player = static_cast<MediaPlayer *>(self);
    // libmpv allows no calls to its API from inside the wakeup callback, so the events are fetched
    // later. Several wakeups may queue several drains; a spare one finds no event and returns.
    QMetaObject::invokeMethod(player, &MediaPlayer::_drain, Qt::QueuedConnection);
}

void MediaPlayer::open(QByteArray bytes) {
    QByteArray uri;
    {
        // Held only while the item is swapped: Source::open takes the same lock when libmpv opens
        // the URI.
        const std::lock_guard guard(_source->lock);
        _source->bytes = std::move(bytes);
        ++_source->item;
        uri = _source->uri();
    }
    _loaded = false;
    // A seek still waiting was meant for the former item.
    _pendingSeek.reset();
    _setPlaying(false);
    _command({"loadfile", uri.constData(), "replace"});
    // `pause` is a property of the player and outlasts an item, so a pause left from the previous
    // one has to be lifted.
    play();
}

void MediaPlayer::play() {
    int no = 0;
    _api.setProperty(_handle, "pause", MPV_FORMAT_FLAG, &no);
}

void MediaPlayer::pause() {
    int yes = 1;
    _api.setProperty(_handle, "pause", MPV_FORMAT_FLAG, &yes);
}

void MediaPlayer::seek(double seconds) {
    // libmpv drops a seek while the item is still opening.
    if (!_loaded) {
        // Only the latest request is kept; _drain carries it out once the item is loaded.
        _pendingSeek = seconds;
        return;
    }
    // Always written with a decimal point, to the millisecond: 12.3456 becomes "12.346", and -2
    // becomes "0.000".
    const QByteArray at = QByteArray::number(std::max(0.0, seconds), 'f', 3);
    _command({"seek", at.constData(), "absolute"});
}

void MediaPlayer::setVolume(double volume) {
    // 0.5 becomes 50 with mute off, and 0 becomes 0 with mute on. Any volume above zero therefore
    // also lifts an earlier mute.
    double percent = std::clamp(volume, 0.0, 1.0) * 100;
    _api.setProperty(_handle, "volume", MPV_FORMAT_DOUBLE, &percent);
    int mute = percent > 0 ? 0 : 1;
    _api.setProperty(_handle, "mute", MPV_FORMAT_FLAG, &mute);
}

void MediaPlayer::setSpeed(double speed) {
    _api.setProperty(_handle, "speed", MPV_FORMAT_DOUBLE, &speed);
}

void MediaPlayer::setLoop(bool on) {
    _api.setPropertyString(_handle, "loop-file", on ? "inf" : "no");
}

bool MediaPlayer::paused() const {
    int flag = 0;
    _api.getProperty(_handle, "pause", MPV_FORMAT_FLAG, &flag);
    return flag != 0;
}

double MediaPlayer::position() const {
    return _double("time-pos");
}

std::optional<double> MediaPlayer::duration() const {
    double value = 0;
    // libmpv returns an error while the length is not known, for instance with no item loaded.
    if (_api.getProperty(_handle, "duration", MPV_FORMAT_DOUBLE, &value) < 0) {
        return std::nullopt;
    }
    return value;
}

double MediaPlayer::volume() const {
    int mute = 0;
    _api.getProperty(_handle, "mute", MPV_FORMAT_FLAG, &mute);
    // Mute wins over the stored level, so a muted player reports 0 whatever its `volume` property
    // holds.
    return mute ? 0.0 : _double("volume") / 100;
}

double MediaPlayer::speed() const {
    return _double("speed");
}

bool MediaPlayer::loop() const {
    char *value = nullptr;
    if (_api.getProperty(_handle, "loop-file", MPV_FORMAT_STRING, &value) < 0 || !value) {
        return false;
    }
    // The property may hold "inf" or a number of repeats; everything but "no" counts as looping.
    const bool on = qstrcmp(value, "no") != 0;
    // libmpv allocated the string, so it must go back through libmpv's own free.
    _api.free(value);
    return on;
}

void MediaPlayer::setFrameSize(const QSize &size) {
    // The new size is stored even when the function returns early below: while playing, the next
    // frame picks it up.
    const bool changed = size != std::exchange(_frameSize, size);
    // A paused video gets no new frame by itself: the held one is drawn again.
    if (!changed || size.isEmpty() || _playing || _frame.isNull() || _redrawQueued) {
        return;
    }
    // Several resizes in a row share one redraw, which reads _frameSize when it runs and so uses
    // the latest size.
    _redrawQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before drawing, so a resize made by a frameChanged handler can queue the
            // next redraw.
            _redrawQueued = false;
            _drawFrame();
        },
        Qt::QueuedConnection);
}

QSize MediaPlayer::videoSize() const {
    return _output->videoSize();
}

double MediaPlayer::_double(const char *name) const {
    // Stays 0 when the property is not available, as `time-pos` is with no item loaded.
    double value = 0;
    _api.getProperty(_handle, name, MPV_FORMAT_DOUBLE, &value);
    return value;
}

void MediaPlayer::_command(std::initializer_list<const char *> args) {
    std::vector<const char *> list(args);
    // libmpv takes no count and reads the arguments up to this null.
    list.push_back(nullptr);
    _api.command(_handle, list.data());
}

void MediaPlayer::_drawFrame() {
    if (_frameSize.isEmpty()) {
        (void)_output->render(kUnseenFrame);
        return;
    }
    QImage frame = _output->render(_frameSize);
    // An empty result leaves the last picture in place and sends no signal.
    if (!frame.isNull()) {
        _frame = std::move(frame);
        emit frameChanged();
    }
}

void MediaPlayer::_setPlaying(bool playing) {
    if (_playing != playing) {
        _playing = playing;
        emit playingChanged(playing);
    }
}

void MediaPlayer::_fail(const QString &message) {
    // The stop brings an end event of its own, whose reason falls into the last branch of _drain,
    // so the error is not reported twice.
    _command({"stop"});
    _setPlaying(false);
    emit error(message);
}

void MediaPlayer::_drain() {
    // A handler of the signals sent below may delete the player; the guard then turns null and the
    // loop asks for no further event.
    const QPointer<MediaPlayer> self(this);
    while (self) {
        // A timeout of 0 returns at once, with MPV_EVENT_NONE when the queue is empty. The event
        // stays valid only until the next waitEvent on this handle.
        const mpv_event *event = _api.waitEvent(_handle, 0);
        if (event->event_id == MPV_EVENT_NONE) {
            return;
        }
        switch (event->event_id) {
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto *change = static_cast<const mpv_event_property *>(event->data);
            // A property without a value arrives as MPV_FORMAT_NONE, so the format has to match
            // before `data` is read.
            if (event->reply_userdata == observedPause && change->format == MPV_FORMAT_FLAG) {
                // `pause` is already off while an item is still opening; _loaded keeps that from
                // being shown as playing.
                _setPlaying(_loaded && *static_cast<const int *>(change->data) == 0);
            } else if (event->reply_userdata == observedPosition && change->format == MPV_FORMAT_DOUBLE) {
                emit positionChanged(*static_cast<const double *>(change->data));
            } else if (event->reply_userdata == observedDuration && change->format == MPV_FORMAT_DOUBLE) {
                emit durationChanged(*static_cast<const double *>(change->data));
            }
            break;
        }
        case MPV_EVENT_FILE_LOADED: {
            qint64 entries = 0;
            _api.getProperty(_handle, "playlist-count", MPV_FORMAT_INT64, &entries);
            // open() leaves a single entry, so more than one means that libmpv took the bytes for
            // a playlist.
            if (entries > 1) {
                _fail(kPlaylistRefused);
                break;
            }
            // Has to come before the seek below, which would otherwise only store the position
            // again.
            _loaded = true;
            if (const auto at = std::exchange(_pendingSeek, std::nullopt)) {
                seek(*at);
            }
            // A change of `pause` during opening was reported as not playing, so the real value is
            // asked for now.
            _setPlaying(!paused());
            break;
        }
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<const mpv_event_end_file *>(event->data);
            _loaded = false;
            if (end->reason == MPV_END_FILE_REASON_EOF) {
                _setPlaying(false);
                emit completed();
            } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
                // Covers data that libmpv cannot open or decode, as well as a URI refused by
                // Source::open.
                _fail(QString::fromUtf8(_api.errorString(end->error)));
            } else if (end->reason == MPV_END_FILE_REASON_REDIRECT) {
                // libmpv ends an item with this reason when it replaces it by the entries of a
                // playlist.
                _fail(kPlaylistRefused);
            } else {
                // Reached when the item was stopped or replaced, which is neither a completion nor
                // an error.
                _setPlaying(false);
            }
            break;
        }
        default:
            break;
        }
    }
}

} // namespace tazu
