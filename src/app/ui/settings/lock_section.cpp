/*
 * Shows the code lock's rows and runs the dialogs behind them. Most row clicks start a detached
 * coroutine that awaits one or two dialogs and then acts on the AppLock; the lock's changed signal
 * brings the rows back in step through _sync. The dialog contents take over the accepting button,
 * so that a wrong, short or mistyped code keeps the dialog open. Changing the code and turning it
 * off first pass through confirmOld, while turning it on goes straight to newCode. The page may go
 * during an await, so the coroutines keep the lock by reference and test a QPointer before
 * touching the section again.
 */
#include "app/ui/settings/lock_section.h"

#include "app/lock/app_lock.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/password_field.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "util/detached.h"
#include "util/error.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <array>
#include <memory>

namespace tazu {

namespace {

const QString kEnable = QStringLiteral("Включить код-пароль");
const QString kEnableNote = QStringLiteral("Tazu будет спрашивать его при запуске и после перерыва");
const QString kChange = QStringLiteral("Сменить код-пароль");
const QString kAutoLock = QStringLiteral("Автоблокировка");
const QString kLockNow = QStringLiteral("Заблокировать сейчас");
const QString kDisable = QStringLiteral("Выключить код-пароль");
const QString kLockNote = QStringLiteral("Код-пароль — только на этом устройстве и только в виде отпечатка: подсмотреть "
                                     "его нельзя. Забыли — придётся выйти из аккаунта здесь и войти снова паролем от "
                                     "аккаунта.");
const QString kChanged = QStringLiteral("Код-пароль сменён");
const QString kEnabled = QStringLiteral("Код-пароль включён");
const QString kDisabled = QStringLiteral("Код-пароль выключен");

const QString kOldTitle = QStringLiteral("Нынешний код-пароль");
const QString kNewTitle = QStringLiteral("Новый код-пароль");
const QString kFirstTitle = QStringLiteral("Код-пароль");
const QString kCode = QStringLiteral("Код-пароль");
const QString kAgain = QStringLiteral("Ещё раз");
const QString kLockCancel = QStringLiteral("Отмена");
const QString kNext = QStringLiteral("Дальше");
const QString kSave = QStringLiteral("Сохранить");
const QString kWrongCode = QStringLiteral("Неверный код-пароль");
const QString kTooShort = QStringLiteral("Не короче 4 знаков");
const QString kMismatch = QStringLiteral("Код-пароли не совпадают");

// Position of the accepting button in the two-action dialogs below, cancel being 0. The same
// number is passed to finish and compared with the awaited result.
constexpr int kAcceptIndex = 1;
// Compared with QString::size, which counts UTF-16 units: a character outside the basic plane
// counts as two, so two such characters already reach 4.
constexpr qsizetype kMinCode = 4;
// The note is 12.5 px; widgets take whole pixels.
constexpr int kLockNotePx = 13;
constexpr int kNotePadding = 16;
// Wide enough for the dialogs' titles and the chooser's labels on one line.
constexpr int kFormWidth = 320;
constexpr int kChooserWidth = 360;

// The label is a plain UTF-8 pointer, which lets the table be constexpr; it is turned into a
// QString when shown.
struct Choice {
    qint64 seconds;
    const char *label;
};

// The position here is also the dialog result in _chooseAutoLock, so rows and entries must keep
// the same order.
constexpr std::array kChoices{
    Choice{60, "Через 1 минуту вне Tazu"},
    Choice{300, "Через 5 минут вне Tazu"},
    Choice{3600, "Через 1 час вне Tazu"},
    Choice{18000, "Через 5 часов вне Tazu"},
};

// An empty widget with a margin-free column. Callers add to it through layout() and change the
// margins or spacing there when they need others.
QWidget *form(QWidget *parent) {
    auto *widget = new QWidget(parent);
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return widget;
}

// Confirms the current code; closes with the accepting choice only on a match.
// Misses are not counted: the section is only reachable while unlocked.
class OldCodeDialog final : public QWidget {
public:
    // The dialog must already have its actions, because the constructor fetches the accepting
    // button from it.
    OldCodeDialog(AppLock &lock, Dialog &dialog) : _lock(lock), _dialog(dialog), _field(passwordField(kCode, this)) {
        setMinimumWidth(kFormWidth);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(_field);
        _next = dialog.action(kAcceptIndex);
        // Removes the connections from this button's click to the dialog, so that a click runs the
        // check instead of closing the dialog with an unconfirmed code.
        disconnect(_next, &Button::clicked, &dialog, nullptr);
        connect(_next, &Button::clicked, this, &OldCodeDialog::_check);
        connect(_field, &TextField::submitted, this, &OldCodeDialog::_check);
    }

private:
    void _check() { startDetached(_run(), QStringLiteral("код-пароль")); }

    // Both the button and submitting the field lead here. The outcome is either finishing the
    // dialog or resetting the field for another try.
    QCoro::Task<void> _run() {
        // Disabling the button does not stop a submit from the field, so the flag drops a second
        // start while a check is pending.
        if (_busy) {
            co_return;
        }
        _busy = true;
        _next->setEnabled(false);
        const QPointer<OldCodeDialog> self(this);
        const bool match = co_await _lock.check(_field->text());
        // The dialog may have been closed or destroyed during the check. The pointer is tested
        // first, because _dialog is itself read through this object.
        if (!self || _dialog.isFinished()) {
            co_return;
        }
        // On a match _busy stays set and the button stays disabled, so no further check can start
        // while the dialog closes.
        if (match) {
            _dialog.finish(kAcceptIndex);
            co_return;
        }
        _busy = false;
        _next->setEnabled(true);
        _field->setText({});
        _field->setError(kWrongCode);
        _field->input()->setFocus();
    }

    AppLock &_lock;
    Dialog &_dialog;
    TextField *_field;
    Button *_next;
    bool _busy = false;
};

// Takes a new code twice; closes with the accepting choice once both agree
// and the code is long enough, leaving the code in `chosen`.
class NewCodeDialog final : public QWidget {
public:
    NewCodeDialog(Dialog &dialog, std::shared_ptr<QString> chosen)
        : _dialog(dialog), _chosen(std::move(chosen)), _first(passwordField(kCode, this)),
          _second(passwordField(kAgain, this)) {
        setMinimumWidth(kFormWidth);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(_first);
        column->addWidget(_second);
        Button *save = dialog.action(kAcceptIndex);
        disconnect(save, &Button::clicked, &dialog, nullptr);
        connect(save, &Button::clicked, this, &NewCodeDialog::_save);
        // Submitting the first field moves on to the second; only the second one saves.
        connect(_first, &TextField::submitted, _second->input(), qOverload<>(&QWidget::setFocus));
        connect(_second, &TextField::submitted, this, &NewCodeDialog::_save);
    }

private:
    void _save() {
        // Taken exactly as typed: no trimming, any characters.
        const QString code = _first->text();
        // Length is tested before equality, so "abc" followed by "abd" reports a short code, not a
        // mismatch. Both errors appear on the second field, and the dialog stays open with the
        // typed text kept.
        if (code.size() < kMinCode) {
            _second->setError(kTooShort);
        } else if (code != _second->text()) {
            _second->setError(kMismatch);
        } else {
            *_chosen = code;
            // Comes after the code is stored, since finishing lets newCode go on and read it.
            _dialog.finish(kAcceptIndex);
        }
    }

    Dialog &_dialog;
    // Shared with newCode, which reads the code after the dialog has finished and must not depend
    // on this widget still existing.
    std::shared_ptr<QString> _chosen;
    TextField *_first;
    TextField *_second;
};

// Gives true only for the accepting index, which OldCodeDialog passes on after a match. Cancel
// gives 0 and a dialog closed without a choice gives an empty optional; neither equals 1.
QCoro::Task<bool> confirmOld(QWidget *host, AppLock &lock) {
    auto *dialog = new Dialog(host->window(), kOldTitle, {}, {kLockCancel, kNext});
    dialog->setContent(new OldCodeDialog(lock, *dialog));
    const std::optional<int> choice = co_await dialog->open();
    co_return choice == kAcceptIndex;
}

// Here `change` selects nothing but the title. The code is returned, not set: storing it is left
// to _setUp, and nullopt means that the user gave up.
QCoro::Task<std::optional<QString>> newCode(QWidget *host, bool change) {
    auto chosen = std::make_shared<QString>();
    auto *dialog = new Dialog(host->window(), change ? kNewTitle : kFirstTitle, {}, {kLockCancel, kSave});
    dialog->setContent(new NewCodeDialog(*dialog, chosen));
    const std::optional<int> choice = co_await dialog->open();
    if (choice != kAcceptIndex) {
        co_return std::nullopt;
    }
    co_return *chosen;
}

} // namespace

LockSection::LockSection(AppLock &lock, QWidget *header, QWidget *parent)
    : QWidget(parent), _lock(lock), _enable(new ListRow(Glyphs::lock(), kEnable, kEnableNote, this)),
      _change(new ListRow(Glyphs::password(), kChange, {}, this)),
      _autoLock(new ListRow(Glyphs::timer(), kAutoLock, {}, this)),
      _lockNow(new ListRow(Glyphs::lockClock(), kLockNow, {}, this)),
      _disable(new ListRow(Glyphs::lockOpen(), kDisable, {}, this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (header) {
        column->addWidget(header);
    }
    for (ListRow *row : {_enable, _change, _autoLock, _lockNow, _disable}) {
        column->addWidget(row);
    }
    _disable->setDanger(true);
    auto *note = new TextLabel(kLockNote, kLockNotePx, QFont::Normal, TextLabel::Tone::muted, this);
    note->setObjectName(QStringLiteral("note"));
    note->setWordWrap(true);
    auto *notePlace = form(this);
    // Replaces the zero margins set by form: 16 px at the sides, 8 px above and below.
    notePlace->layout()->setContentsMargins(kNotePadding, kNotePadding / 2, kNotePadding, kNotePadding / 2);
    notePlace->layout()->addWidget(note);
    column->addWidget(notePlace);

    connect(_enable, &ListRow::clicked, this, [this] { startDetached(_setUp(false), QStringLiteral("код-пароль")); });
    connect(_change, &ListRow::clicked, this, [this] { startDetached(_setUp(true), QStringLiteral("код-пароль")); });
    connect(_autoLock, &ListRow::clicked, this,
            [this] { startDetached(_chooseAutoLock(), QStringLiteral("автоблокировка")); });
    // Goes straight to the lock, with no dialog and no question.
    connect(_lockNow, &ListRow::clicked, &_lock, &AppLock::lockNow);
    connect(_disable, &ListRow::clicked, this, [this] { startDetached(_turnOff(), QStringLiteral("код-пароль")); });
    // The coroutines do not update the rows themselves; they rely on this signal after changing
    // the lock.
    connect(&_lock, &AppLock::changed, this, &LockSection::_sync);
    // Sets the starting visibility, before the lock has had any change to signal.
    _sync();
}

QString LockSection::autoLockLabel(qint64 seconds) {
    for (const Choice &choice : kChoices) {
        if (choice.seconds == seconds) {
            return QString::fromUtf8(choice.label);
        }
    }
    // Whole minutes, halves away from zero.
    qint64 minutes = seconds / 60;
    // The remainder takes the sign of the dividend, hence the two branches: 90 is 1 rest 30 and
    // becomes 2, 89 stays 1, and -90 is -1 rest -30 and becomes -2.
    const qint64 rest = seconds % 60;
    if (rest >= 30) {
        ++minutes;
    } else if (rest <= -30) {
        --minutes;
    }
    return QStringLiteral("Через %1 мин вне Tazu").arg(minutes);
}

// Without a code the enabling row stands alone; with one it gives way to the other four.
void LockSection::_sync() {
    const bool on = _lock.hasCode();
    _enable->setVisible(!on);
    for (ListRow *row : {_change, _autoLock, _lockNow, _disable}) {
        row->setVisible(on);
    }
    _autoLock->setSubtitle(autoLockLabel(_lock.autoLock().count()));
}

QCoro::Task<void> LockSection::_setUp(bool change) {
    const QPointer<LockSection> self(this);
    // Taken before the first await: once the section is destroyed, its _lock member can no longer
    // be read.
    AppLock &lock = _lock;
    if (change) {
        const bool confirmed = co_await confirmOld(this, lock);
        if (!confirmed) {
            co_return;
        }
    }
    // newCode needs the section as its host window's source, so the flow ends here if the page
    // went while the old code was being confirmed.
    if (!self) {
        co_return;
    }
    const std::optional<QString> code = co_await newCode(this, change);
    if (!code) {
        co_return;
    }
    QString message = change ? kChanged : kEnabled;
    try {
        // Runs even if the section has gone meanwhile, because the user has already saved the
        // code; only the message below needs the section. A TazuError replaces the success text
        // with its own.
        co_await lock.setCode(*code);
    } catch (const TazuError &error) {
        message = error.message();
    }
    if (self) {
        SnackBarHost::of(*this).show(message);
    }
}

QCoro::Task<void> LockSection::_turnOff() {
    const QPointer<LockSection> self(this);
    AppLock &lock = _lock;
    const bool confirmed = co_await confirmOld(this, lock);
    if (!confirmed) {
        co_return;
    }
    // A confirmed request is carried out whether or not the section still exists.
    lock.disable();
    if (self) {
        SnackBarHost::of(*this).show(kDisabled);
    }
}

QCoro::Task<void> LockSection::_chooseAutoLock() {
    AppLock &lock = _lock;
    // There are no action buttons: clicking a row finishes the dialog with that row's index.
    auto *dialog = new Dialog(window(), kAutoLock, {}, {});
    auto *rows = form(dialog);
    rows->setMinimumWidth(kChooserWidth);
    rows->layout()->setSpacing(0);
    const qint64 stored = lock.autoLock().count();
    for (int i = 0; i < static_cast<int>(kChoices.size()); ++i) {
        const Choice &choice = kChoices[static_cast<std::size_t>(i)];
        // A stored delay that is not in the table leaves all the choices unmarked.
        auto *row = new ListRow(Glyphs::radio(choice.seconds == stored), QString::fromUtf8(choice.label), {}, rows);
        row->setObjectName(QStringLiteral("choice%1").arg(choice.seconds));
        row->setCheckable(true);
        row->setChecked(choice.seconds == stored);
        // Captures the index by value, since the loop variable is gone by the time of the click.
        // The third row finishes with 2, which leads to 3600 seconds below.
        connect(row, &ListRow::clicked, dialog, [dialog, i] { dialog->finish(i); });
        rows->layout()->addWidget(row);
    }
    dialog->setContent(rows);
    const std::optional<int> chosen = co_await dialog->open();
    // Closing without a choice changes nothing, and the range test guards the table lookup that
    // follows.
    if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(kChoices.size())) {
        co_return;
    }
    lock.setAutoLock(std::chrono::seconds(kChoices[static_cast<std::size_t>(*chosen)].seconds));
}

} // namespace tazu
