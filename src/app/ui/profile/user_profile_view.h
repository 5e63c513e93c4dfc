#pragma once

#include "protocol/user_public.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tazu {

class AppBar;
class Button;
class Navigation;
class IconButton;
class ListRow;
class ProfileHeader;
class Providers;

// Another person's (or the own) profile page: the header with cover, avatar,
// effect and styled name, the username and bio, the way to the safety code
// and the way into the direct chat. Tinted by the profile's colours; redrawn as the users and
// chats change.
class UserProfileView final : public QWidget {
    Q_OBJECT

public:
    UserProfileView(Providers &providers, Navigation &controller, qint64 userId, QWidget *parent = nullptr);

    [[nodiscard]] bool busy() const { return _busy; }
    // The page's colour: the theme's surface, or tinted by the profile's last colour.
    [[nodiscard]] QColor background() const;

    // The parts, for tests.
    [[nodiscard]] AppBar &bar() const { return *_bar; }
    [[nodiscard]] IconButton &qrButton() const { return *_qr; }
    [[nodiscard]] QWidget &spinner() const { return *_spinner; }
    [[nodiscard]] ProfileHeader *header() const { return _header; }
    [[nodiscard]] Button *writeButton() const { return _write; }
    // The way to the safety code, shown for a person with a direct chat.
    [[nodiscard]] ListRow *safetyRow() const { return _safety; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _sync();
    void _build();
    void _showHeader(const UserPublic &user);
    void _onWrite();
    void _setBusy(bool busy);
    void _openGallery();
    QCoro::Task<void> _openDirect(UserPublic user);

    Providers &_providers;
    Navigation &_controller;
    qint64 _userId;
    bool _busy = false;
    AppBar *_bar;
    IconButton *_qr;
    QWidget *_spinner;
    QWidget *_body;
    QVBoxLayout *_column;
    ProfileHeader *_header = nullptr;
    QWidget *_username = nullptr;
    QWidget *_bio = nullptr;
    ListRow *_safety = nullptr;
    QWidget *_writeRow = nullptr;
    Button *_write = nullptr;
};

} // namespace tazu
