#pragma once

#include "app/media/voice_recorder.h"

#include <QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tazu {

class Animation;
class BottomSheet;
class ChatsModel;
class CircleRecorder;
class Providers;

// Asks the user for files to send: the desktop's open dialog over `parent`,
// titled and filtered for media or any file. Empty when nothing was picked.
using FilePicker = std::function<QCoro::Task<QStringList>(QWidget &parent, bool media)>;
[[nodiscard]] QCoro::Task<QStringList> pickWithDialog(QWidget &parent, bool media);

// The attach menu's sheet over `host`: "Фото или видео" only when photos
// are allowed, then "Файл" and "Файл напрямую" with its note.
[[nodiscard]] BottomSheet *attachSheet(QWidget &host, bool photosAllowed);

// The composer's attach menu over the page's window: photos and videos
// (when allowed), files, or a file shared directly from this device. The
// pick goes on while `owner` lives (the chat's composer state, which a page
// rebuilt for the other layout keeps), whatever becomes of the page.
QCoro::Task<void> showAttachMenu(QWidget &page, QObject &owner, Providers &providers, qint64 chatId,
                                 bool photosAllowed, std::optional<qint64> replyTo, FilePicker picker = pickWithDialog);
// Picks files and sends them, as media or as plain files, while `owner` lives.
QCoro::Task<void> sendPickedFiles(QWidget &page, QObject &owner, Providers &providers, qint64 chatId, bool media,
                                  std::optional<qint64> replyTo, FilePicker picker);

enum class RecMode { voice, circle };
enum class RecPhase {
    idle,
    // The recorder is being started.
    starting,
    // The button is held.
    recording,
    // The recording goes on without the finger.
    locked,
};

struct RecordTimings final {
    // A press this long starts a recording; a shorter one is a tap.
    std::chrono::milliseconds longPress{250};
    // The elapsed time is read this often.
    std::chrono::milliseconds tick{100};
    std::chrono::milliseconds hint{3000};
    VoiceRecorderTimings recorder{};
};

// A chat page's recording of voice notes (and, where a camera exists,
// round videos): it starts and stops the recorder, follows the finger
// (left cancels, up locks), keeps the time and hints, and sends the note.
// Made on first use by the composer, disposed with the page.
class RecordSession final : public QObject {
    Q_OBJECT

public:
    using Snack = std::function<void(const QString &)>;

    static constexpr double kCancelSlide = 110;
    static constexpr double kLockSlide = 70;
    // Shorter notes are not sent.
    static constexpr double kShortestSeconds = 0.7;

    // `overlay` is a widget of the window that gets the round-video overlay.
    RecordSession(qint64 chatId, ChatsModel &chats, Snack snack, QWidget &overlay, RecordTimings timings = {},
                  QObject *parent = nullptr);
    ~RecordSession() override;

    [[nodiscard]] RecMode mode() const { return _mode; }
    [[nodiscard]] RecPhase phase() const { return _phase; }
    [[nodiscard]] bool voiceAllowed() const { return _voiceAllowed; }
    [[nodiscard]] bool circlesAllowed() const { return _circlesAllowed; }
    [[nodiscard]] bool allowsAny() const { return _circlesAllowed || _voiceAllowed; }
    [[nodiscard]] std::chrono::milliseconds elapsed() const { return _elapsed; }
    [[nodiscard]] double dx() const { return _dx; }
    [[nodiscard]] double dy() const { return _dy; }
    // A hint the composer's field shows while the session holds one.
    [[nodiscard]] const std::optional<QString> &hint() const { return _hint; }
    // The running voice recorder's level, 0..1.
    [[nodiscard]] double level() const;
    [[nodiscard]] bool voiceRunning() const { return _voiceRecorder != nullptr; }
    [[nodiscard]] double cancelProgress() const;
    [[nodiscard]] double lockProgress() const;
    [[nodiscard]] const RecordTimings &timings() const { return _timings; }

    // The chat's permissions, on every build of the composer.
    void applyAllows(bool circles, bool voice);
    // The long press began.
    QCoro::Task<void> begin();
    // The finger moved by `offset` from the press point.
    void drag(QPointF offset);
    // The long press ended.
    void release();
    // The gesture was taken away while the button was held.
    void interrupted();
    // Sends the recording: the finger lifted, or the send tap while locked.
    QCoro::Task<void> finish();
    // Discards the recording; `message` becomes a hint.
    void cancel(const std::optional<QString> &message = std::nullopt);
    // A tap on the idle button.
    void toggleMode();

signals:
    void changed();
    void levelChanged(double level);

private:
    struct Taken {
        std::shared_ptr<VoiceRecorder> voice;
        std::shared_ptr<CircleRecorder> circle;
    };

    [[nodiscard]] bool _allowed(RecMode mode) const;
    Taken _detach();
    void _showHint(const QString &text);
    void _showCircleOverlay();
    void _removeOverlay();
    void _fail(std::exception_ptr error);

    qint64 _chatId;
    ChatsModel &_chats;
    Snack _snack;
    QPointer<QWidget> _overlay;
    RecordTimings _timings;
    RecMode _mode = RecMode::voice;
    RecPhase _phase = RecPhase::idle;
    bool _voiceAllowed = true;
    bool _circlesAllowed = true;
    std::chrono::milliseconds _elapsed{0};
    double _dx = 0;
    double _dy = 0;
    std::shared_ptr<VoiceRecorder> _voiceRecorder;
    std::shared_ptr<CircleRecorder> _circleRecorder;
    QTimer *_ticker;
    QPointer<QWidget> _overlayEntry;
    bool _releasePending = false;
    std::optional<QString> _hint;
    QTimer *_hintTimer;
};

// The hold-to-record button: a tap switches the mode (or sends a locked
// recording), a long press records. While a recording runs, its bubble,
// halo and lock hint are drawn over the window, beyond the button.
class RecordButton final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 48;

    explicit RecordButton(RecordSession &session, QWidget *parent = nullptr);
    ~RecordButton() override;

    // The halo's diameter now.
    [[nodiscard]] double haloDiameter() const { return _halo; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    class Bubble;

    void _longPress();
    void _sync();
    void _interrupt();

    RecordSession &_session;
    QTimer *_pressTimer;
    QPointF _pressAt;
    bool _pressed = false;
    bool _holding = false;
    Animation *_haloMotion;
    double _halo = 0;
    QPointer<Bubble> _bubble;
};

// What stands in for the input row while a recording starts or runs: the
// blinking dot, the time and the slide hint, or "Отмена" once locked.
class RecordingBar final : public QWidget {
    Q_OBJECT

public:
    explicit RecordingBar(RecordSession &session, QWidget *parent = nullptr);

    // The dot's opacity now.
    [[nodiscard]] double dotOpacity() const { return _dot; }
    [[nodiscard]] QWidget &cancelButton() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _sync();
    void _fade(bool up);
    // Where the room after the time begins.
    [[nodiscard]] double _restLeft() const;

    RecordSession &_session;
    Animation *_fader;
    double _dot = 1;
    QWidget *_cancel;
};

} // namespace tazu
