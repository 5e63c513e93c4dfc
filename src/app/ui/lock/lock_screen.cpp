/*
 * Builds the page for entering the code and runs its two actions, trying the code and signing out,
 * as coroutines started from the controls. Both use one busy flag so that their work does not
 * overlap, and a single sync step derives what is enabled and shown from that flag and from the
 * wait the lock reports. A timer repeats the sync while a wait runs. The page can be deleted
 * during an await, so each action keeps a guarded pointer to it and checks that before touching
 * members.
 */
#include "app/ui/lock/lock_screen.h"

#include "app/lock/app_lock.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/focus_cycle.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/password_field.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/tazu_logo.h"
#include "util/detached.h"

#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tazu {

namespace {

const QString kTitle = QStringLiteral("Tazu заблокирован");
const QString kSubtitle = QStringLiteral("Введите код-пароль");
const QString kCode = QStringLiteral("Код-пароль");
const QString kOpen = QStringLiteral("Открыть");
const QString kChecking = QStringLiteral("Проверяю…");
const QString kWrong = QStringLiteral("Неверный код-пароль");
const QString kWaitPrefix = QStringLiteral("Слишком много попыток — подождите ");
const QString kForgot = QStringLiteral("Забыли код-пароль?");
const QString kForgotText = QStringLiteral("Сбросить его можно только вместе с выходом из аккаунта на этом устройстве. "
                                           "Переписка останется: войдите снова по @имени и паролю от аккаунта.");
const QString kCancel = QStringLiteral("Отмена");
const QString kSignOut = QStringLiteral("Выйти из аккаунта");

// Position of kSignOut in the button list given to the dialog, counted from 0; the two have to
// change together.
constexpr int kSignOutChoice = 1;
constexpr int kMaxWidth = 340;
constexpr int kPadding = 24;
constexpr double kLogoSize = 76;
constexpr int kTitlePx = 21;
constexpr int kSubtitlePx = 15;
constexpr int kCodePx = 20;
constexpr double kCodeSpacing = 4;
constexpr int kWaitPx = 14;
constexpr int kLogoGap = 20;
constexpr int kTitleGap = 6;
constexpr int kFieldGap = 24;
constexpr int kButtonGap = 16;
constexpr int kForgotGap = 8;

} // namespace

LockScreen::LockScreen(AppLock &lock, TazuClient &client, const Appearance *appearance, Timings timings,
                       QWidget *parent)
    : QWidget(parent), _lock(lock), _client(client), _timer(new QTimer(this)) {
    QVBoxLayout *layout = addCentredColumn(*this, kMaxWidth, kPadding);
    QWidget *column = layout->parentWidget();
    layout->addWidget(new TazuLogo(kLogoSize, appearance, column), 0, Qt::AlignHCenter);
    layout->addSpacing(kLogoGap);
    auto *title = new TextLabel(kTitle, kTitlePx, QFont::Medium, TextLabel::Tone::normal, column);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addSpacing(kTitleGap);
    auto *subtitle = new TextLabel(kSubtitle, kSubtitlePx, QFont::Normal, TextLabel::Tone::muted, column);
    subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(subtitle);
    layout->addSpacing(kFieldGap);

    _field = passwordField(kCode, column);
    QFont codeFont = kit::font(kCodePx);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, kCodeSpacing);
    _field->input()->setFont(codeFont);
    layout->addWidget(_field);
    _wait = new TextLabel({}, kWaitPx, QFont::Normal, TextLabel::Tone::error, column);
    _wait->setAlignment(Qt::AlignCenter);
    _wait->setWordWrap(true);
    layout->addWidget(_wait);
    layout->addSpacing(kButtonGap);
    _open = new Button(Button::Kind::filled, kOpen, column);
    layout->addWidget(_open);
    layout->addSpacing(kForgotGap);
    _forgot = new Button(Button::Kind::text, kForgot, column);
    layout->addWidget(_forgot, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(_field, &TextField::submitted, this, [this] { startDetached(_try(), QStringLiteral("код-пароль")); });
    connect(_open, &Button::clicked, this, [this] { startDetached(_try(), QStringLiteral("код-пароль")); });
    connect(_forgot, &Button::clicked, this, [this] { startDetached(_forget(), QStringLiteral("выход")); });
    connect(&_lock, &AppLock::changed, this, &LockScreen::_sync);
    connect(_timer, &QTimer::timeout, this, &LockScreen::_tick);
    _timer->start(timings.tick);
    // Seeded with the present state, so a wait already running when the page is built is noticed
    // when it ends.
    _waited = _lock.waitLeft().count() > 0;
    _sync();
}

QString LockScreen::waitText(std::chrono::milliseconds left) {
    // Part seconds are cut off and one is added, so a running wait never reads 0: 400 ms gives 1.
    // At 59000 ms the sum is 60, which goes on to minutes as (60 + 59) / 60 = 1; 60000 ms gives 61
    // and so 2 minutes.
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(left).count() + 1;
    if (seconds < 60) {
        return QStringLiteral("%1 с").arg(seconds);
    }
    return QStringLiteral("%1 мин").arg((seconds + 59) / 60);
}

// Works everything out anew from the lock and _busy, so it may be called at any time and any
// number of times. Each change of _busy needs a call after it, or the controls keep their old
// state.
void LockScreen::_sync() {
    const std::chrono::milliseconds left = _lock.waitLeft();
    const bool waiting = left.count() > 0;
    const bool ready = !waiting && !_busy;
    _field->setEnabled(ready);
    _open->setEnabled(ready);
    // Stays usable during a wait, since signing out needs no code.
    _forgot->setEnabled(!_busy);
    _open->setText(_busy ? kChecking : kOpen);
    _wait->setVisible(waiting);
    if (waiting) {
        _wait->setText(kWaitPrefix + waitText(left));
    }
}

void LockScreen::_focusField() {
    // Not from under the forgotten-code dialog.
    if (_field->isEnabled() && !findChild<Dialog *>()) {
        _field->input()->setFocus();
    }
}

void LockScreen::_tick() {
    // A hidden page leaves _waited as it was, so a wait that ends meanwhile is still caught by the
    // first tick after it is shown.
    if (!isVisible()) {
        return;
    }
    // Every second of a wait, and once more when it has run out.
    const bool waiting = _lock.waitLeft().count() > 0;
    // True on one tick only. The sync it causes enables the field again, which has to happen
    // before _focusField looks at it.
    const bool ended = _waited && !waiting;
    if (waiting || ended) {
        _sync();
    }
    _waited = waiting;
    if (ended) {
        _focusField();
    }
}

QCoro::Task<void> LockScreen::_try() {
    const QString code = _field->text();
    // An empty code never reaches the lock, and a second submit during a check or a wait ends here
    // whatever the controls allow.
    if (code.isEmpty() || _busy || _lock.waitLeft().count() > 0) {
        co_return;
    }
    _busy = true;
    _field->setError({});
    _sync();
    // Taken before the await, as opening the lock makes the gate drop this page.
    const QPointer<LockScreen> self(this);
    AppLock &lock = _lock;
    const bool opened = co_await lock.unlock(code);
    if (!self) {
        co_return;
    }
    _busy = false;
    if (opened) {
        // The gate takes the screen away.
        _sync();
        co_return;
    }
    _field->setText({});
    // Noted here as well as in _tick, so that a wait shorter than one tick is still seen to end.
    // If this attempt started a wait, the wait line speaks for it and the wrong-code text stays
    // out.
    _waited = lock.waitLeft().count() > 0;
    _field->setError(_waited ? QString() : kWrong);
    _sync();
    // The field lost the focus when it was disabled for the check. During a wait it is still
    // disabled and this does nothing; _tick gives the focus back later.
    _focusField();
}

QCoro::Task<void> LockScreen::_forget() {
    if (_busy) {
        co_return;
    }
    const QPointer<LockScreen> self(this);
    AppLock &lock = _lock;
    TazuClient &client = _client;
    auto *dialog = new Dialog(this, kForgot, kForgotText, {kCancel, kSignOut});
    const std::optional<int> choice = co_await dialog->open();
    // A dialog closed without a choice compares unequal too. _busy is read again because the page
    // was not marked busy while the dialog stood open.
    if (choice != kSignOutChoice || !self || _busy) {
        co_return;
    }
    // The cover stays until the account is signed out, however long the
    // server takes: nobody without the code sees the app meanwhile.
    _busy = true;
    _sync();
    try {
        co_await client.logout();
    } catch (...) {
        // After a failed sign-out the page becomes usable again and the lock stays as it was; the
        // error goes on to startDetached.
        if (self) {
            _busy = false;
            _sync();
        }
        throw;
    }
    // Done even if the page has gone by now, hence the local reference, and only once logout has
    // returned without an error.
    lock.disable();
    if (self) {
        _busy = false;
        _sync();
    }
}

void LockScreen::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

void LockScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _focusField();
}

bool LockScreen::focusNextPrevChild(bool next) {
    cycleFocus(*this, next);
    // True tells Qt that the key is dealt with; otherwise Tab would go on as an ordinary key
    // press.
    return true;
}

} // namespace tazu
