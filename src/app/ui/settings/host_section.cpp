/*
 * A form that installs a server over SSH, shows the log and then offers to switch to the new
 * server. `_install` checks the fields and starts `_runInstall`, which gives `_run` the target,
 * the password, a sink for the log and a check for the server's key; the outcome ends up either in
 * `_url` with the switch button or in the error line. `_setError`, `_setUrl` and `_setRunning`
 * keep the state and its widgets in step, so changes should go through them. The install may
 * outlive the section, so its callbacks hold a guarded pointer.
 */
#include "app/ui/settings/host_section.h"

#include "app/host/host_keys.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/password_field.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/settings/host_log_box.h"
#include "app/ui/settings/settings_icons.h"
#include "util/detached.h"
#include "util/error.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kPaddingH = 16;
constexpr int kGap = 12;
constexpr int kIntroPx = 14;
constexpr int kHelperPx = 12;
constexpr int kHelperGap = 4;
constexpr int kHostSpinnerPx = 18;
// Used both for placing the eye and for the text margin that keeps its room, so the two stay in
// step.
constexpr int kEyeRight = 4;

const QString kIntro = QStringLiteral(
    "Приложение само зайдёт по SSH, скачает Tazu, поставит Docker, если его нет, и выпустит сертификат. Нужен root или "
    "sudo без пароля. Пароль только для этого входа: он не сохраняется и не уходит на другие серверы. Обычно это "
    "занимает до 20 минут.");
const QString kAddressLabel = QStringLiteral("IP или имя сервера");
const QString kHostAddressHint = QStringLiteral("203.0.113.10 или 203.0.113.10:22");
const QString kUserLabel = QStringLiteral("Пользователь SSH");
const QString kPasswordLabel = QStringLiteral("Пароль SSH");
const QString kPasswordHelper = QStringLiteral("Не сохраняется");
const QString kShowPassword = QStringLiteral("Показать пароль");
const QString kHidePassword = QStringLiteral("Скрыть пароль");
const QString kDomainLabel = QStringLiteral("Домен");
const QString kDomainHint = QStringLiteral("Необязательно. Без домена — сертификат на IP");
const QString kInstall = QStringLiteral("Поднять сервер");
const QString kInstalling = QStringLiteral("Поднимаю сервер…");
const QString kSwitchTo = QStringLiteral("Переключиться на ");
const QString kNoAddress = QStringLiteral("Укажите адрес сервера");
const QString kNoUser = QStringLiteral("Укажите пользователя SSH");
const QString kBadTarget = QStringLiteral("Проверьте адрес и пользователя");
const QString kNoPassword = QStringLiteral("Укажите пароль SSH");
const QString kFailed = QStringLiteral("Не удалось поднять сервер");
const QString kKeyTitle = QStringLiteral("Ключ сервера");
const QString kKeyText = QStringLiteral("Первый заход на свой сервер. Сверьте отпечаток, если знаете его.");
const QString kKeyChangedTitle = QStringLiteral("Ключ сервера изменился");
const QString kKeyChangedText = QStringLiteral(
    "Сервер показал не тот ключ, что вы приняли в прошлый раз. Так бывает после переустановки системы — или когда кто-то "
    "встал между вами и сервером. Если не знаете причины, нажмите «Отмена».");
const QString kKeyNow = QStringLiteral("Сейчас");
const QString kKeyBefore = QStringLiteral("В прошлый раз");
const QString kHostCancel = QStringLiteral("Отмена");
const QString kAccept = QStringLiteral("Принять");
const QString kHostWhat = QStringLiteral("свой сервер");

// Draws nothing but keeps an icon's room in a button, where the spinner turns.
Icon blankIcon() {
    // Static, so the picture is parsed once.
    static const Icon icon = Icon::fromSvg(QByteArrayLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"/>)"));
    return icon;
}

void addressKeyboard(TextField &field) {
    // These are hints for input methods such as on-screen keyboards; whether the text is valid is
    // decided in `_target`.
    field.input()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
}

} // namespace

// The eyes are children of `_password` and the spinner is a child of `_installButton`, so those
// two have to be initialised before them. None of the three is in a layout; `eventFilter` puts
// them in place.
HostSection::HostSection(QWidget *header, Prefs &prefs, OnSwitch onSwitch, Run run, QWidget *parent)
    : QWidget(parent), _prefs(prefs), _onSwitch(std::move(onSwitch)), _run(std::move(run)),
      _address(new TextField(kAddressLabel)),
      _user(new TextField(kUserLabel)), _password(tazu::passwordField(kPasswordLabel)), _domain(new TextField(kDomainLabel)),
      _showPassword(new IconButton(SettingsIcons::eye(), kShowPassword, _password)),
      _hidePassword(new IconButton(SettingsIcons::eyeOff(), kHidePassword, _password)),
      _errorLine(new TextLabel({}, kIntroPx, QFont::Normal, TextLabel::Tone::error)),
      _installButton(new Button(Button::Kind::filled, kInstall)), _spinner(new Spinner(kHostSpinnerPx, _installButton)),
      _switchButton(new Button(Button::Kind::tonal, {})), _logBox(new HostLogBox) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (header) {
        column->addWidget(header);
    }
    auto *body = new QVBoxLayout;
    body->setContentsMargins(kPaddingH, 0, kPaddingH, 0);
    body->setSpacing(kGap);
    column->addLayout(body);

    auto *intro = new TextLabel(kIntro, kIntroPx, QFont::Normal, TextLabel::Tone::muted);
    intro->setWordWrap(true);
    body->addWidget(intro);

    _address->setHint(kHostAddressHint);
    addressKeyboard(*_address);
    _domain->setHint(kDomainHint);
    addressKeyboard(*_domain);
    _password->input()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                            | Qt::ImhNoAutoUppercase);
    // Keeps a long password from running under the eye.
    _password->input()->setTextMargins(0, 0, kit::kRowIconPx + kEyeRight, 0);
    _password->installEventFilter(this);
    // An open eye while hidden, a crossed-out one while shown.
    _hidePassword->hide();
    for (IconButton *eye : {_showPassword, _hidePassword}) {
        // Reached by Tab but not focused by a click, so the cursor stays in the field when the
        // password is shown or hidden.
        eye->setFocusPolicy(Qt::TabFocus);
        connect(eye, &IconButton::clicked, this, &HostSection::_togglePassword);
    }
    auto *helper = new TextLabel(kPasswordHelper, kHelperPx, QFont::Normal, TextLabel::Tone::muted);
    // Under the field, in line with its text.
    auto *helperRow = new QHBoxLayout;
    helperRow->setContentsMargins(kit::kFieldPaddingH, 0, 0, 0);
    helperRow->addWidget(helper);
    auto *passwordBlock = new QVBoxLayout;
    passwordBlock->setSpacing(kHelperGap);
    passwordBlock->addWidget(_password);
    passwordBlock->addLayout(helperRow);
    body->addWidget(_address);
    body->addWidget(_user);
    body->addLayout(passwordBlock);
    body->addWidget(_domain);
    // The password is left out on purpose: it does not change which server the form names.
    // `_runInstall` also empties it right after setting the address to switch to, and a link to
    // `_edited` would drop that address again.
    for (TextField *field : {_address, _user, _domain}) {
        connect(field, &TextField::textChanged, this, &HostSection::_edited);
    }
    connect(_address, &TextField::submitted, this, &HostSection::_install);
    connect(_user, &TextField::submitted, this, &HostSection::_install);
    connect(_password, &TextField::submitted, this, &HostSection::_install);
    connect(_domain, &TextField::submitted, this, &HostSection::_install);

    _errorLine->setWordWrap(true);
    _errorLine->setObjectName(QStringLiteral("hostError"));
    _errorLine->hide();
    body->addWidget(_errorLine);

    _installButton->setIcon(Glyphs::server());
    _installButton->installEventFilter(this);
    _spinner->hide();
    connect(_installButton, &Button::clicked, this, &HostSection::_install);
    _switchButton->setIcon(SettingsIcons::swap());
    _switchButton->hide();
    connect(_switchButton, &Button::clicked, this, &HostSection::_switch);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(kGap);
    buttons->addWidget(_installButton);
    buttons->addWidget(_switchButton);
    buttons->addStretch();
    body->addLayout(buttons);

    _logBox->hide();
    body->addWidget(_logBox);
}

HostSection::~HostSection() {
    // The fields go with the section; their listeners with them.
    for (TextField *field : {_address, _user, _domain}) {
        // Child widgets are deleted in the destructor of `QWidget`, when the `HostSection` part is
        // already gone. A change signalled by a field at that point must not reach `_edited`.
        disconnect(field, nullptr, this, nullptr);
    }
}

QString HostSection::error() const {
    // `isHidden` tells whether the line itself was hidden. `isVisible` would also be false while
    // the whole section is off screen, and an error would be lost.
    return _errorLine->isHidden() ? QString() : _errorLine->text();
}

bool HostSection::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize) {
        if (watched == _password) {
            // The eye sits at the field's end, in the middle of its box (the
            // field shows no error line under it).
            for (IconButton *eye : {_showPassword, _hidePassword}) {
                const QSize size = eye->sizeHint();
                // A field 300 px wide and 56 px high with an eye of 40 by 40 puts the eye at x =
                // 300 - 40 - 4 = 256 and y = 8. Both eyes get a place, though one is hidden, so
                // toggling needs no new layout.
                eye->setGeometry(_password->width() - size.width() - kEyeRight, (_password->height() - size.height()) / 2,
                                 size.width(), size.height());
            }
        } else if (watched == _installButton) {
            _placeSpinner();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HostSection::_placeSpinner() {
    // Where the button draws its icon: the icon and the label centred together.
    const QFontMetrics metrics(kit::font(kit::kFilledLabelPx, QFont::Medium));
    const int content = metrics.horizontalAdvance(_installButton->text()) + kit::kButtonIconPx + kit::kButtonIconGap;
    // The first term is the left edge of the centred icon and label, the second centres the
    // spinner in the icon's box: in a box of 20 px the 18 px spinner moves 1 px to the right.
    const int x = (_installButton->width() - content) / 2 + (kit::kButtonIconPx - kHostSpinnerPx) / 2;
    _spinner->move(x, (_installButton->height() - kHostSpinnerPx) / 2);
}

void HostSection::_togglePassword() {
    _passwordHidden = !_passwordHidden;
    _password->input()->setEchoMode(_passwordHidden ? QLineEdit::Password : QLineEdit::Normal);
    // Exactly one of the eyes is shown, and both lead to this method.
    _showPassword->setVisible(_passwordHidden);
    _hidePassword->setVisible(!_passwordHidden);
}

std::optional<HostTarget> HostSection::_target() const {
    try {
        return HostTarget::parse(_domain->text(), _address->text(), _user->text());
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

QString HostSection::_whyParse() const {
    // Called after parsing has failed, to name the likeliest reason. An empty field is reported
    // before the general text, and the address before the user.
    if (_address->text().trimmed().isEmpty()) {
        return kNoAddress;
    }
    if (_user->text().trimmed().isEmpty()) {
        return kNoUser;
    }
    return kBadTarget;
}

void HostSection::_install() {
    // Enter in a field gets here as well as the button, so the check cannot be left to the
    // disabled button alone.
    if (_running) {
        return;
    }
    const std::optional<HostTarget> target = _target();
    if (!target) {
        _setError(_whyParse());
        return;
    }
    // Taken as typed, without trimming, since spaces may belong to a password.
    const QString password = _password->text();
    if (password.isEmpty()) {
        _setError(kNoPassword);
        return;
    }
    // What the last run left goes first, so that its error, log and switch button are not taken
    // for those of the new one.
    _setError(std::nullopt);
    _setUrl(std::nullopt);
    _logBox->clear();
    _logBox->hide();
    // Has to come before the start: the coroutine runs at once up to its first suspension, and if
    // it finished there, a later call would leave the form locked.
    _setRunning(true);
    startDetached(_runInstall(*target, password), kHostWhat);
}

// Both arguments are taken by value, because the coroutine goes on after the locals of `_install`
// are gone.
QCoro::Task<void> HostSection::_runInstall(HostTarget target, QString password) {
    const QPointer<HostSection> self(this);
    // The callback holds only the guarded pointer. If the section is gone when the question comes,
    // `_acceptKey` answers no.
    const HostKeyCheck acceptKey =
        rememberedKeyCheck(HostKeys(_prefs), target, [self](QString fingerprint, std::optional<QString> before) {
            return _acceptKey(self, std::move(fingerprint), std::move(before));
        });
    const HostLogOut log = [self](const QString &text) {
        // Output that arrives after the section is gone is dropped.
        if (self) {
            self->_append(text);
        }
    };
    // Made before the await: GCC 12 mishandles temporaries inside one.
    QCoro::Task<HostInstallResult> running = _run(acceptKey, log, std::move(password), std::move(target));
    const HostInstallResult result = co_await std::move(running);
    if (!self) {
        co_return;
    }
    _setRunning(false);
    if (result.ok) {
        _setUrl(result.url);
        _setError(std::nullopt);
        // Wiped once it has served its purpose. After a failure it stays, so that the user can try
        // again without typing it anew.
        _password->setText({});
    } else {
        _setUrl(std::nullopt);
        _setError(result.message.value_or(kFailed));
    }
}

// Asks the user about the server's key and returns true only on an explicit yes. A value in
// `before` means that another key was accepted earlier: the dialog then warns and shows both
// fingerprints, the present one first.
QCoro::Task<bool> HostSection::_acceptKey(QPointer<HostSection> section, QString fingerprint,
                                          std::optional<QString> before) {
    if (!section) {
        co_return false;
    }
    auto *dialog = new Dialog(section->window(), before ? kKeyChangedTitle : kKeyTitle,
                              before ? kKeyChangedText : kKeyText, {kHostCancel, kAccept});
    dialog->setObjectName(QStringLiteral("hostKeyDialog"));
    // The question has to be answered with one of the buttons, not closed in passing.
    dialog->setDismissible(false);
    const QColor text = kit::colour(ThemeManager::of(section).scheme.onSurface);
    // Selectable, so that it can be copied and compared.
    const auto printLabel = [&text](const QString &shown, const QString &name) {
        auto *print = new QLabel(shown);
        // Keeps `QLabel` from guessing the format and reading markup into the text.
        print->setTextFormat(Qt::PlainText);
        print->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        print->setWordWrap(true);
        print->setFont(kit::font(kit::kDialogBodyPx, QFont::Medium));
        QPalette palette = print->palette();
        palette.setColor(QPalette::WindowText, text);
        print->setPalette(palette);
        print->setObjectName(name);
        return print;
    };
    QLabel *print = printLabel(fingerprint, QStringLiteral("hostKeyFingerprint"));
    if (!before) {
        dialog->setContent(print);
    } else {
        auto *both = new QWidget;
        auto *column = new QVBoxLayout(both);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(kHelperGap);
        const std::pair<QString, QLabel *> rows[] = {
            {kKeyNow, print}, {kKeyBefore, printLabel(*before, QStringLiteral("hostKeyBefore"))}};
        for (const auto &[label, shown] : rows) {
            column->addWidget(new TextLabel(label, kHelperPx, QFont::Normal, TextLabel::Tone::muted));
            column->addWidget(shown);
        }
        dialog->setContent(both);
    }
    const std::optional<int> choice = co_await dialog->open();
    // 1 is the place of `kAccept` in the list of buttons above, so the two must be changed
    // together. A dialog that ends without a choice gives an empty optional, which is not equal to
    // 1 and refuses the key.
    co_return choice == 1;
}

void HostSection::_append(const QString &text) {
    // The box appears with the first real text, so an empty piece must not open it.
    if (text.isEmpty()) {
        return;
    }
    _logBox->append(text);
    _logBox->show();
}

void HostSection::_switch() {
    if (!_url) {
        return;
    }
    // A password may have been typed again after the install, as typing one does not take the
    // switch button away.
    _password->setText({});
    startDetached(_onSwitch(*_url), kHostWhat);
}

void HostSection::_edited() {
    // The address came from an install with the former values, so it no longer matches the form
    // once one of them is edited.
    _setUrl(std::nullopt);
}

void HostSection::_setError(const std::optional<QString> &error) {
    _errorLine->setText(error.value_or(QString()));
    // `error` reads the hidden state of this line, so hiding it is what clears the error.
    _errorLine->setVisible(error.has_value());
}

void HostSection::_setUrl(const std::optional<QString> &url) {
    _url = url;
    // Without an address the button is only hidden; its old label is never seen, as showing it
    // again sets a new one.
    if (url) {
        _switchButton->setText(kSwitchTo + *url);
    }
    _switchButton->setVisible(url.has_value());
}

void HostSection::_setRunning(bool running) {
    _running = running;
    for (QWidget *field : {static_cast<QWidget *>(_address), static_cast<QWidget *>(_user),
                           static_cast<QWidget *>(_password), static_cast<QWidget *>(_domain),
                           static_cast<QWidget *>(_showPassword), static_cast<QWidget *>(_hidePassword)}) {
        field->setEnabled(!running);
    }
    _installButton->setText(running ? kInstalling : kInstall);
    // The blank icon keeps the icon's room beside the label, and the spinner turns there.
    _installButton->setIcon(running ? blankIcon() : Glyphs::server());
    _installButton->setEnabled(!running);
    _spinner->setVisible(running);
    // The new label has another width and so moves the icon's place, while the button itself may
    // keep its size and send no resize event. It has to follow `setText`, whose result it
    // measures.
    _placeSpinner();
}

} // namespace tazu
