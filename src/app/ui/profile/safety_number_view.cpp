/*
 * Computes the safety number and QR text for one peer and lets the user copy the digits or mark
 * the key as compared. The constructor builds the widgets once and starts _load(), which stores
 * either its results or a message. _sync() then derives what is visible from those fields, the
 * cached profile and the encryption model, and it runs again after model changes, showing and
 * palette changes. The coroutines may outlive the page, so they hold a QPointer to it and test
 * that before touching a member after a wait.
 */
#include "app/ui/profile/safety_number_view.h"

#include "app/state/e2e_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/profile/round_box.h"
#include "app/ui/widgets/qr_code.h"
#include "crypto/bytes.h"
#include "e2e/e2e_engine.h"
#include "protocol/api_error.h"
#include "util/detached.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kSafetyMaxWidth = 520;
constexpr int kSafetyPadding = 20;
constexpr int kSafetyBottom = 32;
constexpr int kAvatar = 72;
constexpr int kSafetyAvatarGap = 12;
constexpr int kNamePx = 19;
constexpr int kNameGap = 14;
constexpr int kTextPx = 14;
constexpr int kSectionGap = 20;
constexpr int kSpinnerRoom = 24;
// Sixty digits make 12 groups of five, which is three rows of four.
constexpr int kGroupSize = 5;
constexpr int kGroupsPerRow = 4;
constexpr int kDigitsPx = 20;
constexpr double kDigitsSpacing = 1.5;
constexpr double kDigitsLineHeight = 1.6;
constexpr int kQrSide = 220;
constexpr int kQrMargin = 10;
constexpr int kQrBoxPadding = 12;
constexpr double kQrBoxRadius = 12;
constexpr int kCopyGap = 16;
constexpr int kSwitchGap = 12;

const QString kSafetyTitle = QStringLiteral("Код безопасности");
const QString kSomeone = QStringLiteral("собеседник");
const QString kExplainHead = QStringLiteral("Сравните эти 60 цифр с тем, что видит ");
const QString kExplainTail = QStringLiteral(", — при встрече или по звонку. Совпадают — переписку никто не "
                                            "подслушивает: ни сервер, ни кто-то посередине. При встрече проще "
                                            "отсканировать QR-код друг друга.");
const QString kNoKey =
    QStringLiteral("У собеседника ещё нет ключа — он(а) не открывал(а) Tazu с новым шифрованием");
const QString kStarting = QStringLiteral("Шифрование ещё запускается — подождите секунду");
const QString kNotComputed = QStringLiteral("Не удалось посчитать код: ");
const QString kQrPrefix = QStringLiteral("tazu-safety:");
const QString kCopy = QStringLiteral("Скопировать цифры");
const QString kSafetyCopied = QStringLiteral("Цифры скопированы");
const QString kVerified = QStringLiteral("Код сверен");
const QString kVerifiedOn =
    QStringLiteral("Если ключ собеседника сменится, отметка снимется и в переписке появится предупреждение");
const QString kVerifiedOff = QStringLiteral("Отметьте, когда убедитесь, что цифры у вас одинаковые");
const QString kSafetyWhat = QStringLiteral("код безопасности");

// Thrown inside _load() when there is no engine; as an ApiError its text reaches the user without
// the kNotComputed prefix.
ApiError stillStarting() {
    return ApiError(503, QStringLiteral("server_error"), kStarting);
}

// The digits: four groups a row spread across the width, each selectable.
class Digits final : public QWidget {
public:
    // The layout installs itself on the widget, which is what lets setGroups() cast layout() to a
    // grid.
    explicit Digits(QWidget *parent = nullptr) : QWidget(parent) { new QGridLayout(this); }

    // Replaces the labels with one per group. New labels start with the default colour, so
    // setColour() has to follow.
    void setGroups(const QStringList &groups) {
        auto *grid = static_cast<QGridLayout *>(layout());
        // takeAt() hands over the layout item but does not delete its widget, so both are deleted
        // here.
        while (QLayoutItem *item = grid->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(0);
        grid->setVerticalSpacing(0);
        QFont font(QStringLiteral("monospace"));
        font.setStyleHint(QFont::Monospace);
        font.setPixelSize(kDigitsPx);
        font.setLetterSpacing(QFont::AbsoluteSpacing, kDigitsSpacing);
        // 20 pixels times 1.6 gives a row height of 32.
        const int line = static_cast<int>(std::lround(kDigitsPx * kDigitsLineHeight));
        for (qsizetype i = 0; i < groups.size(); ++i) {
            auto *label = new QLabel(groups[i], this);
            // digitLabels() finds the labels by this name.
            label->setObjectName(QStringLiteral("safetyDigits"));
            label->setTextFormat(Qt::PlainText);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            label->setFont(font);
            label->setFixedHeight(line);
            label->setAlignment(Qt::AlignCenter);
            // Fills row by row: the group at index 5 lands in row 1, column 1, both counted from
            // 0.
            grid->addWidget(label, static_cast<int>(i / kGroupsPerRow), static_cast<int>(i % kGroupsPerRow));
        }
        for (int column = 0; column < kGroupsPerRow; ++column) {
            grid->setColumnStretch(column, 1);
        }
    }

    // The digits in the on-surface colour of the theme the page is shown in.
    void setColour(const QColor &colour) {
        // Only the labels' palettes change, not the page's, so this does not set off the page's
        // changeEvent() and another _sync().
        for (QLabel *label : findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, colour);
            label->setPalette(palette);
        }
    }
};

} // namespace

// The parts are created without a parent and get one when they are put into layouts. The order at
// the end matters: signals are connected first, _sync() then puts up the waiting state, and
// _load() starts last because it calls _sync() itself when it finishes.
SafetyNumberView::SafetyNumberView(Providers &providers, Navigation &controller, qint64 userId, QWidget *parent)
    : QWidget(parent), _providers(providers), _userId(userId), _bar(new AppBar(kSafetyTitle)), _head(new QWidget),
      _avatarSlot(new QWidget), _name(new TextLabel(QString(), kNamePx, QFont::Medium)),
      _explanation(new TextLabel(QString(), kTextPx, QFont::Normal, TextLabel::Tone::muted)),
      _messageLabel(new TextLabel(QString(), kTextPx, QFont::Normal, TextLabel::Tone::error)),
      _spinner(new QWidget), _shown(new QWidget), _digits(new Digits), _qr(new QrCode),
      _copy(new Button(Button::Kind::outlined, kCopy)), _verified(new SwitchRow(Icon(), kVerified, kVerifiedOff)) {
    _bar->setBackVisible(true);
    connect(_bar, &AppBar::backRequested, &controller, &Navigation::pop);
    QVBoxLayout *column = addPageColumn(*this, _bar, kSafetyMaxWidth, kSafetyPadding);

    auto *head = new QVBoxLayout(_head);
    head->setContentsMargins(0, 0, 0, kNameGap);
    head->setSpacing(kSafetyAvatarGap);
    _avatarSlot->setFixedSize(kAvatar, kAvatar);
    head->addWidget(_avatarSlot, 0, Qt::AlignHCenter);
    // People choose their names: plain text.
    _name->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    _name->setWordWrap(true);
    head->addWidget(_name);
    column->addWidget(_head);
    _explanation->setWordWrap(true);
    column->addWidget(_explanation);
    column->addSpacing(kSectionGap);
    _messageLabel->setWordWrap(true);
    _messageLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(_messageLabel);

    auto *waiting = new QVBoxLayout(_spinner);
    waiting->setContentsMargins(0, kSpinnerRoom, 0, kSpinnerRoom);
    waiting->addWidget(new Spinner, 0, Qt::AlignHCenter);
    column->addWidget(_spinner);

    auto *shown = new QVBoxLayout(_shown);
    shown->setContentsMargins(0, 0, 0, 0);
    shown->setSpacing(0);
    shown->addWidget(_digits);
    shown->addSpacing(kSectionGap);
    _qr->setSide(kQrSide);
    _qr->setMargin(kQrMargin);
    _qr->setColour(Qt::black);
    // The code keeps its white box in dark themes too, so every camera reads it.
    auto *qrBox = new RoundBox([](const QWidget &) { return QColor(Qt::white); }, kQrBoxRadius);
    auto *qrPadding = new QVBoxLayout(qrBox);
    qrPadding->setContentsMargins(kQrBoxPadding, kQrBoxPadding, kQrBoxPadding, kQrBoxPadding);
    qrPadding->addWidget(_qr);
    qrBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    shown->addWidget(qrBox, 0, Qt::AlignHCenter);
    shown->addSpacing(kCopyGap);
    _copy->setIcon(Glyphs::copy());
    shown->addWidget(_copy, 0, Qt::AlignHCenter);
    shown->addSpacing(kSwitchGap);
    _verified->setSubtitleWraps(true);
    shown->addWidget(_verified);
    column->addWidget(_shown);
    // Adds 32 - 20 = 12 pixels below the content.
    column->addSpacing(kSafetyBottom - kSafetyPadding);
    column->addStretch();

    connect(_copy, &Button::clicked, this, &SafetyNumberView::_copyDigits);
    // The click only asks for the change; the state the switch ends up in is set by _sync() from
    // the encryption model.
    connect(_verified, &SwitchRow::clicked, this, [this](bool on) { startDetached(_setVerified(on), kSafetyWhat); });
    TazuClient &client = providers.client();
    // Both models only refresh what is shown. Neither signal computes the number again, so it
    // stays tied to the key _load() read.
    connect(&client.users(), &UsersModel::changed, this, &SafetyNumberView::_sync);
    connect(&client.e2e(), &E2eModel::changed, this, &SafetyNumberView::_sync);
    _sync();
    startDetached(_load(), kSafetyWhat);
}

// Empty until the number is first shown, which _sync() uses to tell whether the labels still have
// to be built.
QList<QLabel *> SafetyNumberView::digitLabels() const {
    return _digits->findChildren<QLabel *>(QStringLiteral("safetyDigits"), Qt::FindDirectChildrenOnly);
}

// "12345678" becomes "12345" and "678"; empty text gives an empty list.
QStringList SafetyNumberView::_grouped(const QString &text) {
    QStringList groups;
    for (qsizetype at = 0; at < text.size(); at += kGroupSize) {
        groups.append(text.mid(at, kGroupSize));
    }
    return groups;
}

// Runs once, from the constructor. The user id is copied to a local because the page may be gone
// after any wait; between the first check and the last, only locals are used, so the computation
// needs no page.
QCoro::Task<void> SafetyNumberView::_load() {
    const QPointer<SafetyNumberView> self(this);
    TazuClient &client = _providers.client();
    const qint64 userId = _userId;
    try {
        const std::optional<UserPublic> user = co_await client.users().get(userId);
        if (!self) {
            co_return;
        }
        if (!user || !user->identity) {
            self->_fail(kNoKey);
            co_return;
        }
        // One copy of the key serves both the number and the QR code, so they describe the same
        // identity even if the cached profile changes during the waits.
        const QString identity = *user->identity;
        co_await client.e2e().noteProfile(*user);
        // The shared pointer keeps this engine alive while the number is computed.
        std::shared_ptr<E2eEngine> engine = client.e2e().engine();
        if (!engine) {
            throw stillStarting();
        }
        const QString number = co_await engine->safetyNumber(userId, identity);
        // The account may have changed meanwhile: the engine must still run.
        engine = client.e2e().engine();
        if (!engine) {
            throw stillStarting();
        }
        const QByteArray qr = co_await engine->safetyQr(userId, identity);
        if (!self) {
            co_return;
        }
        // The results are stored together, after both computations have succeeded, so _sync()
        // never meets a number without its QR text or identity. The message is cleared before the
        // call because a message hides the results.
        self->_identity = identity;
        self->_number = number;
        self->_qrText = kQrPrefix + b64uNoPad(qr);
        self->_message.reset();
        self->_sync();
    } catch (const ApiError &e) {
        if (self) {
            self->_fail(e.message());
        }
    } catch (...) {
        // The text is taken inside the handler, where the current exception is still available.
        const QString text = errorMessage(std::current_exception());
        if (self) {
            self->_fail(kNotComputed + text);
        }
    }
}

// A message takes precedence in _sync(): it hides the spinner as well as the digits, the QR code
// and the switch.
void SafetyNumberView::_fail(const QString &message) {
    _message = message;
    _sync();
}

// Can be called at any time and any number of times, since it starts from the stored state and not
// from what was shown before. The page is in one of three states: a message, the spinner, or the
// results.
void SafetyNumberView::_sync() {
    TazuClient &client = _providers.client();
    // Reads the cache only and starts no fetch. Without a profile the head is hidden and the
    // explanation uses a general word in place of the name.
    const std::optional<UserPublic> user = client.users().cached(_userId);
    _head->setVisible(user.has_value());
    if (user) {
        // The avatar is built once per user id, not on each model change; -1 stands for none yet.
        if (_avatarFor != user->id) {
            Avatar::Fields fields;
            fields.userId = user->id;
            fields.name = user->displayName;
            fields.size = kAvatar;
            auto *avatar = new Avatar(_providers, fields, _avatarSlot);
            // The slot has no layout, so the avatar is placed by hand, and a child added to a
            // visible parent stays hidden until show().
            avatar->setGeometry(0, 0, kAvatar, kAvatar);
            avatar->show();
            _avatarFor = user->id;
        }
        _name->setText(user->displayName);
    }
    _explanation->setText(kExplainHead + (user ? user->displayName : kSomeone) + kExplainTail);
    _messageLabel->setVisible(_message.has_value());
    _messageLabel->setText(_message.value_or(QString()));
    const bool ready = !_message && _number && _qrText;
    _spinner->setVisible(!_message && !ready);
    _shown->setVisible(ready);
    if (!ready) {
        return;
    }
    auto *digits = static_cast<Digits *>(_digits);
    // The number does not change once set, so the labels are built once. Building them on each
    // call would drop a selection the user has made in the digits.
    if (digitLabels().isEmpty()) {
        digits->setGroups(_grouped(*_number));
    }
    // Applied on each call, not just after building, so that the digits follow a change of theme.
    digits->setColour(kit::colour(ThemeManager::of(this).scheme.onSurface));
    _qr->setText(*_qrText);
    // The mark belongs to the key the number was computed for; a newer key is not compared yet.
    const bool verified = user && user->identity == _identity && client.e2e().isVerified(*user);
    _verified->setVisible(user.has_value());
    _verified->setChecked(verified);
    _verified->setSubtitle(verified ? kVerifiedOn : kVerifiedOff);
}

void SafetyNumberView::_copyDigits() {
    if (!_number) {
        return;
    }
    // Groups are separated by spaces: 60 digits are copied as 71 characters, 12 groups and 11
    // spaces.
    QGuiApplication::clipboard()->setText(_grouped(*_number).join(QLatin1Char(' ')));
    SnackBarHost::of(*this).show(kSafetyCopied);
}

// Marks or unmarks the key the number was computed for. Without a cached profile or a computed
// identity nothing is sent, and _sync() puts the switch back.
QCoro::Task<void> SafetyNumberView::_setVerified(bool on) {
    const QPointer<SafetyNumberView> self(this);
    TazuClient &client = _providers.client();
    // A copy of the profile, so replacing its identity below leaves the cached one as it was.
    std::optional<UserPublic> user = client.users().cached(_userId);
    if (!user || !_identity) {
        _sync();
        co_return;
    }
    // The compared key, not the one the profile may carry by now.
    user->identity = _identity;
    try {
        co_await client.e2e().setVerified(*user, on);
    } catch (const ApiError &e) {
        if (self) {
            SnackBarHost::of(*self).show(e.message());
        }
    }
    if (self) {
        // Runs after success and after an ApiError alike, so a switch whose change was refused
        // returns to the state the model holds.
        self->_sync();
    }
}

void SafetyNumberView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The number may be ready before the page is in its window: colours follow its theme.
    _sync();
}

void SafetyNumberView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // A new theme comes as a new palette of the window.
    if (event->type() == QEvent::PaletteChange) {
        // The label colours were set from the old theme and have to be set again; the background
        // needs no such step, as paintEvent() looks up the theme at each paint.
        _sync();
    }
}

void SafetyNumberView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

} // namespace tazu
