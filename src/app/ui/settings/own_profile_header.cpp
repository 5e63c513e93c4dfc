#include "app/ui/settings/own_profile_header.h"

#include "app/state/tazu_client.h"
#include "app/ui/nav/change_picture.h"
#include "app/ui/nav/profile_gallery.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/profile/profile_header.h"
#include "util/detached.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tazu {

namespace {

const QString kAvatarWhat = QStringLiteral("аватарки");

} // namespace

OwnProfileHeader::OwnProfileHeader(Providers &providers, QWidget *parent)
    : QWidget(parent), _providers(providers), _column(new QVBoxLayout(this)) {
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    connect(&providers.client(), &TazuClient::changed, this, &OwnProfileHeader::_sync);
    _sync();
}

QString OwnProfileHeader::name() const {
    return _header ? _header->fields().user.displayName : QString();
}

QString OwnProfileHeader::subtitle() const {
    return _header ? _header->fields().subtitle : QString();
}

void OwnProfileHeader::_sync() {
    const std::optional<MeDto> &me = _providers.client().me();
    if (!me) {
        return;
    }
    if (_header && _header->fields().user.id == me->user.id &&
        _header->fields().subtitle == QStringLiteral("@") + me->user.username) {
        _header->setUser(me->user);
        return;
    }
    delete _header;
    ProfileHeader::Fields fields;
    fields.user = me->user;
    fields.subtitle = QStringLiteral("@") + me->user.username;
    fields.avatarSize = kAvatarSize;
    fields.onAvatar = [this] { _openGallery(); };
    _header = new ProfileHeader(_providers, std::move(fields));
    _column->addWidget(_header);
}

void OwnProfileHeader::_openGallery() {
    const std::optional<MeDto> &me = _providers.client().me();
    if (!me) {
        return;
    }
    QPointer<QWidget> place(this);
    Providers &providers = _providers;
    std::function<void()> change = [place, &providers] {
        if (place) {
            startDetached(changeAvatar(*place, providers), kAvatarWhat);
        }
    };
    startDetached(showAvatarGallery(*this, providers, me->user, avatarHistoryOf(providers, me->user.id),
                                    std::move(change)), kAvatarWhat);
}

} // namespace tazu
