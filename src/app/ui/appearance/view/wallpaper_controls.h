#pragma once

#include "app/look/wallpaper.h"

#include <QCoroTask>
#include <QList>
#include <QRgb>
#include <QWidget>

#include <functional>
#include <optional>

namespace tazu {

class Button;
class ListRow;
class Providers;
class Slider;
class SwitchRow;

// Asks the user for one wallpaper file: its path, or none when cancelled.
using WallpaperPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget &parent)>;

// The desktop's open-file dialog for pictures, GIFs and videos.
[[nodiscard]] WallpaperPicker desktopWallpaperPicker();

// The MIME type a picked file is taken as, by its name.
[[nodiscard]] QString wallpaperMime(const QString &fileName);

// The controls that dress one wallpaper: preset gradients, a picked picture,
// GIF or video, the moving colours, dim, blur, tiles and the frame. They
// keep no wallpaper of their own: every change goes to `onChanged`, and
// the owner hands the new value back through setWallpaper(). Every file a
// pick stores is named to `onStored`, so that the owner releases the ones
// it does not keep.
class WallpaperControls final : public QWidget {
    Q_OBJECT

public:
    struct Fields {
        Wallpaper wallpaper;
        // One tile each; WallpaperPresets gives the lists of both looks.
        QList<QList<QRgb>> presets;
        std::function<void(Wallpaper)> onChanged;
        std::function<void(QString)> onStored;
        // The look being dressed is dark: a picked picture starts dimmed.
        bool dark = false;
    };

    WallpaperControls(Providers &providers, Fields fields, WallpaperPicker picker = desktopWallpaperPicker(),
                      QWidget *parent = nullptr);

    void setWallpaper(const Wallpaper &wallpaper);
    // Another look: its presets and whether it is dark.
    void setLook(QList<QList<QRgb>> presets, bool dark);
    [[nodiscard]] const Wallpaper &wallpaper() const { return _fields.wallpaper; }
    // A file pick is running.
    [[nodiscard]] bool busy() const { return _busy; }

    // The parts, for the owner's tests.
    [[nodiscard]] QList<QWidget *> presetTiles() const { return _tiles; }
    [[nodiscard]] QWidget &pickerTile() const;
    [[nodiscard]] SwitchRow &animatedRow() const { return *_animated; }
    [[nodiscard]] Slider &dimSlider() const { return *_dim; }
    [[nodiscard]] Slider &blurSlider() const { return *_blur; }
    [[nodiscard]] ListRow &frameRow() const { return *_frame; }
    // Whether the tile of preset `index`, or the picker's, shows as chosen.
    [[nodiscard]] bool isSelected(int index) const;

private:
    class Tile;

    void _build();
    void _buildTiles();
    void _sync();
    void _change(const Wallpaper &wallpaper) const;
    void _choosePreset(int index) const;
    QCoro::Task<void> _pickFile();
    QCoro::Task<void> _editFrame();

    Providers &_providers;
    Fields _fields;
    WallpaperPicker _pickerFn;
    bool _busy = false;
    QWidget *_tileRow = nullptr;
    QList<QWidget *> _tiles;
    Tile *_picker = nullptr;
    SwitchRow *_animated = nullptr;
    QWidget *_fileBlock = nullptr;
    ListRow *_kind = nullptr;
    Slider *_dim = nullptr;
    Slider *_blur = nullptr;
    SwitchRow *_tile = nullptr;
    QWidget *_tileSizeRow = nullptr;
    Slider *_tileSize = nullptr;
    ListRow *_frame = nullptr;
    Button *_frameReset = nullptr;
};

} // namespace tazu
