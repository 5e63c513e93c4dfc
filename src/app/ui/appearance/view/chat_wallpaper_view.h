#pragma once

#include "app/look/theme_spec.h"
#include "app/look/wallpaper.h"
#include "app/ui/appearance/view/wallpaper_controls.h"

#include <QCoroTask>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace tazu {

class AppBar;
class Appearance;
class Button;
class Navigation;
class Providers;
class SegmentedButton;
class SwitchRow;
class TextLabel;
class ThemePreview;

// The page "Фон чата" of one chat: the theme's wallpaper, or one of the
// chat's own dressed with the wallpaper controls, and in a direct chat the
// choice to put it on the peer's side too. Every file stored during the
// visit and not kept is released when the page saves or goes.
class ChatWallpaperView final : public QWidget {
    Q_OBJECT

public:
    // `wallpaper` is the starting one; none starts from the chat's own.
    ChatWallpaperView(Providers &providers, Navigation &controller, qint64 chatId,
                      std::optional<Wallpaper> wallpaper, WallpaperPicker picker = desktopWallpaperPicker(),
                      QWidget *parent = nullptr);
    ~ChatWallpaperView() override;

    // None: the theme's wallpaper.
    [[nodiscard]] const std::optional<Wallpaper> &current() const { return _current; }
    [[nodiscard]] const QStringList &storedFiles() const { return _stored; }
    [[nodiscard]] bool busy() const { return _busy; }

    // The parts, for tests.
    [[nodiscard]] AppBar &bar() const { return *_bar; }
    [[nodiscard]] Button &saveButton() const { return *_save; }
    [[nodiscard]] SegmentedButton &choice() const { return *_choice; }
    [[nodiscard]] WallpaperControls &controls() const { return *_controls; }
    [[nodiscard]] SwitchRow &sendRow() const { return *_send; }
    [[nodiscard]] TextLabel &explanation() const { return *_explanation; }
    [[nodiscard]] ThemePreview &preview() const { return *_preview; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // What each build derives from the models.
    struct Derived {
        ThemeSpec theme;
        bool saved = false;
        std::optional<QString> name;
        std::optional<QString> peerName;
        bool canSend = false;
        std::optional<QString> videoNote;
        bool willSend = false;
    };

    [[nodiscard]] Derived _derive() const;
    void _sync();
    void _setCurrent(std::optional<Wallpaper> wallpaper);
    void _addStored(const QString &name);
    QCoro::Task<void> _saveNow();

    Providers &_providers;
    Navigation &_controller;
    Appearance &_appearance;
    qint64 _chatId;
    std::optional<Wallpaper> _current;
    QStringList _stored;
    bool _saved = false;
    bool _sendOn = false;
    bool _busy = false;
    AppBar *_bar;
    Button *_save;
    QWidget *_previewSlot;
    ThemePreview *_preview = nullptr;
    TextLabel *_explanation;
    SegmentedButton *_choice;
    WallpaperControls *_controls;
    SwitchRow *_send;
};

} // namespace tazu
