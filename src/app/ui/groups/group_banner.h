#pragma once

#include "protocol/group_face.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tazu {

class Avatar;
class AvatarUploadScrim;
class CoverUploadProgress;
class Providers;
class PublicPicture;
class TextLabel;

// The gradient colours of a group's face: its two colours; its one colour
// and that colour 28 % towards black; without colours the fallback and the
// fallback 28 % towards black.
[[nodiscard]] QList<QColor> groupBannerColors(const GroupFace &face, const QColor &fallback);

// The public header of a group: the cover (its picture over its gradient),
// the avatar overlapping the cover's lower edge, then the title, the
// description, a subtitle and an optional error line. The group studio
// shows it live with tap actions and upload progress; the group info page
// shows it still.
class GroupBanner final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCoverHeight = 168;
    static constexpr int kAvatarSize = 84;
    static constexpr int kRim = 4;
    static constexpr int kOverlap = 36;
    static constexpr int kTextGap = 44;

    struct Fields {
        qint64 chatId = 0;
        QString title;
        QString about;
        GroupFace face;
        QString subtitle;
        // Taps; none: the part does not react.
        std::function<void()> onAvatar;
        std::function<void()> onCover;
        // Upload progress: negative while preparing, else 0..1; none when idle.
        std::optional<double> avatarProgress;
        std::optional<double> coverProgress;
        std::optional<QString> message;
    };

    GroupBanner(Providers &providers, Fields fields, QWidget *parent = nullptr);
    ~GroupBanner() override;

    // Shows new fields; the pictures are kept while their ids stay.
    void setFields(Fields fields);
    [[nodiscard]] const Fields &fields() const { return _fields; }

    // Parts, for the pages around it and for tests.
    [[nodiscard]] QWidget &coverArea() const { return *_cover; }
    [[nodiscard]] QWidget &avatarArea() const { return *_avatarRing; }
    [[nodiscard]] AvatarUploadScrim *avatarProgress() const { return _avatarScrim; }
    [[nodiscard]] CoverUploadProgress *coverProgress() const { return _coverProgress; }
    [[nodiscard]] PublicPicture *coverPicture() const { return _coverPicture; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _apply(const Fields &old, bool first);
    void _placeAvatar();

    Providers &_providers;
    Fields _fields;
    QWidget *_cover;
    QWidget *_avatarRing;
    Avatar *_avatar = nullptr;
    PublicPicture *_coverPicture = nullptr;
    AvatarUploadScrim *_avatarScrim = nullptr;
    CoverUploadProgress *_coverProgress = nullptr;
    bool _scrimRounded = false;
    TextLabel *_title;
    TextLabel *_about;
    TextLabel *_subtitle;
    TextLabel *_message;
};

} // namespace tazu
