/*
 * Carries a recording from the long press to the sent note, through the phases idle, starting,
 * recording and, after an upward slide or an interruption, locked. Starting and finishing are
 * coroutines, and the session can be destroyed while they wait, so both test a guarded pointer
 * before touching members again. Sending, cancelling and failing share one step that moves the
 * recorders out of the members and returns the session to idle; the recorders are then cancelled
 * and disposed without holding up the session. The button and bar follow along through the changed
 * signal.
 */
#include "app/ui/chat/composer/composer_media.h"

#include "app/media/circle_recorder.h"
#include "app/media/recorder_exception.h"
#include "app/media/voice_recorder.h"
#include "app/state/chats_model.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/widgets/haptics.h"
#include "protocol/api_error.h"
#include "util/detached.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace tazu {

namespace {

const QString kHoldToRecord = QStringLiteral("Удерживайте кнопку, чтобы записать голосовое");
const QString kStartFailed = QStringLiteral("Не удалось начать запись: ");
const QString kNothingRecorded =
    QStringLiteral("Запись не получилась: микрофон ничего не записал. Попробуйте ещё раз");
const QString kTooShort = QStringLiteral("Слишком коротко — удерживайте кнопку, пока говорите");
const QString kSendFailed = QStringLiteral("Не удалось отправить запись: ");
const QString kCirclesOff = QStringLiteral("Кружки в этой группе выключены");
const QString kCirclesHere = QStringLiteral("Кружки здесь не записываются — только голосовые");
const QString kVoiceOff = QStringLiteral("Голосовые в этой группе выключены");
const QString kVoiceOn = QStringLiteral("Голосовое: удерживайте кнопку, чтобы записать");
const QString kVoiceName = QStringLiteral("голосовое");
const QString kVoiceKind = QStringLiteral("voice");

// The overlay leaves the composer's bottom free.
constexpr int kOverlayBottom = 64;
constexpr double kOverlayDim = 0.55;
constexpr double kCircleShare = 0.7;
constexpr double kCircleMax = 300;
constexpr int kSpinner = 36;

// The window dimmed around a black circle where the camera's picture would
// be; a spinner turns while no camera is ready. Pointer events pass through.
class CircleOverlay final : public QWidget {
public:
    explicit CircleOverlay(QWidget &window) : QWidget(&window), _spinner(new Spinner(kSpinner, this)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, window.width(), std::max(0, window.height() - kOverlayBottom));
        _spinner->move(_circle().center().toPoint() - QPoint(kSpinner / 2, kSpinner / 2));
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * kOverlayDim)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(_circle());
    }

private:
    [[nodiscard]] QRectF _circle() const {
        // The size comes from the window, the centre from this shorter widget, so the circle sits
        // 32 above the window's middle. A window of 400 by 800 gives 280 across; one of 1000 by
        // 800 would give 560 and is capped at 300.
        const QWidget *window = parentWidget();
        const double d = std::min(kCircleShare * std::min(window->width(), window->height()), kCircleMax);
        return {QPointF(width() / 2.0 - d / 2, height() / 2.0 - d / 2), QSizeF(d, d)};
    }

    Spinner *_spinner;
};

// Cancels and releases recorders taken from a session; their failures do not matter.
QCoro::Task<void> discard(std::shared_ptr<VoiceRecorder> voice, std::shared_ptr<CircleRecorder> circle) {
    // Both pointers are taken by value, so the coroutine itself keeps the recorders alive through
    // the waits. Either may be null.
    try {
        if (voice) {
            co_await voice->cancel();
            co_await voice->dispose();
        }
        if (circle) {
            co_await circle->cancel();
            co_await circle->dispose();
        }
    } catch (...) {
    }
}

} // namespace

RecordSession::RecordSession(qint64 chatId, ChatsModel &chats, Snack snack, QWidget &overlay, RecordTimings timings,
                             QObject *parent)
    : QObject(parent), _chatId(chatId), _chats(chats), _snack(std::move(snack)), _overlay(&overlay),
      _timings(timings), _ticker(new QTimer(this)), _hintTimer(new QTimer(this)) {
    _ticker->setInterval(_timings.tick);
    connect(_ticker, &QTimer::timeout, this, [this] {
        // The time is read from the recorder, not counted in ticks, so late ticks do not add up to
        // an error.
        _elapsed = _voiceRecorder   ? _voiceRecorder->elapsed()
                   : _circleRecorder ? _circleRecorder->elapsed()
                                     : std::chrono::milliseconds(0);
        emit changed();
    });
    _hintTimer->setSingleShot(true);
    connect(_hintTimer, &QTimer::timeout, this, [this] {
        _hint.reset();
        emit changed();
    });
}

RecordSession::~RecordSession() {
    _ticker->stop();
    _hintTimer->stop();
    // The overlay is the window's child and would otherwise stay on screen after the session.
    _removeOverlay();
    // Whatever runs is cancelled; its temporary folder goes with it.
    startDetached(discard(std::move(_voiceRecorder), std::move(_circleRecorder)), QStringLiteral("запись"));
}

double RecordSession::level() const {
    return _voiceRecorder ? _voiceRecorder->level() : 0.0;
}

double RecordSession::cancelProgress() const {
    // Sliding 55 of the 110 to the left gives 0.5.
    return std::clamp(-_dx / kCancelSlide, 0.0, 1.0);
}

double RecordSession::lockProgress() const {
    return std::clamp(-_dy / kLockSlide, 0.0, 1.0);
}

bool RecordSession::_allowed(RecMode mode) const {
    return mode == RecMode::voice ? _voiceAllowed : _circlesAllowed;
}

void RecordSession::applyAllows(bool circles, bool voice) {
    _circlesAllowed = circles;
    _voiceAllowed = voice;
    // During a recording the new permissions are only stored; the mode must not change under a
    // running recorder.
    if (_phase != RecPhase::idle) {
        return;
    }
    const RecMode before = _mode;
    // At most one of the two switches applies, since they need opposite values of `voice`. With
    // both kinds off, the mode stays as it is.
    if (_mode == RecMode::circle && !circles && voice) {
        _mode = RecMode::voice;
    }
    if (_mode == RecMode::voice && !voice && circles) {
        _mode = RecMode::circle;
    }
    if (_mode != before) {
        emit changed();
    }
}

QCoro::Task<void> RecordSession::begin() {
    if (_phase != RecPhase::idle || !_allowed(_mode)) {
        co_return;
    }
    _phase = RecPhase::starting;
    _releasePending = false;
    _dx = _dy = 0;
    _elapsed = std::chrono::milliseconds(0);
    emit changed();

    QPointer<RecordSession> self(this);
    std::exception_ptr failure;
    if (_mode == RecMode::voice) {
        const std::shared_ptr<VoiceRecorder> recorder = VoiceRecorder::make(_timings.recorder);
        // Stored before the wait so that cancel() and the destructor can reach it. The local copy
        // keeps it alive and shows afterwards whether the member was taken in between.
        _voiceRecorder = recorder;
        connect(recorder.get(), &VoiceRecorder::levelChanged, this, &RecordSession::levelChanged);
        try {
            co_await recorder->start();
        } catch (...) {
            // Only noted here: whether the session still exists has to be settled before the
            // failure can be reported.
            failure = std::current_exception();
        }
        // The page closed meanwhile, or the recorder was taken: it must not keep recording.
        if (!self || _voiceRecorder != recorder) {
            co_await discard(recorder, nullptr);
            co_return;
        }
    } else {
        const auto recorder = std::make_shared<CircleRecorder>();
        _circleRecorder = recorder;
        _showCircleOverlay();
        try {
            // Without a camera this always fails.
            co_await recorder->init();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || _circleRecorder != recorder) {
            co_await discard(nullptr, recorder);
            co_return;
        }
    }
    if (failure) {
        _fail(failure);
        co_return;
    }
    // The finger left, or the gesture was taken away, before the recorder was ready, so there is
    // nothing worth sending.
    if (_releasePending) {
        cancel(kHoldToRecord);
        co_return;
    }
    _phase = RecPhase::recording;
    Haptics::medium();
    _ticker->start();
    emit changed();
}

void RecordSession::_fail(std::exception_ptr error) {
    // Returns the session to idle before the message appears, so a new attempt can begin at once.
    const Taken taken = _detach();
    startDetached(discard(taken.voice, taken.circle), QStringLiteral("запись"));
    QString text;
    try {
        // Rethrown to sort it by type: a RecorderException brings its own text, anything else gets
        // the general prefix.
        std::rethrow_exception(error);
    } catch (const RecorderException &e) {
        text = e.message();
    } catch (...) {
        text = kStartFailed + errorMessage(std::current_exception());
    }
    _snack(text);
}

void RecordSession::drag(QPointF offset) {
    if (_phase != RecPhase::recording) {
        return;
    }
    // Movement to the right or down counts as none.
    _dx = std::min(offset.x(), 0.0);
    _dy = std::min(offset.y(), 0.0);
    // Tested before the lock, so a diagonal move past both limits, such as (-120, -80), cancels.
    // Exactly 110 does not cancel yet.
    if (-_dx > kCancelSlide) {
        cancel();
        return;
    }
    if (-_dy > kLockSlide) {
        _phase = RecPhase::locked;
        // Puts the bubble back on the button; later moves are ignored because the phase is no
        // longer recording.
        _dx = _dy = 0;
        Haptics::heavy();
    }
    emit changed();
}

void RecordSession::release() {
    if (_phase == RecPhase::starting) {
        // The recorder cannot be stopped halfway through its start, so begin() reads this flag
        // once the wait is over.
        _releasePending = true;
    } else if (_phase == RecPhase::recording) {
        startDetached(finish(), QStringLiteral("запись"));
    }
}

void RecordSession::interrupted() {
    if (_phase == RecPhase::starting) {
        _releasePending = true;
    } else if (_phase == RecPhase::recording) {
        // Unlike a release, this does not send: the recording goes on locked, and the user can
        // still send or cancel it.
        _phase = RecPhase::locked;
        _dx = _dy = 0;
        emit changed();
    }
}

QCoro::Task<void> RecordSession::finish() {
    if (_phase != RecPhase::recording && _phase != RecPhase::locked) {
        co_return;
    }
    // Taken before the first wait: the phase is idle from here on, so a second finish() returns at
    // the top and a new recording may begin while this one is being sent.
    const Taken taken = _detach();
    QPointer<RecordSession> self(this);
    // The note is sent even when the page closes meanwhile: the user let go to send it.
    ChatsModel *chats = &_chats;
    // Copied along with the model's pointer, because the members are gone if the session is
    // destroyed during a wait. The model itself must outlive the sending.
    const qint64 chatId = _chatId;
    std::optional<VoiceRecording> recording;
    std::optional<QString> problem;
    try {
        if (taken.voice) {
            recording = co_await taken.voice->stop();
        }
    } catch (...) {
        problem = kSendFailed + errorMessage(std::current_exception());
    }
    // Comes after stop() has handed over the recording, since discarding cancels the recorder.
    co_await discard(taken.voice, taken.circle);
    if (!problem && !recording) {
        problem = kNothingRecorded;
    }
    if (problem) {
        if (self) {
            _snack(*problem);
        }
        co_return;
    }
    // A note of 0.6 seconds is dropped with a hint; one of exactly 0.7 is sent.
    if (recording->seconds < kShortestSeconds) {
        if (self) {
            _showHint(kTooShort);
        }
        co_return;
    }
    ChatsModel::MediaSend options;
    options.duration = recording->seconds;
    options.wave = recording->wave;
    options.name = kVoiceName;
    try {
        auto sending = chats->sendMedia(chatId, std::move(recording->bytes), recording->mime, kVoiceKind, options);
        (void)co_await std::move(sending);
    } catch (const ApiError &e) {
        problem = e.message();
    } catch (...) {
        problem = kSendFailed + errorMessage(std::current_exception());
    }
    // Once the session is gone, a failure to send is dropped without a message.
    if (problem && self) {
        _snack(*problem);
    }
}

// Also works during the start: begin() finds its recorder gone from the member after the wait and
// gives up. When idle there is nothing to discard.
void RecordSession::cancel(const std::optional<QString> &message) {
    const Taken taken = _detach();
    startDetached(discard(taken.voice, taken.circle), QStringLiteral("запись"));
    if (message) {
        _showHint(*message);
    }
}

RecordSession::Taken RecordSession::_detach() {
    _ticker->stop();
    _removeOverlay();
    Taken taken{std::move(_voiceRecorder), std::move(_circleRecorder)};
    _voiceRecorder.reset();
    _circleRecorder.reset();
    if (taken.voice) {
        // The recorder lives on while it stops or is cancelled, and its level signals must no
        // longer move the halo.
        disconnect(taken.voice.get(), nullptr, this, nullptr);
    }
    _phase = RecPhase::idle;
    _dx = _dy = 0;
    // Emitted once the recorders, phase and offsets are settled, because listeners read them at
    // once.
    emit changed();
    return taken;
}

void RecordSession::_showHint(const QString &text) {
    // A new hint replaces the old one and gets the full time, instead of being cut off by the
    // earlier timeout.
    _hintTimer->stop();
    _hint = text;
    emit changed();
    _hintTimer->start(_timings.hint);
}

void RecordSession::toggleMode() {
    if (_phase != RecPhase::idle) {
        return;
    }
    if (_mode == RecMode::voice) {
        // A tap never switches from voice to circle; it only tells why. Circle mode is entered
        // solely in applyAllows(), when voice is off and circles are on.
        _showHint(_circlesAllowed ? kCirclesHere : kCirclesOff);
        return;
    }
    if (!_voiceAllowed) {
        _showHint(kVoiceOff);
        return;
    }
    _mode = RecMode::voice;
    // Also emits changed, which reports the new mode.
    _showHint(kVoiceOn);
}

void RecordSession::_showCircleOverlay() {
    _removeOverlay();
    // The widget may have been destroyed since the session was made.
    if (_overlay) {
        _overlayEntry = new CircleOverlay(*_overlay->window());
    }
}

void RecordSession::_removeOverlay() {
    // Does nothing when there is no overlay or the window has already deleted it, as the guarded
    // pointer is null then.
    delete _overlayEntry.data();
}

} // namespace tazu
