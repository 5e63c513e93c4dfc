#pragma once

#include "app/ui/widgets/save_bytes.h"
#include "protocol/user_public.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tazu {

class AppBar;
class Button;
class Navigation;
class ProfileQrCard;
class Providers;
class Spinner;
class TextLabel;

// The page of a user's QR code: the card with the profile link, a hint, and
// the actions that copy the link and save the card as a picture. A spinner
// shows until the user is known; a fetch that brings no user offers a retry.
class ProfileQrView final : public QWidget {
    Q_OBJECT

public:
    // The saved picture is the card at this many pixels per point.
    static constexpr double kSaveRatio = 3;

    ProfileQrView(Providers &providers, Navigation &pages, qint64 userId, SavePicker picker = desktopSavePicker(),
                  QWidget *parent = nullptr);

    [[nodiscard]] bool isOwn() const;
    [[nodiscard]] const AppBar &bar() const { return *_bar; }
    // None while the user is not known.
    [[nodiscard]] ProfileQrCard *card() const { return _card; }
    [[nodiscard]] Button *copyButton() const { return _copy; }
    [[nodiscard]] Button *saveButton() const { return _save; }
    // Shown while a fetch of an unknown user has failed.
    [[nodiscard]] Button *retryButton() const { return _retry; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] std::optional<UserPublic> _user() const;
    void _sync();
    void _build(const UserPublic &user);
    QCoro::Task<void> _fetch();
    void _showFailure();
    void _copyLink();
    QCoro::Task<void> _savePicture();

    Providers &_providers;
    Navigation &_pages;
    qint64 _userId;
    SavePicker _picker;
    AppBar *_bar;
    QVBoxLayout *_column;
    Spinner *_spinner;
    QWidget *_failure;
    Button *_retry;
    ProfileQrCard *_card = nullptr;
    Button *_copy = nullptr;
    Button *_save = nullptr;
    // What the content shows, so an unrelated change of the models keeps it.
    std::optional<UserPublic> _shown;
    QString _shownServer;
};

} // namespace tazu
