/*
 * Follows a clean-up job on the server in a modal panel until the job is done. A poll runs from
 * _poll through _pollTask to _answered, which records a status or an error and lets _rebuild
 * derive the visible parts from the two. The timer is started only by an answer that is not yet
 * final, so polls don't overlap. After a failed poll the timer stays off and the check button is
 * what resumes polling.
 */
#include "app/ui/chat/owner/clear_progress.h"

#include "app/data/media_format.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/text_label.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tazu {

namespace {

const QString kTitleRunning = QStringLiteral("Очистка серверных копий");
const QString kTitleDone = QStringLiteral("Очистка завершена");
const QString kCompaction = QStringLiteral("Место на диске освободится после уплотнения хранилища.");
const QString kPollFailed =
    QStringLiteral("Нет связи с сервером. Очистка могла продолжиться; проверь состояние.");
const QString kCheck = QStringLiteral("Проверить");
const QString kHide = QStringLiteral("Скрыть");
const QString kClearClose = QStringLiteral("Закрыть");

constexpr int kMaxWidth = 440;
constexpr int kClearGap = 12;
constexpr int kTitleGap = 16;
constexpr int kActionsGap = 24;
constexpr int kActionSpacing = 8;

// Each arg call fills the lowest remaining marker, so the calls must keep the order of the text.
// With 3 of 10 removed and 1 failed, the first line ends in "3 из 10" and the last in 1.
QString figures(const ClearProgress::Status &status) {
    return QStringLiteral("Удалено: %1 из %2\nОбъём: %3\nНе удалось удалить: %4")
        .arg(status.removed)
        .arg(status.total)
        .arg(formatBytes(status.bytes))
        .arg(status.failed);
}

} // namespace

ClearProgress::ClearProgress(QWidget *host, ClearJob job, ClearProgressTimings timings)
    : ModalLayer(host, {kit::kDialogRadius, kit::kDialogRadius}, true), _job(std::move(job)),
      _timer(new QTimer(this)),
      _title(new TextLabel(kTitleRunning, kit::kDialogTitlePx, QFont::Normal, TextLabel::Tone::normal)),
      _bar(new LinearProgress), _figures(new TextLabel({}, kit::kDialogBodyPx, QFont::Normal,
                                                       TextLabel::Tone::variant)),
      _compaction(new TextLabel(kCompaction, kit::kDialogBodyPx, QFont::Normal, TextLabel::Tone::variant)),
      _failure(new TextLabel(kPollFailed, kit::kDialogBodyPx, QFont::Normal, TextLabel::Tone::error)),
      _check(new Button(Button::Kind::text, kCheck)), _close(new Button(Button::Kind::text, kHide)) {
    setObjectName(QStringLiteral("clearProgress"));
    // The job runs on the server whatever happens here; only the buttons close this.
    setDismissible(false);
    // The bar is given no value here or later; how far the job has come is told by the figures.
    _bar->setValue(std::nullopt);
    for (TextLabel *label : {_title, _figures, _compaction, _failure}) {
        label->setWordWrap(true);
    }
    auto *column = new QVBoxLayout(panel());
    column->setContentsMargins(kit::kDialogPadding, kit::kDialogPadding, kit::kDialogPadding, kit::kDialogPadding);
    column->setSpacing(kClearGap);
    column->addWidget(_title);
    // Added spacing comes on top of the layout's own, hence the subtraction: 12 + 4 gives the 16
    // wanted under the title, and 12 + 12 gives the 24 above the buttons.
    column->addSpacing(kTitleGap - kClearGap);
    for (QWidget *item : std::initializer_list<QWidget *>{_bar, _figures, _compaction, _failure}) {
        column->addWidget(item);
    }
    column->addSpacing(kActionsGap - kClearGap);
    auto *row = new QHBoxLayout;
    row->setSpacing(kActionSpacing);
    row->addStretch(1);
    row->addWidget(_check);
    row->addWidget(_close);
    column->addLayout(row);

    // The interval counts from an answer and not from the request, so a slow server is not asked
    // again while it is still answering.
    _timer->setSingleShot(true);
    _timer->setInterval(timings.poll);
    connect(_timer, &QTimer::timeout, this, &ClearProgress::_poll);
    connect(_check, &Button::clicked, this, &ClearProgress::_poll);
    connect(_close, &Button::clicked, this, [this] { finish(0); });
    // Closing stops the polling; the job goes on on the server.
    connect(this, &ModalLayer::chosen, _timer, &QTimer::stop);
    // Sets the initial visibility before the first poll, which starts here without waiting for the
    // dialog to be opened.
    _rebuild();
    _poll();
}

ClearProgress::~ClearProgress() = default;

bool ClearProgress::pollPending() const {
    return _timer->isActive();
}

QString ClearProgress::titleText() const {
    return _title->text();
}

// Reached from the timer and from the check button. A call during a running poll or after closing
// does nothing.
void ClearProgress::_poll() {
    if (_inFlight || isFinished()) {
        return;
    }
    _timer->stop();
    _inFlight = true;
    // The coroutine gets its own job argument, so it needs nothing from the dialog while it waits.
    startDetached(_pollTask(QPointer<ClearProgress>(this), _job), kTitleRunning);
}

QCoro::Task<void> ClearProgress::_pollTask(QPointer<ClearProgress> self, ClearJob job) {
    std::optional<Status> status;
    try {
        status = co_await job.status();
    } catch (const std::exception &) {
        // Any failure parks the dialog until "Проверить".
        status.reset();
    }
    // The dialog may have been deleted during the wait; the answer is then dropped.
    if (self) {
        self->_answered(status);
    }
}

void ClearProgress::_answered(const std::optional<Status> &status) {
    // Cleared before anything else, since a flag left set would make _poll refuse all later calls.
    _inFlight = false;
    if (isFinished()) {
        return;
    }
    if (status) {
        _status = status;
        _error.reset();
        if (!status->done) {
            _timer->start();
        }
    } else {
        // _status is left alone, so the last known figures stay visible beside the error text.
        _error = kPollFailed;
    }
    _rebuild();
}

// Before the first answer only the bar shows, and with a running status the figures join it. An
// error replaces the bar with the failure text and the check button. A finished job shows the
// figures and the note on disk space, and the close button changes its label.
void ClearProgress::_rebuild() {
    const bool done = _status && _status->done;
    _title->setText(done ? kTitleDone : kTitleRunning);
    _bar->setVisible(!done && !_error);
    _figures->setVisible(_status.has_value());
    if (_status) {
        _figures->setText(figures(*_status));
    }
    _compaction->setVisible(done);
    _failure->setVisible(_error.has_value());
    _check->setVisible(_error.has_value());
    _close->setText(done ? kClearClose : kHide);
    // The layout is brought up to date first, because showing and hiding labels changes the size
    // the panel needs before _place positions it.
    panel()->layout()->activate();
    _place();
}

QRect ClearProgress::_panelRect(double t) const {
    // Only the width is limited, to 440; the height is left open because the texts wrap and come
    // and go.
    return _centred({kMaxWidth, QWIDGETSIZE_MAX}, false, t);
}

} // namespace tazu
