#pragma once

#include <QWidget>

class QHBoxLayout;

namespace tazu {

class Avatar;
class Providers;
class TextLabel;

// The signed-in user at the top of the settings menu and profile page: the
// avatar at 96 px, the display name and "@" + username. It follows the client.
class OwnProfileHeader final : public QWidget {
    Q_OBJECT

public:
    explicit OwnProfileHeader(Providers &providers, QWidget *parent = nullptr);

    [[nodiscard]] QString name() const;
    [[nodiscard]] QString subtitle() const;

private:
    void _sync();

    Providers &_providers;
    QHBoxLayout *_avatarRow = nullptr;
    Avatar *_avatar = nullptr;
    TextLabel *_name;
    TextLabel *_subtitle;
};

} // namespace tazu
