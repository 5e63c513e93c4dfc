/*
 * Shows a user's QR card with buttons to copy the link and save the picture. _sync is the centre:
 * the constructor and the change signals of the client and the users model call it, and it has
 * _build replace the content only when the card would differ. A user not known yet is asked for by
 * _fetch and arrives through those signals, with a spinner or a retry block on the page until
 * then. _shown and _shownServer record what the present card was built from.
 */
#include "app/ui/profile/profile_qr_view.h"

#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/kit/wrap_layout.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/profile/profile_qr_card.h"
#include "app/ui/widgets/links/profile_link.h"
#include "util/detached.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kColumn = 480;
constexpr int kPadding = 20;
constexpr int kGap = 16;
constexpr int kHintPx = 14;
constexpr int kButtonGap = 10;

const QString kOwnTitle = QStringLiteral("Мой QR-код");
const QString kOtherTitle = QStringLiteral("QR-код профиля");
const QString kOwnHint = QStringLiteral(
    "Покажите этот код: камера телефона или сканер в Tazu откроют ваш профиль — и можно сразу написать.");
const QString kOtherHint = QStringLiteral("Камера телефона откроет этот профиль в Tazu.");
const QString kCopyText = QStringLiteral("Скопировать ссылку");
const QString kSaveText = QStringLiteral("Сохранить картинку");
const QString kCopied = QStringLiteral("Ссылка скопирована");
const QString kNotSaved = QStringLiteral("Картинка не сохранилась: ");
const QString kNotFetched = QStringLiteral("Не удалось загрузить профиль");
const QString kRetry = QStringLiteral("Повторить");
const QString kFileStart = QStringLiteral("Tazu-");
const QString kFileEnd = QStringLiteral(".png");

// What the card shows of a user; presence changes leave it as it is.
bool sameCard(const UserPublic &a, const UserPublic &b) {
    // A field newly drawn on the card has to be compared here as well, or a change to it would not
    // rebuild the page.
    return a.id == b.id && a.username == b.username && a.displayName == b.displayName && a.avatar == b.avatar &&
           a.avatarAnim == b.avatarAnim && a.style == b.style;
}

} // namespace

ProfileQrView::ProfileQrView(Providers &providers, Navigation &pages, qint64 userId, SavePicker picker,
                             QWidget *parent)
    : QWidget(parent), _providers(providers), _pages(pages), _userId(userId), _picker(std::move(picker)),
      _bar(new AppBar(QString())), _spinner(new Spinner), _failure(new QWidget),
      _retry(new Button(Button::Kind::tonal, kRetry)) {
    _bar->setBackVisible(true);
    connect(_bar, &AppBar::backRequested, &_pages, &Navigation::pop);
    _column = addPageColumn(*this, _bar, kColumn, kPadding);
    _column->addStretch();
    _column->addWidget(_spinner, 0, Qt::AlignHCenter);
    auto *failure = new QVBoxLayout(_failure);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(kGap);
    failure->addWidget(new TextLabel(kNotFetched, kHintPx, QFont::Normal, TextLabel::Tone::muted), 0,
                       Qt::AlignHCenter);
    failure->addWidget(_retry, 0, Qt::AlignHCenter);
    // A retry is the same fetch again, which first swaps the failure block back for the spinner.
    connect(_retry, &Button::clicked, this, [this] { startDetached(_fetch(), QStringLiteral("QR-код профиля")); });
    // The spinner and the failure block take turns: _fetch and _showFailure each hide one and show
    // the other, and _build hides both.
    _failure->hide();
    _column->addWidget(_failure, 0, Qt::AlignHCenter);
    _column->addStretch();

    TazuClient &client = _providers.client();
    // Connected before the first sync and fetch, so a user who arrives straight away is not
    // missed.
    connect(&client.users(), &UsersModel::changed, this, &ProfileQrView::_sync);
    connect(&client, &TazuClient::changed, this, &ProfileQrView::_sync);
    _sync();
    // A cached user, or the signed-in one, has been built by _sync just above; only an unknown
    // user needs the request.
    if (!_user()) {
        startDetached(_fetch(), QStringLiteral("QR-код профиля"));
    }
}

// Not met yet: the model's notice brings a fetched user here; a fetch that brings none would leave the spinner
// turning for ever.
QCoro::Task<void> ProfileQrView::_fetch() {
    // The page can be closed while the request runs, so this pointer is tested before any member
    // is touched again.
    QPointer<ProfileQrView> self(this);
    _failure->hide();
    _spinner->show();
    const std::optional<UserPublic> user = co_await _providers.client().users().get(_userId);
    // The user is looked up once more because it may have become known by another way during the
    // wait; the failure block would then be wrong.
    if (self && !user && !_user()) {
        _showFailure();
    }
}

void ProfileQrView::_showFailure() {
    _spinner->hide();
    _failure->show();
}

bool ProfileQrView::isOwn() const {
    const std::optional<MeDto> &me = _providers.client().me();
    // Before the client knows who is signed in, the page counts as another person's. The client's
    // change signal runs _sync again, which sets the title anew.
    return me && me->user.id == _userId;
}

std::optional<UserPublic> ProfileQrView::_user() const {
    // The model's copy is preferred, and the signed-in user's own record is the fallback when the
    // cache has none.
    if (std::optional<UserPublic> cached = _providers.client().users().cached(_userId)) {
        return cached;
    }
    if (isOwn()) {
        // isOwn has just shown that me() holds a value, so it is read without another test.
        return _providers.client().me()->user;
    }
    return std::nullopt;
}

void ProfileQrView::_sync() {
    _bar->setTitle(isOwn() ? kOwnTitle : kOtherTitle);
    const std::optional<UserPublic> user = _user();
    const QString &server = _providers.client().server();
    // The server belongs to the comparison because it is part of the link in the code: the same
    // user on another server needs a new card. A user who is no longer found also stops here, so
    // the last card stays on the page.
    if (!user || (_shown && sameCard(*_shown, *user) && _shownServer == server)) {
        return;
    }
    // Both are stored before the build, which reads _shownServer for the link.
    _shown = user;
    _shownServer = server;
    _build(*user);
}

void ProfileQrView::_build(const UserPublic &user) {
    // Empties the column, stretches included. The spinner and the failure block are only taken out
    // of the layout, as members still point to them; the page of the last build is deleted with
    // its card and buttons. A stretch has no widget, and deleting null does nothing. takeAt hands
    // over the item, so it is deleted here too.
    while (QLayoutItem *item = _column->takeAt(0)) {
        if (item->widget() != _spinner && item->widget() != _failure) {
            delete item->widget();
        }
        delete item;
    }
    _spinner->hide();
    _failure->hide();
    // One parent for the card, the hint and the buttons, so the next build removes them all by
    // deleting it.
    auto *page = new QWidget;
    auto *content = new QVBoxLayout(page);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    // _card, _copy and _save are set anew in each build, since the widgets they pointed to went
    // with the old page.
    _card = new ProfileQrCard(_providers, user, profileLink(_shownServer, user.username));
    content->addWidget(_card, 0, Qt::AlignHCenter);
    content->addSpacing(kGap);
    auto *hint = new TextLabel(isOwn() ? kOwnHint : kOtherHint, kHintPx, QFont::Normal, TextLabel::Tone::muted);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    content->addWidget(hint);
    content->addSpacing(kGap);
    auto *actions = new QWidget;
    auto *wrap = new WrapLayout(kButtonGap, actions);
    wrap->setContentsMargins(0, 0, 0, 0);
    _copy = new Button(Button::Kind::outlined, kCopyText);
    _copy->setIcon(Glyphs::link());
    _save = new Button(Button::Kind::outlined, kSaveText);
    _save->setIcon(Glyphs::download());
    wrap->addWidget(_copy);
    wrap->addWidget(_save);
    content->addWidget(actions, 0, Qt::AlignHCenter);
    connect(_copy, &Button::clicked, this, &ProfileQrView::_copyLink);
    connect(_save, &Button::clicked, this,
            [this] { startDetached(_savePicture(), QStringLiteral("QR-код профиля")); });

    // The loop above took the first stretches away, so the new page needs its own pair to stay
    // vertically centred.
    _column->addStretch();
    _column->addWidget(page);
    _column->addStretch();
}

void ProfileQrView::_copyLink() {
    if (!_shown) {
        return;
    }
    QGuiApplication::clipboard()->setText(profileLink(_providers.client().server(), _shown->username));
    SnackBarHost::of(*this).show(kCopied);
}

QCoro::Task<void> ProfileQrView::_savePicture() {
    if (!_card || !_shown) {
        co_return;
    }
    // The name and the picture are both taken before the wait, so a rebuild while the dialog is
    // open does not change what is saved. For anna the name is "Tazu-anna.png".
    const QString name = kFileStart + _shown->username + kFileEnd;
    QByteArray bytes;
    try {
        // The buffer writes into bytes and ends with the try block, so nothing refers to the array
        // when it is moved out below.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A card that does not encode leaves no bytes, and nothing is offered for saving.
        (void)_card->render(kSaveRatio).save(&buffer, "PNG");
    } catch (const std::exception &error) {
        SnackBarHost::of(*this).show(kNotSaved + QString::fromUtf8(error.what()));
        co_return;
    }
    if (bytes.isEmpty()) {
        co_return;
    }
    // The dialog and the write report for themselves, while the page is there.
    co_await saveBytes(*this, _providers, name, std::move(bytes), QString(), _picker);
}

void ProfileQrView::paintEvent(QPaintEvent *) {
    // The colour is read from the theme at each paint, so a repaint after a theme change shows the
    // new one.
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

} // namespace tazu
