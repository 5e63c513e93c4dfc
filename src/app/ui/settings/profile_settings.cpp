#include "app/ui/settings/profile_settings.h"

#include "app/state/tazu_client.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/nav/change_picture.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/settings/own_profile_header.h"
#include "app/ui/settings/settings_rows.h"
#include "app/ui/widgets/settings_dialogs.h"
#include "protocol/rules.h"
#include "util/detached.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kHeaderGap = 8;
constexpr int kOwnNotePx = 13;

const QString kName = QStringLiteral("Имя");
const QString kBio = QStringLiteral("О себе");
const QString kBioEmpty = QStringLiteral("Не заполнено");
const QString kBioHint = QStringLiteral("Пара слов о себе");
const QString kBioTooLong = QStringLiteral("О себе — не длиннее 140 знаков");
const QString kOwnPhoto = QStringLiteral("Фото профиля");
const QString kPhotoAnimated = QStringLiteral("Сейчас — GIF или видео");
const QString kPhotoStill = QStringLiteral("Сейчас — фото");
const QString kPhotoNone = QStringLiteral("Пока нет");
const QString kPhotoTail = QStringLiteral(". Фото сжимается, GIF и видео — до 16 МБ");
const QString kCover = QStringLiteral("Фон профиля");
const QString kCoverSet = QStringLiteral("Выбран. Картинка сжимается, GIF и видео — до 16 МБ");
const QString kCoverNone = QStringLiteral("Картинка, GIF или видео над аватаркой. GIF и видео — до 16 МБ");
const QString kStyle = QStringLiteral("Оформление профиля");
const QString kStyleSubtitle = QStringLiteral("Цвета профиля, рамка аватарки, цвет имени, эффект");
const QString kQr = QStringLiteral("QR-код профиля");
const QString kQrSubtitle = QStringLiteral("Покажите — и вас найдут без @имени");
const QString kOwnNote = QStringLiteral("Фото, фон и оформление профиля видят все, кто найдёт вас по @имени, — как имя. "
                                     "Переписка при этом зашифрована.");
const QString kOwnWhat = QStringLiteral("профиль");

} // namespace

ProfileSettings::ProfileSettings(Providers &providers, Navigation &controller, QWidget *parent)
    : QWidget(parent), _client(providers.client()), _name(new ListRow(Glyphs::person(false), QString(), kName)),
      _bio(new ListRow(Glyphs::edit(), QString(), kBio)), _photo(new ListRow(Glyphs::addPhoto(), kOwnPhoto)),
      _cover(new ListRow(Glyphs::photo(), kCover)),
      _style(openerRow(Glyphs::tune(), kStyle, kStyleSubtitle)),
      _qr(openerRow(Glyphs::tag(), kQr, kQrSubtitle)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new OwnProfileHeader(providers));
    column->addWidget(rowSpace(kHeaderGap));
    for (ListRow *row : {_name, _bio, _photo, _cover, _style, _qr}) {
        column->addWidget(row);
    }
    column->addWidget(insetNote(new TextLabel(kOwnNote, kOwnNotePx, QFont::Normal, TextLabel::Tone::muted)));
    _photo->setSubtitleWraps(true);
    _cover->setSubtitleWraps(true);
    connect(_photo, &ListRow::clicked, this, [this, &providers] { startDetached(changeAvatar(*this, providers), kOwnWhat); });
    connect(_cover, &ListRow::clicked, this, [this, &providers] { startDetached(changeCover(*this, providers), kOwnWhat); });
    connect(_name, &ListRow::clicked, this, [this] { startDetached(_editName(), kOwnWhat); });
    connect(_bio, &ListRow::clicked, this, [this] { startDetached(_editBio(), kOwnWhat); });
    connect(_style, &ListRow::clicked, &controller, [&controller] { controller.open(ProfileStylePage{}); });
    connect(_qr, &ListRow::clicked, this, [this, &controller] {
        if (const std::optional<MeDto> &me = _client.me()) {
            controller.open(ProfileQrPage{me->user.id});
        }
    });
    connect(&_client, &TazuClient::changed, this, &ProfileSettings::_sync);
    _sync();
}

void ProfileSettings::_sync() {
    const std::optional<MeDto> &me = _client.me();
    if (!me) {
        return;
    }
    const UserPublic &user = me->user;
    _name->setText(user.displayName);
    _bio->setText(user.bio.isEmpty() ? kBioEmpty : user.bio);
    const QString photo = user.avatarAnim ? kPhotoAnimated : user.avatar ? kPhotoStill : kPhotoNone;
    _photo->setSubtitle(photo + kPhotoTail);
    _cover->setSubtitle(user.cover ? kCoverSet : kCoverNone);
}

QCoro::Task<void> ProfileSettings::_editName() {
    const QPointer<QWidget> place(this);
    TazuClient &client = _client;
    PromptRequest request{.title = kName, .initial = client.me() ? client.me()->user.displayName : QString()};
    const std::optional<QString> name = co_await promptText(*this, std::move(request));
    if (!name) {
        co_return;
    }
    if (const std::optional<QString> error = Rules::displayNameError(*name)) {
        snack(place, *error);
        co_return;
    }
    QCoro::Task<void> update = client.updateProfile(*name, std::nullopt);
    co_await runSafe(place, std::move(update));
}

QCoro::Task<void> ProfileSettings::_editBio() {
    const QPointer<QWidget> place(this);
    TazuClient &client = _client;
    PromptRequest request{
        .title = kBio, .hint = kBioHint, .initial = client.me() ? client.me()->user.bio : QString(), .maxLines = 3};
    const std::optional<QString> bio = co_await promptText(*this, std::move(request));
    if (!bio) {
        co_return;
    }
    if (bio->size() > kBioMax) {
        snack(place, kBioTooLong);
        co_return;
    }
    QCoro::Task<void> update = client.updateProfile(std::nullopt, *bio);
    co_await runSafe(place, std::move(update));
}

} // namespace tazu
