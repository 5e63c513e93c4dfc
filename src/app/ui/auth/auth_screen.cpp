/*
 * Signs a user in or registers an account, in one scrolling column that shows either the form or,
 * while the client has a login code pending, the code step. What the screen looks like follows
 * from a few members and the client's state, and _rebuild applies all of it to the widgets after a
 * change. _submit and _confirm mark the screen busy and hand a client task to _run, which awaits
 * it, keeps a failure as text and frees the screen again. _fit then chooses between loose and
 * tight spacing by measuring the column against the screen's height.
 */
#include "app/ui/auth/auth_screen.h"

#include "app/app_config.h"
#include "app/prefs.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/icon.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/password_field.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/tazu_logo.h"
#include "app/ui/widgets/update/update_banner.h"
#include "app/update/update_model.h"
#include "protocol/api_error.h"
#include "protocol/rules.h"
#include "util/detached.h"
#include "util/error.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>


namespace tazu {

namespace {

const QString kAuthTitle = QStringLiteral("Tazu");
const QString kSubtitle = QStringLiteral("Переписка со сквозным шифрованием: читаете её только вы");
const QString kCodeSent = QStringLiteral("Код отправлен на ");
const QString kSignIn = QStringLiteral("Вход");
const QString kRegistration = QStringLiteral("Регистрация");
const QString kUsername = QStringLiteral("Имя пользователя");
const QString kUsernameNote = QStringLiteral("По нему вас найдут. Латиница, цифры и «_», от 5 знаков.");
const QString kDisplayName = QStringLiteral("Как вас показывать (например, Анна)");
const QString kPassword = QStringLiteral("Пароль");
const QString kPassword2 = QStringLiteral("Пароль ещё раз");
const QString kPasswordNote = QStringLiteral(
    "Пароль открывает сейф с вашими ключами. Сервер его не знает, поэтому если пароль забыть, старую переписку "
    "не прочитать. Позже можно привязать почту — для кодов подтверждения.");
const QString kCreate = QStringLiteral("Создать аккаунт");
const QString kEnter = QStringLiteral("Войти");
const QString kPreparing = QStringLiteral("Готовлю ключи…");
const QString kServerLine = QStringLiteral("Сервер: ");
const QString kServerField = QStringLiteral("Адрес сервера");
const QString kPlainServer = QStringLiteral(
    "Адрес с http:// — связь с сервером не зашифрована: ключ входа и ключи шифрования пойдут по сети открыто, "
    "их можно перехватить и подменить. Укажите адрес с https://");
const QString kCodeHint = QStringLiteral("······");
const QString kConfirm = QStringLiteral("Подтвердить");
const QString kBack = QStringLiteral("Назад");
const QString kShortPassword = QStringLiteral("Пароль — не короче 8 знаков");
const QString kMismatch = QStringLiteral("Пароли не совпадают");

// Compared with QString::size(), which counts UTF-16 units, so a character outside the basic plane
// counts as two.
constexpr int kMinPassword = 8;
constexpr double kLogoSize = 96;
// On a short screen the logo stands small beside the title.
constexpr double kTightLogoSize = 40;
constexpr int kAuthTitlePx = 32;
constexpr int kSubtitlePx = 15;
constexpr int kNotePx = 12;
constexpr int kErrorPx = 14;
constexpr int kOuterMargin = 24;
constexpr int kTightMargin = 8;
constexpr int kBusySpinner = 20;
constexpr double kBusyStroke = 2.2;
constexpr int kBusyGap = 12;
constexpr int kCodeMaxLength = 6;
constexpr int kCodePx = 26;
constexpr double kCodeSpacing = 10;
constexpr int kCodeBoxHeight = 64;
constexpr int kPrefixPx = 16;

// A server glyph on the 24 px grid: two stacked racks with a light each.
constexpr auto kServerIcon =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path d='M4 3h16a1 1 0 0 1 1 1v6a1 1 0 0 1-1 "
    "1H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1zm0 10h16a1 1 0 0 1 1 1v6a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1v-6a1 1 0 0 1 "
    "1-1zm3-7a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3zm0 10a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3z'/></svg>";

// The small white ring of a busy button.
class BusySpinner final : public QWidget {
public:
    // Lets clicks through to the button below it.
    explicit BusySpinner(QWidget *parent) : QWidget(parent), _animation(new Animation(this)) {
        setFixedSize(kBusySpinner, kBusySpinner);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // The animation runs between show and hide alone, so the ring of an idle button causes no
    // repaints.
    void showEvent(QShowEvent *event) override {
        QWidget::showEvent(event);
        _animation->loop(kit::kSpinnerPeriod, [this](double phase) {
            _phase = phase;
            update();
        });
    }
    void hideEvent(QHideEvent *event) override {
        _animation->stop();
        QWidget::hideEvent(event);
    }
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::white, kBusyStroke);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Half the pen's width, 1.1 px, on each side keeps the round stroke inside the 20 px
        // square.
        const double inset = kBusyStroke / 2;
        const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. The start
        // is at the top for phase 0 and at three o'clock for 0.25, so the ring turns clockwise;
        // the span is three quarters of a circle.
        const double start = 90 - 360 * _phase;
        painter.drawArc(ring, static_cast<int>(start * 16), -270 * 16);
    }

private:
    Animation *_animation;
    double _phase = 0;
};

// What a busy button shows in place of its label: the ring, and a text when given.
QWidget *busyContent(Button *button, const QString &text) {
    auto *content = new QWidget(button);
    // The content covers the whole button, so it must not take the mouse from it.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kBusyGap);
    row->addStretch();
    row->addWidget(new BusySpinner(content));
    if (!text.isEmpty()) {
        auto *label = new TextLabel(text, kit::kFilledLabelPx, QFont::Medium, TextLabel::Tone::inverse, content);
        row->addWidget(label);
    }
    row->addStretch();
    // Stays hidden and without a proper size until showBusy fits it to the button, since no layout
    // of the button holds it.
    content->hide();
    return content;
}

// Wrapped, centred text in the theme's error colour.
class ErrorText final : public QWidget {
public:
    explicit ErrorText(QWidget *parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // A new text can wrap into a different number of lines, so the layouts are told to ask for the
    // height again besides the repaint.
    void setText(const QString &text) {
        _text = text;
        updateGeometry();
        update();
    }
    [[nodiscard]] const QString &text() const { return _text; }
    // Makes the layouts ask heightForWidth instead of relying on the size hint's height.
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    // Measures with the font and the wrapping that paintEvent uses; if the two differed, the last
    // lines could be cut off. The box is 10000 high so that its height does not limit the text.
    [[nodiscard]] int heightForWidth(int width) const override {
        const QRect box = QFontMetrics(kit::font(kErrorPx))
                              .boundingRect(QRect(0, 0, width, 10000), Qt::AlignHCenter | Qt::TextWordWrap, _text);
        return box.height();
    }
    // Assumes the column at its widest. In a narrower one heightForWidth gives the true, larger
    // height.
    [[nodiscard]] QSize sizeHint() const override {
        return {AuthScreen::kMaxWidth, heightForWidth(AuthScreen::kMaxWidth)};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(kit::font(kErrorPx));
        painter.setPen(kit::colour(ThemeManager::of(this).scheme.error));
        painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _text);
    }

private:
    QString _text;
};

// The code input: a filled box with large, widely spaced digits in its middle.
class CodeBox final : public QWidget {
public:
    // The line edit does the editing; this widget paints the box round it. Focus given to the box
    // passes on to the input.
    explicit CodeBox(QWidget *parent) : QWidget(parent), _input(new QLineEdit(this)) {
        setFixedHeight(kCodeBoxHeight);
        setFocusProxy(_input);
        // Frame and background of the line edit are both switched off, the latter through the
        // palette below, so that the rounded fill from paintEvent shows through.
        _input->setFrame(false);
        _input->setMaxLength(kCodeMaxLength);
        _input->setAlignment(Qt::AlignCenter);
        _input->setInputMethodHints(Qt::ImhDigitsOnly);
        _input->setPlaceholderText(kCodeHint);
        QFont font = kit::font(kCodePx);
        font.setLetterSpacing(QFont::AbsoluteSpacing, kCodeSpacing);
        _input->setFont(font);
        QPalette palette = _input->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        _input->setPalette(palette);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(kit::kFieldPaddingH, 0, kit::kFieldPaddingH, 0);
        layout->addWidget(_input);
    }
    // AuthScreen keeps this inner input, not the box, to read the code and to follow its signals.
    [[nodiscard]] QLineEdit *input() const { return _input; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kit::colour(ThemeManager::of(this).scheme.surfaceContainerLow));
        painter.drawRoundedRect(QRectF(rect()), kit::kFieldRadius, kit::kFieldRadius);
    }

private:
    QLineEdit *_input;
};

// A text in front of a field's input, shown once the label has floated up.
class Prefix final : public QObject {
public:
    // Becomes a child of the field and is deleted with it, so the caller need not keep the
    // pointer.
    Prefix(TextField *field, const QString &text) : QObject(field), _field(field), _text(text) {
        _action = new QAction(this);
        field->input()->addAction(_action, QLineEdit::LeadingPosition);
        field->input()->installEventFilter(this);
        connect(field, &TextField::textChanged, this, &Prefix::_update);
        _update();
    }

protected:
    // Qt has already moved the focus when it sends these events, so _update sees the new state. A
    // palette change needs a redraw because the icon holds fixed pixels in the old colour.
    // Returning false leaves the event to the input.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut ||
            event->type() == QEvent::PaletteChange) {
            _update();
        }
        return false;
    }

private:
    // Shown while the input has focus or holds text. Hidden in between, as the label then rests
    // where the prefix would stand.
    void _update() {
        const bool shown = _field->input()->hasFocus() || !_field->text().isEmpty();
        _action->setVisible(shown);
        if (!shown) {
            return;
        }
        const QFont font = kit::font(kPrefixPx);
        const int side = QFontMetrics(font).height();
        // Drawn at double resolution: with a ratio of 2 the painter still works in logical units,
        // so a font 19 high fills a pixmap of 38 by 38.
        QPixmap pixmap(side * 2, side * 2);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setFont(font);
        painter.setPen(kit::colour(ThemeManager::of(_field).scheme.onSurfaceVariant));
        painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, _text);
        painter.end();
        _action->setIcon(QIcon(pixmap));
    }

    TextField *_field;
    QString _text;
    QAction *_action;
};

// Wraps, so its height depends on the column's width; _fit allows for that by measuring with a
// width.
TextLabel *note(const QString &text, QWidget *parent) {
    auto *label = new TextLabel(text, kNotePx, QFont::Normal, TextLabel::Tone::muted, parent);
    label->setWordWrap(true);
    return label;
}

// Shows `content` over the whole of `button` while `busy`, with the label hidden.
void showBusy(Button *button, QWidget *content, const QString &label, bool busy) {
    // Disabled as well as covered, so a second click cannot start the same action again.
    button->setEnabled(!busy);
    button->setText(busy ? QString() : label);
    // Taken from the button anew at each call, because the content is in no layout that would
    // follow the button's size.
    content->setGeometry(button->rect());
    content->setVisible(busy);
}

// The colour is fixed in the pixels, at twice the logical size for dense screens.
QIcon glyph(const Icon &icon, QRgb colour) {
    QPixmap pixmap(kit::kButtonIconPx * 2, kit::kButtonIconPx * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    icon.paint(painter, QRectF(0, 0, kit::kButtonIconPx, kit::kButtonIconPx), kit::colour(colour));
    return QIcon(pixmap);
}

// Turns the login task into the plain one _start takes. Its result can be dropped because _rebuild
// reads the pending code from the client itself.
QCoro::Task<void> awaitLogin(QCoro::Task<std::optional<PendingCode>> login) {
    co_await std::move(login);
}

} // namespace

// The signals are connected once the widgets exist, because _rebuild touches nearly all of them;
// the call at the end brings them to their first state.
AuthScreen::AuthScreen(TazuClient &client, const Appearance *appearance, QWidget *parent)
    : QWidget(parent), _client(client) {
    _build(appearance);
    // Looked up after _build has made the column. While it is null, _fit does nothing and
    // _setTight leaves the page margins alone.
    _scroll = findChild<QScrollArea *>();
    connect(&_client, &TazuClient::changed, this, &AuthScreen::_rebuild);
    connect(&_client.updates(), &UpdateModel::changed, this, &AuthScreen::_rebuild);
    _rebuild();
}

AuthScreen::~AuthScreen() = default;

// Puts both steps into the same column, one under the other; _rebuild later shows one and hides
// the other, and a hidden widget takes no room.
void AuthScreen::_build(const Appearance *appearance) {
    QVBoxLayout *layout = addCentredColumn(*this, kMaxWidth, kOuterMargin);
    QWidget *column = layout->parentWidget();
    auto *header = new QWidget(column);
    _header = new QBoxLayout(QBoxLayout::TopToBottom, header);
    _header->setContentsMargins(0, 0, 0, 0);
    _header->setSpacing(0);
    // Has to exist before the first _addGap: that one runs _setTight, which resizes the logo as
    // soon as _header is set.
    _logo = new TazuLogo(kLogoSize, appearance, header);
    _header->addWidget(_logo, 0, Qt::AlignCenter);
    _addGap(*_header, Gap::logo);
    auto *title = new TextLabel(kAuthTitle, kAuthTitlePx, QFont::DemiBold, TextLabel::Tone::normal, header);
    title->setAlignment(Qt::AlignCenter);
    _header->addWidget(title, 0, Qt::AlignCenter);
    layout->addWidget(header, 0, Qt::AlignHCenter);
    _addGap(*layout, Gap::title);
    _subtitle = new TextLabel(kSubtitle, kSubtitlePx, QFont::Normal, TextLabel::Tone::muted, column);
    _subtitle->setObjectName(QStringLiteral("subtitle"));
    _subtitle->setWordWrap(true);
    _subtitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(_subtitle);
    _addGap(*layout, Gap::section);
    _form = _buildForm();
    _form->setParent(column);
    layout->addWidget(_form);
    _codeStep = _buildCodeStep();
    _codeStep->setParent(column);
    layout->addWidget(_codeStep);
    _addGap(*layout, Gap::field);
    auto *error = new ErrorText(column);
    error->setObjectName(QStringLiteral("error"));
    // Kept as a plain widget pointer; _rebuild casts it back to ErrorText, so nothing of another
    // type may be stored here.
    _errorText = error;
    layout->addWidget(_errorText);
    _banner = new UpdateBanner(_client.updates(), true, column);
    layout->addWidget(_banner);
    // Takes up the spare height, which keeps the content together at the top.
    layout->addStretch();
}

// Adds an empty spacer and remembers its kind. The size comes from _setTight, so a gap added at
// whatever time fits the current mode.
void AuthScreen::_addGap(QBoxLayout &layout, Gap gap) {
    auto *item = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout.addSpacerItem(item);
    _gaps.append({item, gap});
    _setTight(_tight);
}

// Each gap stands before its part and inside the group. Hiding the group so takes the gaps away as
// well, whereas spacers in the outer layout would leave a hole.
QWidget *AuthScreen::_spacedGroup(const QList<QPair<QWidget *, Gap>> &parts, QWidget *parent) {
    auto *group = new QWidget(parent);
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const auto &[part, gap] : parts) {
        _addGap(*layout, gap);
        layout->addWidget(part);
    }
    return group;
}

// Covers changes of the screen's size; _rebuild calls _fit for changes of the content.
void AuthScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _fit();
}

void AuthScreen::_fit() {
    if (!_scroll) {
        return;
    }
    // Measured loose: a column that fits so stays loose.
    const bool was = _tight;
    // The decision has to rest on the loose size alone. Measured tight, a column could seem to
    // fit, be loosened, overflow and be tightened again.
    _setTight(false);
    QLayout *page = _scroll->widget()->layout();
    // The screen's own width: the scroll area fills it without a frame, and its
    // viewport keeps a stale width until a hidden screen is shown.
    const int width = this->width();
    // Wrapped texts make the height depend on the width, so it is asked for this width where the
    // layout supports that. A column that needs 700 on a screen 600 high goes tight.
    const int needed = page->hasHeightForWidth() ? page->totalHeightForWidth(width) : page->totalSizeHint().height();
    const bool tight = needed > height();
    if (tight || was != tight) {
        _setTight(tight);
    }
}

// Applies one mode to everything that depends on it: header direction, logo, gaps and page
// margins. Calling it again with the same value is harmless, which _addGap and _fit rely on.
void AuthScreen::_setTight(bool tight) {
    _tight = tight;
    // Turned before the gaps are sized: a box layout that turns swaps its spacers' width and height.
    if (_header) {
        _header->setDirection(tight ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        _logo->setEdge(tight ? kTightLogoSize : kLogoSize);
    }
    for (const Spacer &spacer : std::as_const(_gaps)) {
        const int edge = _gapSize(spacer.gap, tight);
        // Beside the title the logo's gap lies across.
        if (spacer.gap == Gap::logo && tight) {
            // In a row a spacer works by its width, in a column by its height; the other side
            // stays 0 so that it does not stretch the header.
            spacer.item->changeSize(edge, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
        } else {
            spacer.item->changeSize(0, edge, QSizePolicy::Fixed, QSizePolicy::Fixed);
        }
    }
    if (_scroll) {
        const int margin = tight ? kTightMargin : kOuterMargin;
        _scroll->widget()->layout()->setContentsMargins(margin, margin, margin, margin);
    }
    // No size measured with the old gaps stays cached: the fit measures the column right after.
    for (QWidget *widget : findChildren<QWidget *>()) {
        widget->updateGeometry();
    }
    // Changing a spacer's size does not reach the layout that holds it, so without this the old
    // gaps would stay in its cached sizes.
    for (QLayout *layout : findChildren<QLayout *>()) {
        layout->invalidate();
    }
}

// Heights in logical pixels. The space above the form gives way most, from 32 to 8, while the gap
// above a note is 4 in both modes.
int AuthScreen::_gapSize(Gap gap, bool tight) {
    switch (gap) {
    case Gap::logo:
        return tight ? 12 : 16;
    case Gap::title:
        return tight ? 4 : 8;
    case Gap::section:
        return tight ? 8 : 32;
    case Gap::field:
        return tight ? 8 : 12;
    case Gap::note:
        return 4;
    case Gap::button:
        return tight ? 8 : 16;
    }
    return 0;
}

// Made without a parent; _build puts it into the column. The fields for registration alone sit in
// two groups, so _rebuild can show or hide them in two calls.
QWidget *AuthScreen::_buildForm() {
    auto *form = new QWidget();
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _mode = new SegmentedButton({{kSignIn}, {kRegistration}}, form);
    _mode->setObjectName(QStringLiteral("mode"));
    _mode->setShowsCheck(false);
    // Index 1 is registration, by the order of the labels above. _rebuild writes the selection
    // back from _register, so the two stay in step.
    connect(_mode, &SegmentedButton::selectedChanged, this, [this](int index) { _setRegister(index == 1); });
    layout->addWidget(_mode);
    _addGap(*layout, Gap::field);

    _username = new TextField(kUsername, form);
    _username->setObjectName(QStringLiteral("username"));
    // Starts with the name used last, or empty when none is stored.
    _username->setText(_client.prefs().lastUsername().value_or(QString()));
    new Prefix(_username, QStringLiteral("@"));
    layout->addWidget(_username);
    _usernameNote = note(kUsernameNote, form);
    _displayName = new TextField(kDisplayName, form);
    _displayName->setObjectName(QStringLiteral("displayName"));
    _nameGroup = _spacedGroup({{_usernameNote, Gap::note}, {_displayName, Gap::field}}, form);
    layout->addWidget(_nameGroup);
    _addGap(*layout, Gap::field);

    _password = passwordField(kPassword, form);
    _password->setObjectName(QStringLiteral("password"));
    layout->addWidget(_password);
    _password2 = passwordField(kPassword2, form);
    _password2->setObjectName(QStringLiteral("password2"));
    _passwordNote = note(kPasswordNote, form);
    _passwordGroup = _spacedGroup({{_password2, Gap::field}, {_passwordNote, Gap::note}}, form);
    layout->addWidget(_passwordGroup);
    _addGap(*layout, Gap::button);

    _submitButton = new Button(Button::Kind::filled, kEnter, form);
    _submitButton->setObjectName(QStringLiteral("submit"));
    _submitBusy = busyContent(_submitButton, kPreparing);
    connect(_submitButton, &Button::clicked, this, &AuthScreen::_submit);
    layout->addWidget(_submitButton);
    _addGap(*layout, Gap::field);

    // Shows just the server's host until it is clicked, then makes way for the address field.
    // Nothing in this class closes the field again.
    _serverLine = new Button(Button::Kind::text, QString(), form);
    _serverLine->setObjectName(QStringLiteral("serverLine"));
    connect(_serverLine, &Button::clicked, this, [this] {
        _showServer = true;
        _rebuild();
        // After _rebuild, because a widget that is still hidden cannot take the focus right away.
        _server->setFocus();
    });
    layout->addWidget(_serverLine, 0, Qt::AlignHCenter);
    _server = new TextField(kServerField, form);
    _server->setObjectName(QStringLiteral("server"));
    _server->setText(_client.server());
    _server->input()->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    _server->input()->addAction(glyph(Icon::fromSvg(kServerIcon), ThemeManager::of(this).scheme.onSurfaceVariant),
                                QLineEdit::LeadingPosition);
    layout->addWidget(_server);
    // The warning's text is fixed and its visibility alone changes. It stands apart from the
    // address field and so shows even while that field is folded away.
    auto *plain = new ErrorText(form);
    plain->setText(kPlainServer);
    _plainServer = _spacedGroup({{plain, Gap::note}}, form);
    _plainServer->setObjectName(QStringLiteral("plainServer"));
    layout->addWidget(_plainServer);

    // The keyboard's actions: the next field, or the form itself.
    connect(_username, &TextField::submitted, this,
            [this] { (_register ? _displayName : _password)->setFocus(); });
    connect(_displayName, &TextField::submitted, this, [this] { _password->setFocus(); });
    // Signing in needs no second password, so Enter sends the form here; when registering it leads
    // on to the repeated one.
    connect(_password, &TextField::submitted, this, [this] {
        if (_register) {
            _password2->setFocus();
        } else {
            _submit();
        }
    });
    connect(_password2, &TextField::submitted, this, &AuthScreen::_submit);
    // Keeps the host line and the warning in step with each keystroke, without the cost of a full
    // _rebuild.
    connect(_server, &TextField::textChanged, this, [this] {
        _serverLine->setText(kServerLine + _serverHost());
        _plainServer->setVisible(_isPlainServer());
    });
    // Connected last, so that filling in the stored name and server above does not count as the
    // user's typing.
    for (TextField *field : {_username, _displayName, _password, _password2, _server}) {
        connect(field, &TextField::textChanged, this, &AuthScreen::_clearError);
    }
    return form;
}

// Built like the form, without a parent, and shown by _rebuild while the client has a pending
// code.
QWidget *AuthScreen::_buildCodeStep() {
    auto *step = new QWidget();
    auto *layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *box = new CodeBox(step);
    _code = box->input();
    _code->setObjectName(QStringLiteral("code"));
    connect(_code, &QLineEdit::returnPressed, this, &AuthScreen::_confirm);
    connect(_code, &QLineEdit::textChanged, this, &AuthScreen::_clearError);
    layout->addWidget(box);
    _addGap(*layout, Gap::button);
    _confirmButton = new Button(Button::Kind::filled, kConfirm, step);
    _confirmButton->setObjectName(QStringLiteral("confirm"));
    // No text, so the busy button shows the ring alone.
    _confirmBusy = busyContent(_confirmButton, QString());
    connect(_confirmButton, &Button::clicked, this, &AuthScreen::_confirm);
    layout->addWidget(_confirmButton);
    _addGap(*layout, Gap::field);
    _back = new Button(Button::Kind::text, kBack, step);
    _back->setObjectName(QStringLiteral("back"));
    // Does not switch the step itself: the form comes back when _rebuild next finds no pending
    // code.
    connect(_back, &Button::clicked, this, [this] { _client.cancelPendingCode(); });
    layout->addWidget(_back, 0, Qt::AlignHCenter);
    return step;
}

// Writes the whole state to the widgets each time, so it may run at any moment and as often as
// needed. A change of _register, _busy, _error or _showServer takes effect on screen through this
// call.
void AuthScreen::_rebuild() {
    const std::optional<PendingCode> &pending = _client.pendingCode();
    _subtitle->setText(pending ? kCodeSent + pending->emailHint : kSubtitle);
    const bool codeStep = pending.has_value();
    _form->setVisible(!codeStep);
    _codeStep->setVisible(codeStep);

    _mode->setSelected(_register ? 1 : 0);
    _mode->setEnabled(!_busy);
    _nameGroup->setVisible(_register);
    _passwordGroup->setVisible(_register);
    showBusy(_submitButton, _submitBusy, _register ? kCreate : kEnter, _busy);
    _serverLine->setText(kServerLine + _serverHost());
    _serverLine->setVisible(!_showServer);
    _server->setVisible(_showServer);
    _plainServer->setVisible(_isPlainServer());

    showBusy(_confirmButton, _confirmBusy, kConfirm, _busy);
    _back->setEnabled(!_busy);
    // Takes the focus when the step appears and not on later runs; otherwise each signal from the
    // client would pull it away from where the user has put it.
    if (codeStep && !_codeShown) {
        _code->setFocus();
    }
    _codeShown = codeStep;

    auto *error = static_cast<ErrorText *>(_errorText);
    // Compared before the new text is set, or there would be no difference to find. An error that
    // is already on screen does not scroll the page again.
    const bool newError = _error && *_error != error->text();
    error->setText(_error.value_or(QString()));
    _errorText->setVisible(_error.has_value());
    // Comes after the texts and visibilities, as these decide how high the column is.
    _fit();
    if (newError) {
        _revealError();
    }
}

void AuthScreen::_revealError() {
    // The error sits under the form, which on a low screen scrolls: pressing Enter must show why nothing happened.
    QTimer::singleShot(0, this, [this] {
        // Its place is known once the layouts have made room for it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The error may have been cleared between the request and this turn of the event loop, and
        // then there is nothing to scroll to.
        if (auto *scroll = findChild<QScrollArea *>(); scroll && _errorText->isVisible()) {
            scroll->ensureWidgetVisible(_errorText);
        }
    });
}

// Runs on each edit of a field, yet rebuilds just when an error is showing, so ordinary typing
// costs next to nothing.
void AuthScreen::_clearError() {
    // What was wrong is being mended: the old error would speak of what is no longer there.
    if (_error && !_busy) {
        _error.reset();
        _rebuild();
    }
}

// Refused during a request, so the mode cannot change under it. The error goes too, since it spoke
// of the other mode's form.
void AuthScreen::_setRegister(bool on) {
    if (_busy) {
        return;
    }
    _register = on;
    _error.reset();
    _rebuild();
}

// Port, path and scheme are left out of the line. An address that does not parse, or has no host
// while it is being typed, is shown as entered.
QString AuthScreen::_serverHost() const {
    const QString text = _server->text();
    const QUrl url(AppConfig::normalizeServer(text), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? url.host() : text;
}

// Looks at the normalised address, as _serverHost does, and ignores case. The colon and slashes in
// the prefix keep https from matching.
bool AuthScreen::_isPlainServer() const {
    // Tokens, the login key and the keys the server hands out would cross in clear.
    return AppConfig::normalizeServer(_server->text()).startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

// The checks run in a fixed order, user name, password length, display name, repeated password,
// and the first one that fails is the one shown. Nothing is sent until all have passed.
void AuthScreen::_submit() {
    if (_busy) {
        return;
    }
    // The normalised name is both what is checked and what is sent, so the two cannot differ.
    const QString username = Rules::normalizeUsername(_username->text());
    const QString password = _password->text();
    std::optional<QString> error = Rules::usernameError(username);
    // Applies to signing in as well: a password of 7 is turned down here without asking the
    // server.
    if (!error && password.size() < kMinPassword) {
        error = kShortPassword;
    }
    if (_register && !error) {
        error = Rules::displayNameError(_displayName->text());
    }
    if (_register && !error && password != _password2->text()) {
        error = kMismatch;
    }
    if (error) {
        _error = error;
        _rebuild();
        return;
    }
    const QString server = _server->text();
    // Before the client is called, because a QCoro task begins to run at the call itself. A signal
    // sent during that first stretch so finds the screen already busy.
    _markBusy();
    if (_register) {
        _start(_client.registerAccount(server, username, _displayName->text(), password));
    } else {
        _start(awaitLogin(_client.login(server, username, password)));
    }
}

// Passes the code on as typed; whether it is right is for the client's task to say, and a refusal
// comes back through _run as an error.
void AuthScreen::_confirm() {
    if (_busy) {
        return;
    }
    _markBusy();
    _start(_client.confirmLoginCode(_code->text()));
}

// Clearing the error empties its text in _rebuild. The same failure on a second try therefore
// counts as new and is scrolled into view again.
void AuthScreen::_markBusy() {
    _busy = true;
    _error.reset();
    _rebuild();
}

// Nobody waits for the task, so the outcome has to reach the screen through the members that _run
// sets.
void AuthScreen::_start(QCoro::Task<void> action) {
    startDetached(_run(std::move(action)), QStringLiteral("вход"));
}

// The screen may be deleted while the action runs, for example when a sign-in replaces it. After
// the wait, members may be touched only once `self` has been checked.
QCoro::Task<void> AuthScreen::_run(QCoro::Task<void> action) {
    const QPointer<AuthScreen> self(this);
    // The client may be gone by the time the action ends.
    const QPointer<UpdateModel> updates = &_client.updates();
    // A local and not _error, since at the time of the catch the screen may no longer exist.
    std::optional<QString> failure;
    // std::exception stands last because it would also catch the types derived from it; its what()
    // is read as UTF-8.
    try {
        co_await std::move(action);
    } catch (const ApiError &error) {
        failure = error.message();
    } catch (const TazuError &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure && updates) {
        // A failed sign-in may come from an outdated program; a found update shows the banner.
        startDetached(updates->check(true), QStringLiteral("проверка обновления"));
    }
    // Stands after the update check on purpose of order: that check needs the update model alone
    // and so still runs when the screen is gone.
    if (!self) {
        co_return;
    }
    // After a success _error is still empty from _markBusy, so there is nothing to clear here.
    if (failure) {
        _error = failure;
    }
    // Reached after success and failure alike, which is what makes the form usable again. If the
    // login now waits for a code, the _rebuild below brings up the code step.
    _busy = false;
    _rebuild();
}

} // namespace tazu
