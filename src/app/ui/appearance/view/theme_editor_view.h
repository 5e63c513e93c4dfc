#pragma once

#include "app/look/theme_spec.h"
#include "app/ui/appearance/view/wallpaper_controls.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QWidget>

#include <optional>

namespace tazu {

class AlphaRow;
class AppBar;
class Appearance;
class Button;
class ColorRow;
class Navigation;
class IconButton;
class Providers;
class SegmentedButton;
class Swatches;
class TextField;
class ThemePreview;

// The page on which the user makes a theme of their own or edits one. Every
// edit changes a draft; the user's themes change only on "Сохранить" or
// "Удалить тему". Wallpaper files stored during the visit go again when
// the page goes without a save or a delete.
class ThemeEditorView final : public QWidget {
    Q_OBJECT

public:
    // `themeId`: the user theme to edit; `baseId`: the theme a new one is copied from.
    ThemeEditorView(Providers &providers, Navigation &controller, std::optional<QString> themeId,
                    std::optional<QString> baseId, WallpaperPicker picker = desktopWallpaperPicker(),
                    QWidget *parent = nullptr);
    ~ThemeEditorView() override;

    [[nodiscard]] const ThemeSpec &draft() const { return _draft; }
    [[nodiscard]] bool isNew() const { return _isNew; }
    [[nodiscard]] const QSet<QString> &storedFiles() const { return _storedFiles; }

    // The parts, for tests.
    [[nodiscard]] AppBar &bar() const { return *_bar; }
    [[nodiscard]] IconButton &shareButton() const { return *_share; }
    [[nodiscard]] Button &saveButton() const { return *_save; }
    [[nodiscard]] TextField &nameField() const { return *_name; }
    [[nodiscard]] ThemePreview &preview() const { return *_preview; }
    [[nodiscard]] SegmentedButton &darkChoice() const { return *_darkChoice; }
    [[nodiscard]] Swatches &accentSwatches() const { return *_accent; }
    [[nodiscard]] Swatches &bubbleSwatches() const { return *_bubble; }
    [[nodiscard]] Swatches &bubbleInSwatches() const { return *_bubbleIn; }
    [[nodiscard]] AlphaRow &outAlphaRow() const { return *_outAlpha; }
    [[nodiscard]] AlphaRow &inAlphaRow() const { return *_inAlpha; }
    // In order: time of own and others' messages, panels, links, checks, text
    // of own and others' messages, online, unread, muted text, lines.
    [[nodiscard]] const QList<ColorRow *> &colorRows() const { return _colorRows; }
    [[nodiscard]] WallpaperControls &wallpaperControls() const { return *_controls; }
    // None on a new theme.
    [[nodiscard]] Button *deleteButton() const { return _delete; }

    // The draft's changes, as the controls make them.
    void set(const ThemeSpec &spec);
    void setDark(bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _sync();
    void _addColorRows(QLayout &column, const QString &title, int first, int count);
    QCoro::Task<void> _saveNow();
    QCoro::Task<void> _deleteNow();

    Providers &_providers;
    Navigation &_controller;
    Appearance &_appearance;
    ThemeSpec _draft;
    bool _isNew;
    QSet<QString> _storedFiles;
    bool _finished = false;
    AppBar *_bar;
    IconButton *_share;
    Button *_save;
    TextField *_name;
    QWidget *_previewSlot;
    ThemePreview *_preview = nullptr;
    SegmentedButton *_darkChoice;
    Swatches *_accent = nullptr;
    Swatches *_bubble = nullptr;
    Swatches *_bubbleIn = nullptr;
    AlphaRow *_outAlpha = nullptr;
    AlphaRow *_inAlpha = nullptr;
    QList<ColorRow *> _colorRows;
    WallpaperControls *_controls = nullptr;
    Button *_delete = nullptr;
};

} // namespace tazu
