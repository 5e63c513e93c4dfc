/*
 * Wires a person's card to the window it is shown in. personRoutes fills in the callbacks, and the
 * one for direct chats runs directChatWith, which looks for a known chat before it asks the server
 * for one. The callbacks can run long after they were made, so they hold the navigation weakly.
 */
#include "app/ui/nav/person_routes.h"

#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/nav/home_layout.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/profile_gallery.h"
#include "app/ui/nav/providers.h"
#include "protocol/api_error.h"

namespace tazu {

namespace {

// Holds the flag for as long as the creation runs, errors included.
class BusyWhileMaking final {
public:
    explicit BusyWhileMaking(std::function<void(bool)> set) : _set(std::move(set)) { _set(true); }
    ~BusyWhileMaking() { _set(false); }
    // A copy would clear the flag a second time, perhaps while the creation still runs.
    BusyWhileMaking(const BusyWhileMaking &) = delete;
    BusyWhileMaking &operator=(const BusyWhileMaking &) = delete;

private:
    std::function<void(bool)> _set;
};

} // namespace

QCoro::Task<std::optional<qint64>> directChatWith(ChatsModel &chats, QPointer<QWidget> place, UserPublic user,
                                                  std::function<void(bool)> busy) {
    // A known chat returns before `busy` is ever called.
    if (const std::optional<ChatDto> direct = chats.directWith(user.id)) {
        co_return direct->id;
    }
    // Lives in the coroutine's frame, so the flag stays set across the co_await and clears on
    // every way out.
    const BusyWhileMaking hold(std::move(busy));
    try {
        co_return co_await chats.openDirect(std::move(user));
    } catch (const ApiError &e) {
        // The widget may have gone while the request was under way.
        if (place) {
            SnackBarHost::of(*place).show(e.message());
        }
    }
    co_return std::nullopt;
}

PersonRoutes personRoutes(QWidget &context, Providers &providers) {
    PersonRoutes routes;
    routes.openGallery = profileGallery(providers);
    routes.popupAt = [](double windowWidth) { return HomeLayout::wideAt(windowWidth); };
    QPointer<Navigation> pages = Navigation::of(*context.window());
    // Without a navigation the profile and chat callbacks stay empty, so callers must test them.
    if (!pages) {
        return routes;
    }
    routes.openProfile = [pages](qint64 userId) {
        if (pages) {
            pages->open(ProfilePage{userId});
        }
    };
    routes.openChat = [pages](qint64 chatId) {
        if (pages) {
            // As a root open, this leaves the chat as the only page.
            pages->open(ChatPage{chatId}, true);
        }
    };
    routes.directChat = [&chats = providers.client().chats()](QPointer<QWidget> place, UserPublic user,
                                                              std::function<void(bool)> busy) {
        return directChatWith(chats, std::move(place), std::move(user), std::move(busy));
    };
    return routes;
}

} // namespace tazu
