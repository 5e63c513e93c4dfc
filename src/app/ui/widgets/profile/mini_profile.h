#pragma once

#include "app/ui/widgets/profile/mini_profile_card.h"

#include <QPoint>
#include <QRect>
#include <QtGlobal>

#include <functional>
#include <optional>

class QWidget;

namespace tazu {

class PictureSources;

// Where a person's card leads, as the screen that shows it decides; a card
// without `openProfile` has no "Профиль", one without `openChat` or
// `directChat` no "Написать".
struct PersonRoutes final {
    std::function<void(qint64 userId)> openProfile;
    std::function<void(qint64 chatId)> openChat;
    DirectChatSource directChat;
    GalleryOpener openGallery;
    // Whether a window this wide shows the popup; the sheet without it.
    std::function<bool(double windowWidth)> popupAt;
};

// A person's card over the window of `context`, near `at` (global
// coordinates): a popup over a light barrier in a window as wide as
// `popupAt` of the routes wants, else a bottom sheet. A user the client has not cached is fetched
// first; one it cannot get shows nothing. Returns the layer when it opened
// at once, owned by that window; none when it waits for the user or shows
// nothing.
QWidget *showMiniProfile(QWidget &context, PictureSources &sources, qint64 userId, QPoint at, PersonRoutes routes);

// Where the popup card stands in a layer: beside the point (right, else
// left), a quarter of its height above it, kept 8 px inside the layer; the
// card at most min(340, W − 16) wide and H − 16 high; centred without a
// point. Only the popup uses it; a value so a table can check it.
struct NearPoint final {
    [[nodiscard]] static QRect place(QSize layer, QSize card, std::optional<QPoint> point);
};

} // namespace tazu
