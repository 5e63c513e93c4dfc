#include "app/ui/widgets/profile/profile_actions.h"

#include "app/state/chats_model.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/widgets/pictures/change_picture.h"
#include "app/ui/widgets/profile/avatar_gallery.h"
#include "protocol/api_error.h"
#include "util/detached.h"

namespace tazu {

namespace {

const QString kActionsWhat = QStringLiteral("аватарки");

// Holds the flag for as long as the creation runs, errors included.
class Busy final {
public:
    explicit Busy(std::function<void(bool)> set) : _set(std::move(set)) { _set(true); }
    ~Busy() { _set(false); }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

private:
    std::function<void(bool)> _set;
};

} // namespace

QCoro::Task<std::optional<qint64>> createDirectChat(ChatsModel &chats, QPointer<QWidget> place, UserPublic user,
                                                    std::function<void(bool)> busy) {
    const Busy hold(std::move(busy));
    try {
        co_return co_await chats.openDirect(std::move(user));
    } catch (const ApiError &e) {
        if (place) {
            SnackBarHost::of(*place).show(e.message());
        }
    }
    co_return std::nullopt;
}

void showProfileGallery(QWidget &context, Providers &providers, const UserPublic &user, bool isMe) {
    QWidget &window = *context.window();
    std::function<void()> change;
    if (isMe) {
        change = [place = QPointer<QWidget>(&window), providers = &providers] {
            if (place) {
                startDetached(changeAvatar(*place, *providers), kActionsWhat);
            }
        };
    }
    startDetached(showAvatarGallery(window, providers, user, std::move(change)), kActionsWhat);
}

} // namespace tazu
