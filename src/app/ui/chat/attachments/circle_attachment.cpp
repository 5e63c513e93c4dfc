/*
 * Draws a round video that runs in one of three states: a still picture, a silent loop, or
 * playback with sound. Visibility reports start and stop the loop, taps move it on to sound, and
 * losing the focus or reaching the end moves it back through _toSilent. _open builds the player
 * and _stop takes it down, while _refresh brings the child widgets and the animated size in line
 * with the flags. Player reports feed a position that _tick turns into ring progress, and dragging
 * the ring overrides it until _seekEnd seeks. The silent views of the whole program share one set,
 * which limits their number.
 */
#include "app/ui/chat/attachments/circle_attachment.h"

#include "app/data/chat_message.h"
#include "app/data/media_format.h"
#include "app/media/circle_focus.h"
#include "app/media/media_player.h"
#include "app/media/media_progress.h"
#include "app/prefs.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/attachments/media_bytes.h"
#include "app/ui/chat/attachments/ring_drag.h"
#include "app/ui/chat/attachments/ring_painter.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/frame_clock.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/video_view.h"
#include "util/detached.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

constexpr auto kResize = std::chrono::milliseconds(220);
// The picture lies 4 px inside the ring's square on every side.
constexpr double kPictureInset = 4;
constexpr int kCentreRing = 54;
constexpr double kPlayMark = 34;
constexpr double kPlayShade = 0.4;
constexpr double kMutedMark = 14;
constexpr double kMutedShade = 0.45;
// Shares of the side, so the marks scale with the circle: at a side of 200 the pill starts 36 px
// from the left and ends 16 px above the bottom.
constexpr double kPillLeft = 0.18;
constexpr double kMutedRight = 0.16;
constexpr double kBottom = 0.08;
constexpr double kRingOpacity = 0.9;
// Reports further than this from a seek just made still come from before it.
constexpr double kSeekNear = 700;
// For this long after a seek such reports are ignored.
constexpr qint64 kSeekGuard = 1000;
// A player's duration from a day on is not believed.
constexpr double kDayMs = 86'400'000;
constexpr QRgb kGradientFrom = 0xFF2B5278;
constexpr QRgb kGradientTo = 0xFF17212B;

const QString kPlayFailed = QStringLiteral("Не удалось воспроизвести: ");
const QString kTaskName = QStringLiteral("видеосообщение");

// Addresses are only keys here and are not followed. Each view must take itself out before it
// dies, or its slot stays occupied for good.
QSet<const void *> &silentSet() {
    static QSet<const void *> views;
    return views;
}

// A side of 200 gives a 192 px square at (4, 4); a side under 8 gives an empty box instead of a
// negative one.
QRectF pictureBox(double side) {
    return QRectF(kPictureInset, kPictureInset, std::max(0.0, side - 2 * kPictureInset),
                  std::max(0.0, side - 2 * kPictureInset));
}

QPainterPath discOf(const QRectF &box) {
    QPainterPath path;
    path.addEllipse(box);
    return path;
}

// A length in seconds from a peer's `dur`: none when absent, not above 0 or not finite.
std::optional<double> peerSeconds(const std::optional<double> &dur) {
    // NaN compares false with 0, so only the finiteness test keeps it out.
    if (!dur || !std::isfinite(*dur) || *dur <= 0) {
        return std::nullopt;
    }
    return dur;
}

} // namespace

// What lies over the picture: the play mark, the length or the muted mark.
class CircleAttachment::Marks final : public QWidget {
public:
    // Holds no state of its own: it reads the owner's flags while painting, so a change of them
    // shows only after _refresh has called update.
    explicit Marks(CircleAttachment &owner) : QWidget(&owner), _owner(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        // A player that has not yet reported playing counts as paused, so the play mark stays
        // until then.
        const bool stillOrPaused = !_owner._player || !_owner._playing;
        if (!_owner._uploading && !_owner._busy && stillOrPaused) {
            const double d = kPlayMark * 1.6;
            Mark::paint(painter, QRectF(QPointF(w / 2 - d / 2, w / 2 - d / 2), QSizeF(d, d)), Glyphs::play(),
                        kPlayMark, kPlayShade);
        }
        // Only while there is no sound: with sound the Elapsed pill takes the same place.
        if ((!_owner._player || _owner._silent) && peerSeconds(_owner._ref.dur)) {
            const QString text = formatDuration(*_owner._ref.dur);
            Pill::paint(painter, QPointF(kPillLeft * w, w - kBottom * w - Pill::size(text).height()), text);
        }
        if (_owner._player && _owner._silent) {
            const double d = kMutedMark * 2;
            Mark::paint(painter, QRectF(w - kMutedRight * w - d, w - kBottom * w - d, d, d), Glyphs::volume(false),
                        kMutedMark, kMutedShade);
        }
    }

private:
    CircleAttachment &_owner;
};

// The elapsed time while the video plays with sound; it alone repaints with the ring.
class CircleAttachment::Elapsed final : public QWidget {
public:
    // Listens to the owner's progress, which therefore has to exist before this is made.
    explicit Elapsed(CircleAttachment &owner) : QWidget(&owner), _owner(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(_owner._progress, &MediaProgress::changed, this, &Elapsed::follow);
    }

    [[nodiscard]] const QString &text() const { return _text; }

    void follow() {
        // Counted from the ring's share, not from the player, so during a drag it shows the time
        // under the finger: 0.25 of 60 000 ms gives 15 s.
        _text = formatDuration(_owner._progress->value() * _owner._length() / 1000);
        const QSizeF pill = Pill::size(_text);
        const double w = _owner.width();
        // Aligned outwards to whole pixels, so that the widget's edge does not cut the pill.
        const QRect box = QRectF(QPointF(kPillLeft * w, w - kBottom * w - pill.height()), pill).toAlignedRect();
        if (box != geometry()) {
            setGeometry(box);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        Pill::paint(painter, QPointF(0, 0), _text);
    }

private:
    CircleAttachment &_owner;
    QString _text;
};

// The ring, the marks and the elapsed pill are made before the handlers are hooked up, because
// _place and _refresh use them without a null check.
CircleAttachment::CircleAttachment(Providers &providers, const ChatMessage &message, const MediaRef &ref,
                                   double size, double expandedSize, QWidget *parent)
    : QWidget(parent), _providers(providers),
      _key(message.clientId.isEmpty() ? QStringLiteral("#%1").arg(message.id) : message.clientId), _ref(ref),
      _local(message.bytes), _uploading(message.progress), _size(size), _expanded(expandedSize),
      _thumb(ref.thumb), _focus(providers.circleFocus()), _progress(new MediaProgress),
      _ticker(new FrameTicker(providers.frameClock(), [this] { _tick(); }, this)), _resize(new Animation(this)),
      _side(size), _target(size) {
    _progress->setParent(this);
    setAccessibleName(QStringLiteral("Видеосообщение"));
    _ring = new RingPainter(*_progress, QColor(255, 255, 255, qRound(255 * kRingOpacity)), this);
    _marks = new Marks(*this);
    _elapsed = new Elapsed(*this);
    _elapsed->hide();
    if (_uploading) {
        // This ring stays as long as _uploading is set: both spinner branches in _refresh need it
        // empty.
        _spinner = new ProgressRing(kCentreRing, *_uploading, std::nullopt, this);
    }
    new TapCatcher(*this, [this] { startDetached(_tap(), kTaskName); });
    // After the tap catcher: a press on the ring is the drag's before it can be a tap.
    RingDrag::Handlers ring;
    // Without sound the ring refuses the press, so a touch there still counts as a tap.
    ring.accepts = [this](QPointF at) { return withSound() && onRing(at, _side); };
    ring.started = [this](QPointF at) {
        // A share of the whole turn: _tick passes it on as progress and _seekEnd multiplies it by
        // the length.
        _drag = ringAngle(at, _side);
        _tick();
    };
    ring.moved = [this](QPointF at) {
        // _toSilent or _stop may have dropped the drag while the finger was still down; later
        // moves are then ignored.
        if (_drag) {
            _drag = ringDragged(*_drag, ringAngle(at, _side));
            _tick();
        }
    };
    ring.ended = [this] { _seekEnd(); };
    // No seek is made; the next tick shows the playing position again.
    ring.cancelled = [this] { _drag.reset(); };
    new RingDrag(*this, std::move(ring));
    connect(&_focus, &CircleFocus::changed, this, &CircleAttachment::_onFocus);
    _onScreen = new OnScreen(*this, [this](bool visible) { _onScreenChanged(visible); });
    resize(qRound(_side), qRound(_side));
}

// _disposed is set before _stop, which then skips the progress signal and _refresh, so no
// half-destroyed view is laid out or repainted.
CircleAttachment::~CircleAttachment() {
    disconnect(&_focus, nullptr, this, nullptr);
    _disposed = true;
    _stop();
    // A start still running finds the view gone and touches nothing.
    _leaveSilent();
}

int CircleAttachment::silentNow() {
    return static_cast<int>(silentSet().size());
}

QString CircleAttachment::elapsedText() const {
    return _elapsed->isVisible() ? _elapsed->text() : QString();
}

double CircleAttachment::progress() const {
    return _progress->value();
}

QSize CircleAttachment::sizeHint() const {
    return {qRound(_side), qRound(_side)};
}

bool CircleAttachment::_autoplay() const {
    return _providers.client().prefs().autoplayCircles();
}

void CircleAttachment::_leaveSilent() {
    silentSet().remove(this);
}

// Leaving the screen ends only a silent loop; a video with sound plays on. A silent start still
// fetching is caught by its own check after the fetch.
void CircleAttachment::_onScreenChanged(bool visible) {
    if (_disposed) {
        return;
    }
    if (visible) {
        startDetached(_startSilent(), kTaskName);
    } else if (_player && _silent) {
        _stop();
    }
}

QCoro::Task<void> CircleAttachment::_startSilent() {
    // A view already in the set is looping or still fetching. One refused here is not queued: it
    // tries again at the next report that it is visible.
    if (_player || _busy || !_autoplay() || silentSet().contains(this) || silentNow() >= kMaxSilent ||
        !_playable()) {
        co_return;
    }
    // The slot is taken before the fetch, so views that appear together count each other: with
    // three fetches running, a fourth view is refused.
    silentSet().insert(this);
    QPointer<CircleAttachment> self(this);
    try {
        QByteArray bytes = co_await localOrFetched(_providers, _ref, _local);
        // The destructor has already given the slot back, so nothing is left to undo.
        if (!self) {
            co_return;
        }
        // A tap may have given it a player meanwhile: that one stays.
        if (_disposed || !_onScreen->value() || _player) {
            _leaveSilent();
            co_return;
        }
        // Set before _open, which picks the sound option, the device and the looping by it.
        _silent = true;
        _open(std::move(bytes));
    } catch (const std::exception &) {
        // Dropped without a word: the thumbnail and the play mark stay, and a tap tries again.
        if (!self) {
            co_return;
        }
        _silent = false;
        _leaveSilent();
        _refresh();
    }
}

// Builds and opens the new player before it touches the old one, so an exception leaves the
// current player and view in place. The caller sets _silent first.
void CircleAttachment::_open(QByteArray bytes) {
    MediaPlayer::Options options;
    options.sound = !_silent;
    // A muted player opens no sound device.
    options.audioOutput = _silent ? QStringLiteral("null") : _providers.soundOutput();
    // A child as well, so that the view's players can be counted.
    auto player = std::make_unique<MediaPlayer>(_providers.mpv(), options, this);
    MediaPlayer *p = player.get();
    // Connected before open, so that reports made while opening are heard too.
    connect(p, &MediaPlayer::positionChanged, this, &CircleAttachment::_onPosition);
    connect(p, &MediaPlayer::durationChanged, this, [this](double seconds) { _duration = seconds; });
    connect(p, &MediaPlayer::playingChanged, this, &CircleAttachment::_onPlaying);
    // Queued: the player is not disposed inside its own signal.
    connect(
        p, &MediaPlayer::completed, this,
        [this, p] {
            // A queued call can still arrive after its player was replaced, even once
            // disconnected. The pointer is only compared, as the object may be gone.
            if (_player.get() == p && !_silent) {
                _toSilent();
            }
        },
        Qt::QueuedConnection);
    connect(
        p, &MediaPlayer::error, this,
        [this, p](const QString &message) {
            if (_player.get() != p) {
                return;
            }
            // Read before _stop, which clears _silent. A failing silent loop ends without a
            // message, since nobody asked for it.
            const bool told = !_silent;
            _stop();
            if (told) {
                SnackBarHost::of(*this).show(kPlayFailed + message);
            }
        },
        Qt::QueuedConnection);
    if (_silent) {
        p->setLoop(true);
    }
    // Kept before the move below, which may leave bytes empty; _toSilent and _focusIn open from
    // this copy.
    _bytes = bytes;
    p->open(std::move(bytes));
    if (_player) {
        // A silent start and a tap both got here: the tap's player stays.
        const bool silent = _silent;
        // _stop clears _silent, which by now describes the new player, so it is carried across.
        _stop();
        _silent = silent;
    }
    _player = std::move(player);
    _muted = _silent;
    VideoView::Look look;
    look.fit = VideoView::Fit::cover;
    _view = new VideoView(*_player, look, this);
    _view->setAttribute(Qt::WA_TransparentForMouseEvents);
    _view->show();
    _place();
    // A silent loop shows no ring and no elapsed time, so it needs no ticks.
    if (!_silent) {
        _ticker->start();
    }
    _refresh();
}

// With a player at hand this only switches: silent goes to sound, sound pauses or resumes. Without
// one it fetches the bytes first, and _busy keeps a second tap from starting another fetch.
QCoro::Task<void> CircleAttachment::_tap() {
    if (_player) {
        if (_silent) {
            _focusIn();
        } else if (_player->playing()) {
            _player->pause();
        } else {
            _player->play();
        }
        co_return;
    }
    if (_busy || !_playable()) {
        co_return;
    }
    _busy = true;
    _refresh();
    QPointer<CircleAttachment> self(this);
    std::optional<QString> failure;
    try {
        QByteArray bytes = co_await localOrFetched(_providers, _ref, _local);
        if (!self || _disposed) {
            co_return;
        }
        // Announced before the player opens, so another round video gives up its sound first. This
        // view ignores the change, as the value is its own key.
        _focus.set(_key);
        _silent = false;
        _leaveSilent();
        _open(std::move(bytes));
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // A failed fetch jumps past the check inside the try, so the view is tested again before it is
    // touched.
    if (!self || _disposed) {
        co_return;
    }
    _busy = false;
    _refresh();
    if (failure) {
        SnackBarHost::of(*this).show(kPlayFailed + *failure);
    }
}

// Turns a silent loop into playback with sound. Needs a player. One made with sound and later
// silenced by _toSilent is reused; one made muted is replaced.
void CircleAttachment::_focusIn() {
    _silent = false;
    _leaveSilent();
    _focus.set(_key);
    if (_muted) {
        // The mute option holds for the player's life: a player with sound takes over, from the start.
        try {
            _open(_bytes);
        } catch (const std::exception &error) {
            _stop();
            SnackBarHost::of(*this).show(kPlayFailed + QString::fromUtf8(error.what()));
            return;
        }
    } else {
        _player->setLoop(false);
        _player->setVolume(1);
        _player->seek(0);
        _player->play();
    }
    // The loop's old position is forgotten: had it been at 12 s, the ring would otherwise start
    // there until the next report.
    _lastPosition = 0;
    _stampedAt = _providers.frameClock().now();
    _ticker->start();
    _refresh();
}

void CircleAttachment::_onFocus() {
    if (_focus.value() != _key && withSound()) {
        _toSilent();
    }
}

// Called when the video ends or another takes the sound. Where a loop is not allowed the player is
// closed instead. A view with sound is not in the set, so it does not count itself against the
// limit.
void CircleAttachment::_toSilent() {
    if (!_player) {
        return;
    }
    if (!_onScreen->value() || !_autoplay() || silentNow() >= kMaxSilent) {
        _stop();
        return;
    }
    _silent = true;
    silentSet().insert(this);
    _ticker->stop();
    // With the ticker stopped nothing else would bring the ring back to 0.
    _progress->set(0);
    _drag.reset();
    _seekTarget.reset();
    // Silenced by volume alone: _muted stays as it was, so a later tap can give this player its
    // sound back without building another.
    _player->setVolume(0);
    _player->setLoop(true);
    // From the start again; after its end the player holds nothing to seek in.
    _player->open(_bytes);
    _refresh();
}

// Puts the view back to its still picture; harmless without a player. The order matters: signals
// are cut first so that closing reports nothing, and the video view goes before the player it
// draws from.
void CircleAttachment::_stop() {
    _silent = false;
    _leaveSilent();
    if (_player) {
        disconnect(_player.get(), nullptr, this, nullptr);
    }
    delete _view;
    _view = nullptr;
    // Moved out first, so _player is already null while the player closes and when _refresh asks
    // for withSound.
    std::unique_ptr<MediaPlayer> player = std::move(_player);
    _muted = false;
    _playing = false;
    _drag.reset();
    _seekTarget.reset();
    _lastPosition = 0;
    _duration = 0;
    _ticker->stop();
    if (!_disposed) {
        _progress->set(0);
    }
    player.reset();
    if (!_disposed) {
        _refresh();
    }
}

// Also lets the wait run out: after a seek at 5000 the target is dropped from 6000 on, so a seek
// that never gets near cannot hold back reports for ever.
bool CircleAttachment::_seekPending() {
    if (_seekTarget && _providers.frameClock().now() - _seekAt >= kSeekGuard) {
        _seekTarget.reset();
    }
    return _seekTarget.has_value();
}

// After a seek from 2 s to 30 s, a report of 2.1 s is 27 900 ms away and is skipped; one of 29.8 s
// is 200 ms away, is taken and ends the wait.
void CircleAttachment::_onPosition(double seconds) {
    const double ms = seconds * 1000;
    if (_seekPending()) {
        if (std::abs(ms - *_seekTarget) > kSeekNear) {
            return;
        }
        _seekTarget.reset();
    }
    _lastPosition = ms;
    _stampedAt = _providers.frameClock().now();
}

void CircleAttachment::_onPlaying(bool playing) {
    // Anchors the estimate where the player stands before it freezes or runs on. During a pending
    // seek the target is kept, as the player may still give the old place.
    if (!_seekPending() && _player) {
        _lastPosition = _player->position() * 1000;
    }
    _stampedAt = _providers.frameClock().now();
    _playing = playing;
    _refresh();
}

// The target becomes the position at once, so the ring does not jump back while the player seeks.
// Half of 60 000 ms gives 30 000, and the player gets 30 s.
void CircleAttachment::_seekEnd() {
    if (!_drag || !_player) {
        _drag.reset();
        return;
    }
    const double target = std::round(*_drag * _length());
    _seekTarget = target;
    _seekAt = _providers.frameClock().now();
    _lastPosition = target;
    _stampedAt = _seekAt;
    // Dropped before _tick, which would otherwise go on showing the drag.
    _drag.reset();
    _player->seek(target / 1000);
    _tick();
}

// The player's duration wins once it is usable; before that the peer's counts: 12.5 s gives 12
// 500. Without either it is 0, which callers must expect.
double CircleAttachment::_length() const {
    const double player = _duration * 1000;
    if (std::isfinite(player) && player > 0 && player < kDayMs) {
        return player;
    }
    if (const std::optional<double> seconds = peerSeconds(_ref.dur)) {
        const double ms = std::round(*seconds * 1000);
        // A huge finite number of seconds can overflow to infinity when multiplied.
        return std::isfinite(ms) ? ms : 0;
    }
    return 0;
}

// Runs on between reports: a position of 4000 stamped 150 ms ago gives 4150 while playing and 4000
// while paused. Never past the length, so with an unknown length it is 0.
double CircleAttachment::_now() const {
    double at = _lastPosition;
    if (_playing) {
        at += double(_providers.frameClock().now() - _stampedAt);
    }
    return std::clamp(at, 0.0, _length());
}

void CircleAttachment::_tick() {
    if (_drag) {
        _progress->set(*_drag);
        return;
    }
    const double length = _length();
    // An unknown length shows an empty ring instead of dividing by 0.
    _progress->set(length > 0 ? std::clamp(_now() / length, 0.0, 1.0) : 0.0);
}

// Derives all that is shown from the flags, so it has to follow each change of _busy, _silent,
// _playing or _player.
void CircleAttachment::_refresh() {
    const bool sound = withSound();
    _ring->setActive(sound);
    _elapsed->setVisible(sound);
    if (sound) {
        _elapsed->follow();
    }
    if (_busy && !_uploading && !_spinner) {
        _spinner = new ProgressRing(kCentreRing, std::nullopt, std::nullopt, this);
        _spinner->show();
    } else if (!_busy && !_uploading && _spinner) {
        delete _spinner;
        _spinner = nullptr;
    }
    _place();
    const double target = sound && _expanded > _size ? _expanded : _size;
    // Compared with the last goal, not with _side, so repeated calls do not restart a running
    // animation. A change of goal midway sets off from the present side.
    if (target != _target) {
        _target = target;
        _resize->start(_side, target, kResize, Curve::easeOutCubic, [this](double side) { _setSide(side); });
    }
    update();
    _marks->update();
}

// The resize leads to _place through resizeEvent; the signal lets the bubble make room at each
// step.
void CircleAttachment::_setSide(double side) {
    _side = side;
    resize(qRound(side), qRound(side));
    updateGeometry();
    emit sideChanged();
}

// Raises from the bottom up: ring, marks, spinner, elapsed pill. A newly made video view lies on
// top of its siblings, so this must run after one is added.
void CircleAttachment::_place() {
    const QRect whole = rect();
    const QRectF picture = pictureBox(width());
    if (_view) {
        _view->setGeometry(picture.toAlignedRect());
        _view->setMask(QRegion(QRect(QPoint(0, 0), _view->size()), QRegion::Ellipse));
    }
    _ring->setGeometry(whole);
    _marks->setGeometry(whole);
    if (_spinner) {
        // QRect::center rounds down for even sides: in 200 px it is 99, and 99 - 27 + 1 = 73
        // leaves 73 px on both sides of the 54 px spinner.
        _spinner->move(whole.center() - QPoint(kCentreRing / 2, kCentreRing / 2) + QPoint(1, 1));
    }
    _ring->raise();
    _marks->raise();
    if (_spinner) {
        _spinner->raise();
    }
    if (_elapsed->isVisible()) {
        _elapsed->follow();
    }
    _elapsed->raise();
}

void CircleAttachment::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _place();
}

// Seen while no video view covers it. The gradient is only laid where the thumbnail has no
// picture.
void CircleAttachment::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF picture = pictureBox(width());
    painter.setClipPath(discOf(picture));
    if (!_thumb.hasPicture()) {
        QLinearGradient gradient(picture.topLeft(), picture.topRight());
        gradient.setColorAt(0, QColor::fromRgba(kGradientFrom));
        gradient.setColorAt(1, QColor::fromRgba(kGradientTo));
        painter.fillRect(picture, gradient);
    }
    _thumb.paint(painter, picture);
}

} // namespace tazu
