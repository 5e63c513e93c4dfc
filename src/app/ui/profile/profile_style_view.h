#pragma once

#include "app/ui/profile/profile_style_pickers.h"
#include "protocol/j.h"
#include "protocol/profile_style.h"

#include <QCoroTask>

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

class QTimer;
class QVBoxLayout;

namespace tazu {

class AppBar;
class Button;
class Navigation;
class MiniProfileCard;
class Providers;

struct ProfileStyleTimings final {
    // A change is sent this long after the last touch.
    std::chrono::milliseconds save{600};
};

// The page on which the signed-in user decorates their profile: background
// colours, avatar frame, name colours and effect, with their own card as
// others will see it. Each change is sent a moment after the last touch;
// one send at a time, the newest draft after it, also once the page is gone.
class ProfileStyleView final : public QWidget {
    Q_OBJECT

public:
    ProfileStyleView(Providers &providers, Navigation &controller, QWidget *parent = nullptr);
    ProfileStyleView(Providers &providers, Navigation &controller, ProfileStyleTimings timings,
                     ColorPicker picker, QWidget *parent = nullptr);
    ~ProfileStyleView() override;

    [[nodiscard]] const ProfileStyle &draft() const;

    // The parts, for tests.
    [[nodiscard]] AppBar &bar() const { return *_bar; }
    [[nodiscard]] Button &resetButton() const { return *_reset; }
    [[nodiscard]] MiniProfileCard *preview() const { return _preview; }
    [[nodiscard]] BackgroundPicker *backgrounds() const { return _backgrounds; }
    [[nodiscard]] FramePicker *frames() const { return _frames; }
    [[nodiscard]] NamePicker *names() const { return _names; }
    [[nodiscard]] EffectPicker *effects() const { return _effects; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Sender;

    void _set(ProfileStyle style);
    void _flush();
    static QCoro::Task<void> _send(std::shared_ptr<Sender> sender);
    void _sync();
    // The preview at the width the window allows.
    void _fitPreview();
    // Takes what another device or the server changed of the own profile:
    // the style while no change of this page waits to be sent, the rest always.
    void _followClient();

    Providers &_providers;
    std::shared_ptr<Sender> _sender;
    QTimer *_saveTimer;
    AppBar *_bar;
    Button *_reset;
    QVBoxLayout *_column = nullptr;
    QWidget *_previewRow = nullptr;
    MiniProfileCard *_preview = nullptr;
    BackgroundPicker *_backgrounds = nullptr;
    FramePicker *_frames = nullptr;
    NamePicker *_names = nullptr;
    EffectPicker *_effects = nullptr;
    QPointer<QWidget> _watchedWindow;
    // The own profile as the pieces show it, its style aside.
    Json _shownUser;
    // The style the client last had, to tell its changes from those of this page.
    std::optional<ProfileStyle> _clientStyle;
};

} // namespace tazu
