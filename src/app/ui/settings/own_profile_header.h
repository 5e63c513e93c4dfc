#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tazu {

class ProfileHeader;
class Providers;

// The signed-in user's profile header at the top of the settings menu and
// profile page, following the client: "@" + username under the name; a tap
// on the avatar opens the own avatar gallery, whose "Сменить" changes it.
class OwnProfileHeader final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kAvatarSize = 96;

    explicit OwnProfileHeader(Providers &providers, QWidget *parent = nullptr);

    [[nodiscard]] QString name() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] ProfileHeader *header() const { return _header; }

private:
    void _sync();
    void _openGallery();

    Providers &_providers;
    QVBoxLayout *_column;
    ProfileHeader *_header = nullptr;
};

} // namespace tazu
