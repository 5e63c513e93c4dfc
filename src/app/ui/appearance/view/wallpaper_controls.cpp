#include "app/ui/appearance/view/wallpaper_controls.h"

#include "app/data/media_format.h"
#include "app/look/wallpaper_presets.h"
#include "app/look/wallpaper_store.h"
#include "app/media/image_tools.h"
#include "app/media/local_files.h"
#include "app/ui/appearance/view/wallpaper_frame.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/slider.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/kit/wrap_layout.h"
#include "app/ui/widgets/file_dialog.h"
#include "app/ui/widgets/wallpaper/gradient_painter.h"
#include "app/ui/widgets/wallpaper_icons.h"
#include "util/detached.h"
#include "util/error.h"
#include "util/on_worker.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace tazu {

namespace {

const QString kPickerTitle = QStringLiteral("Картинка, GIF или видео для фона");
const QString kPickerFilter =
    QStringLiteral("Картинки, GIF и видео (*.jpg *.jpeg *.png *.webp *.gif *.mp4 *.webm *.mov *.m4v)");
const QString kPickerTip = QStringLiteral("Картинка, GIF или видео");
const QString kAnimated = QStringLiteral("Переливается");
const QString kAnimatedNote = QStringLiteral("Пятна цвета медленно перетекают");
const QString kVideoLabel = QStringLiteral("Видео");
const QString kGif = QStringLiteral("GIF");
const QString kPicture = QStringLiteral("Картинка");
const QString kLocalOnly = QStringLiteral("Хранится только на этом устройстве");
const QString kBackToGradient = QStringLiteral("Вернуть градиент");
const QString kDim = QStringLiteral("Затемнение");
const QString kBlur = QStringLiteral("Размытие");
const QString kTiled = QStringLiteral("Мозаикой");
const QString kTiledNote = QStringLiteral("Картинка повторяется плитками");
const QString kTileSize = QStringLiteral("Плитка");
const QString kFrameLabel = QStringLiteral("Кадр");
const QString kFrameMoved = QStringLiteral("Подвинут или приближен");
const QString kFrameStill = QStringLiteral("Подвинуть и приблизить");
const QString kFrameReset = QStringLiteral("Сбросить");
const QString kVideoTooLarge = QStringLiteral("Видео для фона — до 60 МБ");
const QString kGifTooLarge = QStringLiteral("GIF для фона — до 25 МБ");
const QString kPickFailed = QStringLiteral("Фон не открылся: ");
const QString kUnreadable = QStringLiteral("файл не прочитался");
const QString kNotAWallpaper = QStringLiteral("это не картинка и не видео");
const QString kGifMime = QStringLiteral("image/gif");

constexpr qint64 kMaxVideo = 62'914'560;
constexpr qint64 kMaxGif = 26'214'400;
// Still pictures have no limit of their own; this is the most a byte array holds.
constexpr qint64 kMaxStill = std::numeric_limits<int>::max();

constexpr int kTileSide = 64;
constexpr double kTileRadius = 12;
constexpr int kTileGap = 10;
constexpr double kSelectedBorder = 2.5;
constexpr double kCheckRadius = 11;
constexpr int kAddIcon = 28;
constexpr int kSpinnerSide = 24;
constexpr int kSliderLabel = 112;

constexpr double kMaxDim = 0.7;
constexpr int kDimSteps = 14;
constexpr int kBlurSteps = 20;
constexpr double kMinTile = 60;
constexpr double kMaxTile = 420;
constexpr int kTileSteps = 18;

QString percentLabel(double value) {
    return QString::number(std::lround(value * 100)) + QStringLiteral("%");
}

QCoro::Task<std::optional<QString>> pickWithDialog(QWidget &parent) {
    QPointer<QFileDialog> dialog(new QFileDialog(&parent, kPickerTitle));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(kPickerFilter);
    return chosenInDialog(dialog);
}

QCoro::Task<QByteArray> readPicked(QString path, qint64 limit) {
    auto read = [path, limit] { return files::readRegular(path, files::Links::follow, limit); };
    auto reading = onWorker<std::optional<QByteArray>>(std::move(read));
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes) {
        throw TazuError(kUnreadable);
    }
    co_return *bytes;
}

// A labelled slider of one wallpaper value.
QWidget *sliderRow(const QString &label, Slider *slider) {
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(kit::kRowPaddingH, 0, kit::kRowPaddingH / 2, 0);
    auto *text = new TextLabel(label, kit::kRowSubtitlePx, QFont::Normal, TextLabel::Tone::muted);
    text->setFixedWidth(kSliderLabel);
    line->addWidget(text);
    slider->setValueLabelVisible(true);
    line->addWidget(slider, 1);
    return row;
}

} // namespace

// A preset's gradient, or the picker of a file, 64 px square.
class WallpaperControls::Tile final : public Pressable {
public:
    explicit Tile(std::optional<QList<QRgb>> colors, QWidget *parent = nullptr)
        : Pressable(parent), _colors(std::move(colors)) {
        setFixedSize(kTileSide, kTileSide);
        if (!_colors) {
            setToolTip(kPickerTip);
            _ring = new Spinner(kSpinnerSide, this);
            _ring->move((kTileSide - kSpinnerSide) / 2, (kTileSide - kSpinnerSide) / 2);
            _ring->hide();
        }
    }

    void setSelected(bool on) {
        if (_selected != on) {
            _selected = on;
            update();
        }
    }
    [[nodiscard]] bool selected() const { return _selected; }
    void setBusy(bool on) {
        _ring->setVisible(on);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kTileRadius, kTileRadius);
        const QColor primary = kit::colour(theme.scheme.primary);
        painter.save();
        painter.setClipPath(shape);
        if (_colors) {
            GradientPainter::paint(painter, QSizeF(size()), *_colors, 0);
        } else {
            painter.fillRect(rect(), kit::colour(theme.scheme.surfaceContainerHigh));
            if (!_ring->isVisible()) {
                const QRectF icon((width() - kAddIcon) / 2.0, (height() - kAddIcon) / 2.0, kAddIcon, kAddIcon);
                Glyphs::addPhoto().paint(painter, icon, primary);
            }
        }
        ink().paint(painter, shape, kit::colour(theme.scheme.onSurface));
        painter.restore();
        if (_selected) {
            const double inset = kSelectedBorder / 2;
            painter.setPen(QPen(primary, kSelectedBorder));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kTileRadius - inset,
                                    kTileRadius - inset);
            if (_colors) {
                const QPointF c = QRectF(rect()).center();
                painter.setPen(QPen(Qt::white, 2));
                painter.drawEllipse(c, kCheckRadius, kCheckRadius);
                Glyphs::check().paint(painter, QRectF(c.x() - 8, c.y() - 8, 16, 16), Qt::white);
            }
        }
        paintFocus(painter, shape);
    }

private:
    std::optional<QList<QRgb>> _colors;
    Spinner *_ring = nullptr;
    bool _selected = false;
};

WallpaperPicker desktopWallpaperPicker() {
    return [](QWidget &parent) { return pickWithDialog(parent); };
}

QString wallpaperMime(const QString &fileName) {
    // The shared table has no entry for .m4v, which is MPEG-4 video.
    if (fileName.endsWith(QStringLiteral(".m4v"), Qt::CaseInsensitive)) {
        return QStringLiteral("video/mp4");
    }
    return mimeForName(fileName);
}

WallpaperControls::WallpaperControls(Providers &providers, Fields fields, WallpaperPicker picker, QWidget *parent)
    : QWidget(parent), _providers(providers), _fields(std::move(fields)), _pickerFn(std::move(picker)) {
    _build();
    _sync();
}

void WallpaperControls::setWallpaper(const Wallpaper &wallpaper) {
    _fields.wallpaper = wallpaper;
    _sync();
}

void WallpaperControls::setLook(QList<QList<QRgb>> presets, bool dark) {
    _fields.dark = dark;
    if (presets != _fields.presets) {
        _fields.presets = std::move(presets);
        _buildTiles();
    }
    _sync();
}

QWidget &WallpaperControls::pickerTile() const {
    return *_picker;
}

bool WallpaperControls::isSelected(int index) const {
    if (index == _tiles.size()) {
        return _picker->selected();
    }
    return index >= 0 && index < _tiles.size() && static_cast<Tile *>(_tiles[index])->selected();
}

void WallpaperControls::_build() {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _tileRow = new QWidget;
    auto *wrap = new WrapLayout(kTileGap, _tileRow);
    wrap->setContentsMargins(kit::kRowPaddingH, kit::kRowPaddingV, kit::kRowPaddingH, kit::kRowPaddingV);
    _picker = new Tile(std::nullopt);
    connect(_picker, &Pressable::clicked, this, [this] {
        if (!_busy) {
            startDetached(_pickFile(), QStringLiteral("фон: "));
        }
    });
    _buildTiles();
    column->addWidget(_tileRow);

    _animated = new SwitchRow(Icon(), kAnimated, kAnimatedNote);
    connect(_animated, &SwitchRow::clicked, this,
            [this](bool on) { _change(_fields.wallpaper.copyWith({.animated = on})); });
    column->addWidget(_animated);

    _fileBlock = new QWidget;
    auto *file = new QVBoxLayout(_fileBlock);
    file->setContentsMargins(0, 0, 0, 0);
    file->setSpacing(0);

    _dim = new Slider(0, kMaxDim, kDimSteps);
    _dim->setFormat(percentLabel);
    // A received dim above the slider's end shows at its end and stays until the slider moves.
    connect(_dim, &Slider::valueChanged, this, [this](double v) { _change(_fields.wallpaper.copyWith({.dim = v})); });
    _blur = new Slider(0, 1, kBlurSteps);
    _blur->setFormat(percentLabel);
    connect(_blur, &Slider::valueChanged, this, [this](double v) { _change(_fields.wallpaper.copyWith({.blur = v})); });
    _tile = new SwitchRow(Icon(), kTiled, kTiledNote);
    connect(_tile, &SwitchRow::clicked, this, [this](bool on) { _change(_fields.wallpaper.copyWith({.tile = on})); });
    _tileSize = new Slider(kMinTile, kMaxTile, kTileSteps);
    _tileSize->setFormat([](double v) { return QString::number(std::lround(v)); });
    connect(_tileSize, &Slider::valueChanged, this,
            [this](double v) { _change(_fields.wallpaper.copyWith({.tileSize = v})); });
    _tileSizeRow = sliderRow(kTileSize, _tileSize);
    _frame = new ListRow(WallpaperIcons::crop(), kFrameLabel, kFrameStill);
    _frameReset = new Button(Button::Kind::text, kFrameReset);
    _frame->setTrailing(_frameReset);
    connect(_frame, &ListRow::clicked, this, [this] { startDetached(_editFrame(), QStringLiteral("фон: ")); });
    connect(_frameReset, &Button::clicked, this,
            [this] { _change(_fields.wallpaper.copyWith({.focusX = 0.0, .focusY = 0.0, .zoom = 1.0})); });

    // The kind row comes first; _sync puts it in place.
    file->addWidget(sliderRow(kDim, _dim));
    file->addWidget(sliderRow(kBlur, _blur));
    file->addWidget(_tile);
    file->addWidget(_tileSizeRow);
    file->addWidget(_frame);
    column->addWidget(_fileBlock);
}

void WallpaperControls::_buildTiles() {
    auto *wrap = static_cast<WrapLayout *>(_tileRow->layout());
    for (QWidget *tile : std::as_const(_tiles)) {
        tile->deleteLater();
    }
    _tiles.clear();
    wrap->removeWidget(_picker);
    for (qsizetype i = 0; i < _fields.presets.size(); ++i) {
        auto *tile = new Tile(_fields.presets[i], _tileRow);
        connect(tile, &Pressable::clicked, this, [this, i] { _choosePreset(int(i)); });
        wrap->addWidget(tile);
        _tiles.append(tile);
    }
    wrap->addWidget(_picker);
}

void WallpaperControls::_sync() {
    const Wallpaper &w = _fields.wallpaper;
    const bool hasFile = w.file.has_value();
    for (qsizetype i = 0; i < _tiles.size(); ++i) {
        static_cast<Tile *>(_tiles[i])->setSelected(!hasFile && w.colors == _fields.presets[i]);
    }
    _picker->setSelected(hasFile);
    _picker->setBusy(_busy);

    _animated->setVisible(!hasFile);
    _animated->setChecked(w.animated);
    _animated->setEnabled(w.colors.size() >= 2);

    _fileBlock->setVisible(hasFile);
    if (!hasFile) {
        return;
    }
    const QString kind = w.isVideo() ? kVideoLabel : w.mime == kGifMime ? kGif : kPicture;
    if (!_kind || _kind->text() != kind) {
        // Replaced later: its own button may be what changed the wallpaper.
        if (_kind) {
            _kind->deleteLater();
        }
        const Icon icon = w.isVideo()           ? Glyphs::videocam()
                          : w.mime == kGifMime ? WallpaperIcons::gif()
                                               : Glyphs::photo();
        _kind = new ListRow(icon, kind, kLocalOnly);
        auto *back = new Button(Button::Kind::text, kBackToGradient);
        _kind->setTrailing(back);
        connect(back, &Button::clicked, this, [this] { _change(WallpaperPresets::plain(_fields.wallpaper.colors)); });
        static_cast<QVBoxLayout *>(_fileBlock->layout())->insertWidget(0, _kind);
    }
    _dim->setValue(w.dim);
    _blur->setValue(w.blur);
    _tile->setVisible(!w.isVideo());
    _tile->setChecked(w.tile);
    _tileSizeRow->setVisible(!w.isVideo() && w.tile);
    _tileSize->setValue(w.tileSize);
    const bool moved = w.focusX != 0 || w.focusY != 0 || w.zoom != 1;
    _frame->setVisible(!w.tile);
    _frame->setSubtitle(moved ? kFrameMoved : kFrameStill);
    _frameReset->setVisible(moved);
}

void WallpaperControls::_change(const Wallpaper &wallpaper) const {
    if (_fields.onChanged) {
        _fields.onChanged(wallpaper);
    }
}

void WallpaperControls::_choosePreset(int index) const {
    Wallpaper next = WallpaperPresets::plain(_fields.presets.value(index));
    // A gradient keeps moving when it moved before; a picture gives way to a still one.
    next.animated = !_fields.wallpaper.file && _fields.wallpaper.animated;
    _change(next);
}

QCoro::Task<void> WallpaperControls::_pickFile() {
    QPointer<WallpaperControls> self(this);
    _busy = true;
    _sync();
    const auto snack = [&self](const QString &text) {
        if (self) {
            SnackBarHost::of(*self).show(text);
        }
    };
    try {
        const std::optional<QString> path = co_await _pickerFn(*this);
        if (path && self) {
            QString mime = wallpaperMime(QFileInfo(*path).fileName());
            const qint64 size = files::regularSize(*path, files::Links::follow).value_or(0);
            const bool video = mime.startsWith(QStringLiteral("video/"));
            // The dialog offers only pictures and videos, but a name can be typed in.
            if (!video && !mime.startsWith(QStringLiteral("image/"))) {
                throw TazuError(kNotAWallpaper);
            }
            if (video && size > kMaxVideo) {
                snack(kVideoTooLarge);
            } else if (mime == kGifMime && size > kMaxGif) {
                snack(kGifTooLarge);
            } else {
                const qint64 limit = video ? kMaxVideo : mime == kGifMime ? kMaxGif : kMaxStill;
                QByteArray bytes = co_await readPicked(*path, limit);
                if (mime.startsWith(QStringLiteral("image/")) && mime != kGifMime) {
                    const PreparedPhoto prepared = co_await ImageTools::preparePhoto(std::move(bytes), mime);
                    bytes = prepared.bytes;
                    mime = prepared.mime;
                }
                // Nothing is stored for controls that went meanwhile: no owner would release it.
                if (self) {
                    const QString name = co_await WallpaperStore::save(std::move(bytes), mime);
                    if (self) {
                        const Fields &fields = self->_fields;
                        if (fields.onStored) {
                            fields.onStored(name);
                        }
                        self->_change(WallpaperPresets::picked(fields.wallpaper.colors, name, mime, fields.dark));
                    } else {
                        co_await WallpaperStore::remove(name);
                    }
                }
            }
        }
    } catch (const TazuError &error) {
        snack(kPickFailed + error.message());
    } catch (const std::exception &error) {
        snack(kPickFailed + QString::fromUtf8(error.what()));
    }
    if (self) {
        _busy = false;
        _sync();
    }
}

QCoro::Task<void> WallpaperControls::_editFrame() {
    QPointer<WallpaperControls> self(this);
    const std::optional<Wallpaper> edited = co_await editWallpaperFrame(*this, _providers, _fields.wallpaper);
    if (self && edited) {
        _change(*edited);
    }
}

} // namespace tazu
