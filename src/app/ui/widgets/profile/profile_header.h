#pragma once

#include "app/ui/kit/text_label.h"
#include "protocol/user_public.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace tazu {

class Avatar;
class AvatarUploadScrim;
class CoverUploadProgress;
class PictureSources;
class PublicPicture;
class StyledNameView;

// The top of the settings page and of a profile page: the cover band (the
// cover picture, else the style's colours) when there is one, the avatar
// (over the band's lower edge), the profile effect, the display name in the
// style's colours and a subtitle. It shows the running avatar or cover
// upload on every header, and the last upload error only on the signed-in
// user's own header.
class ProfileHeader final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBandHeight = 180;
    static constexpr int kRing = 4;
    static constexpr int kTopWithoutBand = 18;

    struct Fields {
        UserPublic user;
        QString subtitle;
        // The subtitle's colour in the theme's terms.
        TextLabel::Tone subtitleTone = TextLabel::Tone::muted;
        int avatarSize = 96;
        // None: the avatar does not react.
        std::function<void()> onAvatar;
    };

    ProfileHeader(PictureSources &sources, Fields fields, QWidget *parent = nullptr);
    ~ProfileHeader() override;

    // A newer profile of the user (or another one).
    void setUser(const UserPublic &user);
    [[nodiscard]] const Fields &fields() const { return _fields; }
    [[nodiscard]] bool hasBand() const;

    // Parts, for tests.
    [[nodiscard]] QWidget &avatarArea() const { return *_avatarHolder; }
    [[nodiscard]] Avatar *avatar() const;
    [[nodiscard]] PublicPicture *coverPicture() const;
    [[nodiscard]] AvatarUploadScrim *uploadScrim() const;
    [[nodiscard]] CoverUploadProgress *coverProgress() const;
    // The error line's text; empty while it is hidden.
    [[nodiscard]] QString message() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Look;

    void _sync();
    void _build();
    void _follow();
    void _place();
    [[nodiscard]] Look _look() const;

    PictureSources &_sources;
    Fields _fields;
    QWidget *_block;
    QWidget *_band = nullptr;
    QWidget *_avatarHolder = nullptr;
    QWidget *_effect = nullptr;
    QPointer<Avatar> _avatar;
    QPointer<PublicPicture> _coverPicture;
    QPointer<AvatarUploadScrim> _scrim;
    QPointer<CoverUploadProgress> _coverProgress;
    StyledNameView *_name = nullptr;
    QVBoxLayout *_texts;
    TextLabel *_subtitle;
    TextLabel *_message;
    std::unique_ptr<Look> _built;
};

} // namespace tazu
