#include "app/ui/settings/own_profile_header.h"

#include "app/state/tazu_client.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/root/providers.h"
#include "app/ui/widgets/avatar.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kAvatarSize = 96;
constexpr int kPaddingTop = 24;
constexpr int kPaddingH = 16;
constexpr int kNameGap = 12;
constexpr int kNamePx = 22;
constexpr int kSubtitlePx = 14;

} // namespace

OwnProfileHeader::OwnProfileHeader(Providers &providers, QWidget *parent)
    : QWidget(parent), _providers(providers),
      _name(new TextLabel(QString(), kNamePx, QFont::Medium, TextLabel::Tone::normal)),
      _subtitle(new TextLabel(QString(), kSubtitlePx, QFont::Normal, TextLabel::Tone::variant)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPaddingH, kPaddingTop, kPaddingH, 0);
    column->setSpacing(0);
    _name->setAlignment(Qt::AlignCenter);
    _subtitle->setAlignment(Qt::AlignCenter);
    _avatarRow = new QHBoxLayout;
    _avatarRow->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_avatarRow);
    column->addSpacing(kNameGap);
    column->addWidget(_name);
    column->addWidget(_subtitle);
    connect(&providers.client(), &TazuClient::changed, this, &OwnProfileHeader::_sync);
    _sync();
}

QString OwnProfileHeader::name() const {
    return _name->text();
}

QString OwnProfileHeader::subtitle() const {
    return _subtitle->text();
}

void OwnProfileHeader::_sync() {
    const std::optional<MeDto> &me = _providers.client().me();
    if (!me) {
        return;
    }
    const UserPublic &user = me->user;
    _name->setText(user.displayName);
    _subtitle->setText(QStringLiteral("@") + user.username);
    // The avatar's initials and picture follow the user's id and name.
    if (!_avatar || _avatar->fields().userId != user.id || _avatar->fields().name != user.displayName) {
        delete _avatar;
        Avatar::Fields fields;
        fields.userId = user.id;
        fields.name = user.displayName;
        fields.size = kAvatarSize;
        _avatar = new Avatar(_providers, fields);
        _avatar->setFixedSize(kAvatarSize, kAvatarSize);
        _avatarRow->addWidget(_avatar, 0, Qt::AlignHCenter);
    }
}

} // namespace tazu
