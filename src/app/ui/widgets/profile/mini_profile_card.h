#pragma once

#include "protocol/profile_style.h"
#include "protocol/user_public.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace tazu {

class Button;
class PictureSources;

// Gives the direct chat with `user`, made first when there is none; none
// after a refusal, which it shows over `place`. `busy` holds true while the
// chat is being made.
using DirectChatSource = std::function<QCoro::Task<std::optional<qint64>>(QPointer<QWidget> place, UserPublic user,
                                                                          std::function<void(bool)> busy)>;
// Opens the avatar gallery of `user` over `context`'s window.
using GalleryOpener = std::function<void(QWidget &context, const UserPublic &user, bool isMe)>;
class PublicPicture;
class StyledNameView;

// A person's small public card: a banner (the cover, or the profile's
// colours), their effect over it, the avatar, the styled name, username,
// presence and bio, and optionally "Написать" and "Профиль".
class MiniProfileCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPopupWidth = 340;
    static constexpr int kRadius = 18;

    struct Fields {
        UserPublic user;
        // Replaces the user's own style (the editor passes its draft).
        std::optional<ProfileStyle> style;
        bool isMe = false;
        std::function<void()> onProfile;
        // Takes the id of the direct chat to open.
        std::function<void(qint64 chatId)> onWrite;
        // Gives the id of the direct chat with the user; see PersonRoutes.
        DirectChatSource directChat;
        // What a press on the avatar opens; none leaves it still.
        GalleryOpener openGallery;
        int width = kPopupWidth;
    };

    MiniProfileCard(PictureSources &sources, Fields fields, QWidget *parent = nullptr);

    // The card again with another style over the same person.
    void setStyle(std::optional<ProfileStyle> style);
    // The style the card shows: its own, else the user's, else none.
    [[nodiscard]] ProfileStyle effectiveStyle() const;
    [[nodiscard]] const Fields &fields() const { return _fields; }
    [[nodiscard]] bool busy() const { return _busy; }
    // The panel under the texts and round the avatar: the theme's surface,
    // see-through over the profile's colours.
    [[nodiscard]] QColor panelColour() const;

    // The parts, for tests: the buttons (none when not shown), the avatar
    // that opens the gallery, and the cover in the banner (none without one).
    [[nodiscard]] Button *writeButton() const { return _writeButton; }
    [[nodiscard]] Button *profileButton() const { return _profileButton; }
    [[nodiscard]] QWidget &avatarButton() const { return *_avatarButton; }
    [[nodiscard]] PublicPicture *cover() const { return _cover; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _build();
    void _setBusy(bool busy);
    void _openGallery();
    QCoro::Task<void> _write();

    PictureSources &_sources;
    Fields _fields;
    bool _busy = false;
    QWidget *_content = nullptr;
    Button *_writeButton = nullptr;
    Button *_profileButton = nullptr;
    QWidget *_avatarButton = nullptr;
    PublicPicture *_cover = nullptr;
    StyledNameView *_name = nullptr;
};

} // namespace tazu
