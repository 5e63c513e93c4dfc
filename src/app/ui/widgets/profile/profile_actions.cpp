/*
 * Opens the avatar gallery as a detached task and, for the own profile, gives it a callback that
 * starts changing the avatar.
 */
#include "app/ui/widgets/profile/profile_actions.h"

#include "app/ui/widgets/pictures/change_picture.h"
#include "app/ui/widgets/profile/avatar_gallery.h"
#include "util/detached.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace tazu {

namespace {

const QString kActionsWhat = QStringLiteral("аватарки");

} // namespace

void showProfileGallery(QWidget &context, Providers &providers, const UserPublic &user, bool isMe) {
    QWidget &window = *context.window();
    std::function<void()> change;
    if (isMe) {
        // The callback may run after the window has closed, so it holds the window through a
        // guarded pointer. `providers` is a plain pointer and must outlive the callback.
        change = [place = QPointer<QWidget>(&window), providers = &providers] {
            if (place) {
                startDetached(changeAvatar(*place, *providers), kActionsWhat);
            }
        };
    }
    startDetached(showAvatarGallery(window, providers, user, std::move(change)), kActionsWhat);
}

} // namespace tazu
