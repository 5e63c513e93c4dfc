/*
 * Shows one user's profile page from the user cache and keeps it current. The constructor lays out
 * the bar, a spinner and an empty body, subscribes to the models and asks for the user; later
 * changes of users, chats or theme go through _sync, which reads the cache again and shows either
 * the spinner or the filled body. The body's parts are made at the first sync that finds the user,
 * so their pointers are null until then. The write button opens the existing direct chat or runs a
 * coroutine that gets one, and that coroutine may outlive the view.
 */
#include "app/ui/profile/user_profile_view.h"

#include "app/data/fmt.h"
#include "app/look/argb.h"
#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/person_routes.h"
#include "app/ui/nav/profile_gallery.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/pictures/public_picture.h"
#include "app/ui/widgets/pictures/upload_overlays.h"
#include "app/ui/widgets/profile/profile_header.h"
#include "app/ui/widgets/profile_palette.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kProfileAvatar = 110;
constexpr int kHeaderGap = 18;
constexpr int kProfileBottom = 32;
constexpr int kButtonSides = 16;
constexpr int kButtonAbove = 10;
constexpr int kButtonBelow = 14;
// Shares of the profile's colour mixed into the surface: at 0.16 a channel of 100 on the surface
// and 200 in the profile's colour becomes 116.
constexpr double kPageTint = 0.16;
constexpr double kBarTint = 0.22;
constexpr int kTileIconPx = 24;
constexpr int kTileTextPx = 16;
constexpr int kTileLabelPx = 14;

const QString kProfileTitle = QStringLiteral("Профиль");
const QString kQr = QStringLiteral("QR-код профиля");
const QString kUsername = QStringLiteral("Имя пользователя");
const QString kAbout = QStringLiteral("О себе");
const QString kWrite = QStringLiteral("Написать");
const QString kOpenChat = QStringLiteral("Открыть переписку");
const QString kProfileWhat = QStringLiteral("профиль");
const QString kSafety = QStringLiteral("Код безопасности");
const QString kSafetyHint = QStringLiteral("Сверьте его с собеседником, чтобы убедиться, что посередине никого нет");

// A line of the profile: an icon, the text (wrapped, plain) and what it is, muted.
class InfoTile final : public QWidget {
public:
    InfoTile(Icon icon, const QString &label, QWidget *parent = nullptr)
        : QWidget(parent), _icon(std::move(icon)),
          _text(new TextLabel(QString(), kTileTextPx)),
          _label(new TextLabel(label, kTileLabelPx, QFont::Normal, TextLabel::Tone::muted)) {
        auto *column = new QVBoxLayout(this);
        // The icon is painted, not laid out, so the left margin keeps its place free: padding,
        // icon width and gap.
        column->setContentsMargins(kit::kRowPaddingH + kTileIconPx + kit::kRowIconGap, kit::kRowPaddingV,
                                   kit::kRowPaddingH, kit::kRowPaddingV);
        column->setSpacing(2);
        _text->setWordWrap(true);
        column->addWidget(_text);
        column->addWidget(_label);
    }

    void setText(const QString &text) { _text->setText(text); }
    [[nodiscard]] const QString &text() const { return _text->text(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centred on the whole tile, wrapped lines included: a tile 60 high puts the 24 px icon at
        // 18.
        const double top = (height() - kTileIconPx) / 2.0;
        _icon.paint(painter, QRectF(kit::kRowPaddingH, top, kTileIconPx, kTileIconPx),
                    kit::colour(ThemeManager::of(this).colors.muted));
    }

private:
    Icon _icon;
    TextLabel *_text;
    TextLabel *_label;
};

// The cast is unchecked, so it may be given just _username and _bio, which _build makes as
// InfoTile; the view holds them as plain QWidget because the type is local to this file.
InfoTile *tileOf(QWidget *widget) {
    return static_cast<InfoTile *>(widget);
}

} // namespace

// The initialisers depend on the order in which the header declares the fields: _qr is added to
// _bar and _column is set on _body, so those two must exist first.
UserProfileView::UserProfileView(Providers &providers, Navigation &controller, qint64 userId, QWidget *parent)
    : QWidget(parent), _providers(providers), _controller(controller), _userId(userId), _bar(new AppBar(kProfileTitle)),
      _qr(_bar->addAction(Glyphs::qrCode(), kQr)), _spinner(new QWidget), _body(new QWidget),
      _column(new QVBoxLayout(_body)) {
    _bar->setBackVisible(true);
    connect(_bar, &AppBar::backRequested, &controller, &Navigation::pop);
    connect(_qr, &IconButton::clicked, this, [this] { _controller.open(ProfileQrPage{_userId}); });
    QVBoxLayout *page = addPageColumn(*this, _bar, QWIDGETSIZE_MAX, 0);
    // The scroll area fills its page with the theme's colour; the tint of the profile is drawn here instead.
    if (auto *scroll = findChild<QScrollArea *>()) {
        scroll->widget()->setAutoFillBackground(false);
    }
    auto *waiting = new QVBoxLayout(_spinner);
    waiting->addStretch();
    waiting->addWidget(new Spinner, 0, Qt::AlignHCenter);
    waiting->addStretch();
    page->addWidget(_spinner, 1);
    _column->setContentsMargins(0, 0, 0, kProfileBottom);
    _column->setSpacing(0);
    page->addWidget(_body);
    page->addStretch();

    TazuClient &client = providers.client();
    connect(&client.users(), &UsersModel::changed, this, &UserProfileView::_sync);
    connect(&client.chats(), &ChatsModel::changed, this, &UserProfileView::_sync);
    // The answer comes back through the model's notice.
    QCoro::Task<std::optional<UserPublic>> fetch = client.users().get(userId);
    startDetached(std::move(fetch), kProfileWhat);
    _sync();
}

// Without a cached user, a style or any colours it falls back to the plain surface. The cache is
// read on each call, so a repaint is enough to pick up a new style.
QColor UserProfileView::background() const {
    const QRgb surface = ThemeManager::of(this).scheme.surface;
    const std::optional<UserPublic> user = _providers.client().users().cached(_userId);
    if (!user || !user->style || user->style->colors.isEmpty()) {
        return kit::colour(surface);
    }
    return kit::colour(argb::lerp(surface, ProfilePalette::color(user->style->colors.last()).rgba(), kPageTint));
}

// Runs from the constructor, on changes of both models, on show and on palette changes, so
// repeated calls must do no harm: texts, visibility and tints are simply set again from the cache.
void UserProfileView::_sync() {
    TazuClient &client = _providers.client();
    const std::optional<UserPublic> user = client.users().cached(_userId);
    _qr->setVisible(user.has_value());
    _spinner->setVisible(!user);
    _body->setVisible(user.has_value());
    if (!user) {
        _bar->setBackground(std::nullopt);
        return;
    }
    const QRgb surface = ThemeManager::of(this).scheme.surface;
    if (user->style && !user->style->colors.isEmpty()) {
        const QRgb first = ProfilePalette::color(user->style->colors.first()).rgba();
        _bar->setBackground(kit::colour(argb::lerp(surface, first, kBarTint)));
    } else {
        _bar->setBackground(std::nullopt);
    }
    // _write is the last part that _build makes, so it also tells whether the body exists; the
    // tiles and rows used below must not be touched before this.
    if (!_write) {
        _build();
    }
    _showHeader(*user);
    tileOf(_username)->setText(QLatin1Char('@') + user->username);
    tileOf(_bio)->setText(user->bio);
    _bio->setVisible(!user->bio.isEmpty());
    const std::optional<MeDto> &me = client.me();
    const bool isMe = me && me->user.id == user->id;
    const bool direct = client.chats().directWith(user->id).has_value();
    // The empty chat sends the user here for the safety code.
    _safety->setVisible(!isMe && direct);
    _writeRow->setVisible(!isMe);
    _write->setText(direct ? kOpenChat : kWrite);
    // The page's tint comes from paintEvent, which has to run again when the style has changed.
    update();
}

void UserProfileView::_showHeader(const UserPublic &user) {
    const QString subtitle = Fmt::presence(user, _providers.client().users().presenceKnown(user.id));
    const TextLabel::Tone tone = user.online ? TextLabel::Tone::primary : TextLabel::Tone::muted;
    // An unchanged subtitle and tone let the existing header take the new user in place. Going
    // from online to offline changes the tone, so the header is replaced.
    if (_header && _header->fields().subtitle == subtitle && _header->fields().subtitleTone == tone) {
        _header->setUser(user);
        return;
    }
    // The header takes its subtitle once: a new presence line is a new header.
    ProfileHeader::Fields fields;
    fields.user = user;
    fields.subtitle = subtitle;
    fields.subtitleTone = tone;
    fields.avatarSize = kProfileAvatar;
    fields.onAvatar = [this] { _openGallery(); };
    auto *header = new ProfileHeader(_providers, std::move(fields));
    if (_header) {
        // replaceWidget puts the new header in the old one's place and hands back the old layout
        // item, which the caller must delete; the old widget is a separate object and is deleted
        // after it.
        delete _column->replaceWidget(_header, header);
        delete _header;
    } else {
        // _build has already run, so index 0 puts the header above the spacing that _build added
        // first, and the gap falls between header and tiles.
        _column->insertWidget(0, header);
    }
    _header = header;
}

void UserProfileView::_build() {
    _column->addSpacing(kHeaderGap);
    _username = new InfoTile(Glyphs::atSign(), kUsername);
    _username->setObjectName(QStringLiteral("profileUsername"));
    _column->addWidget(_username);
    _bio = new InfoTile(Glyphs::info(), kAbout);
    _bio->setObjectName(QStringLiteral("profileBio"));
    _column->addWidget(_bio);
    _safety = new ListRow(Glyphs::shield(), kSafety, kSafetyHint);
    _safety->setSubtitleWraps(true);
    _safety->setObjectName(QStringLiteral("profileSafety"));
    _column->addWidget(_safety);
    connect(_safety, &ListRow::clicked, this, [this] { _controller.open(SafetyNumberPage{_userId}); });
    _writeRow = new QWidget;
    auto *row = new QHBoxLayout(_writeRow);
    row->setContentsMargins(kButtonSides, kButtonAbove, kButtonSides, kButtonBelow);
    _write = new Button(Button::Kind::filled, kWrite);
    _write->setIcon(Glyphs::chat(false));
    row->addWidget(_write);
    _column->addWidget(_writeRow);
    connect(_write, &Button::clicked, this, &UserProfileView::_onWrite);
}

void UserProfileView::_onWrite() {
    ChatsModel &chats = _providers.client().chats();
    const std::optional<UserPublic> user = _providers.client().users().cached(_userId);
    if (!user) {
        return;
    }
    if (const std::optional<ChatDto> direct = chats.directWith(user->id)) {
        // Opened as root: the chat replaces the whole page stack, so going back does not lead to
        // this profile.
        _controller.open(ChatPage{direct->id}, true);
        return;
    }
    startDetached(_openDirect(*user), kProfileWhat);
}

// The user is taken by value because the coroutine's frame must own it across the wait; the cache
// may change meanwhile.
QCoro::Task<void> UserProfileView::_openDirect(UserPublic user) {
    const QPointer<UserProfileView> self(this);
    ChatsModel &chats = _providers.client().chats();
    // Fetched before the wait: afterwards the view may be gone, and reading _controller through it
    // would touch a destroyed object. The controller itself has to outlive the task.
    Navigation &controller = _controller;
    // This callback can be run after the view has gone, so it reaches the button through the
    // guarded pointer and then does nothing.
    std::function<void(bool)> busy = [self](bool on) {
        if (self) {
            self->_setBusy(on);
        }
    };
    const std::optional<qint64> chatId = co_await directChatWith(chats, QPointer<QWidget>(this), std::move(user), std::move(busy));
    if (chatId) {
        controller.open(ChatPage{*chatId}, true);
    }
}

void UserProfileView::_setBusy(bool busy) {
    _busy = busy;
    if (_write) {
        _write->setEnabled(!busy);
    }
}

void UserProfileView::_openGallery() {
    const std::optional<UserPublic> user = _providers.client().users().cached(_userId);
    const std::optional<MeDto> &me = _providers.client().me();
    if (user) {
        showProfileGallery(*this, _providers, *user, me && me->user.id == user->id);
    }
}

void UserProfileView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The bar's tint is mixed with the surface of this window's theme.
    _sync();
}

void UserProfileView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // A new theme comes as a new palette of the window.
    if (event->type() == QEvent::PaletteChange) {
        _sync();
    }
}

void UserProfileView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), background());
}

} // namespace tazu
