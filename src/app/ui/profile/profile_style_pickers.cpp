/*
 * Builds the four choosers of the profile style editor: background colours, avatar frame, name
 * colours and particle effect. A tap on a swatch or tile does not move the selection by itself; it
 * calls the picker's `_onChanged`, and the selection follows once the owner hands the resulting
 * style back through setStyle. The constructors mark nothing as selected, so a first setStyle has
 * to follow them. Swatches and tiles are found by position, so the order in which they are added
 * and the index arithmetic in setStyle must agree. Own colours come from a coroutine that waits
 * for a dialog and may outlive its picker.
 */
#include "app/ui/profile/profile_style_pickers.h"

#include "app/look/argb.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/kit/wrap_layout.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/pictures/avatar_frame.h"
#include "app/ui/widgets/profile/profile_effect.h"
#include "app/ui/widgets/profile/profile_effect_view.h"
#include "app/ui/widgets/profile/round_box.h"
#include "app/ui/widgets/profile_palette.h"
#include "app/ui/widgets/styled_name.h"
#include "app/ui/widgets/swatch.h"
#include "util/detached.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kSwatchGap = 10;
constexpr int kTileGap = 8;
constexpr int kIconPx = 18;
constexpr RgbColour kFirstOwn = 0x5CA3DE;
constexpr double kSecondShade = 0.4;
// Keeps the red, green and blue of a QRgb and drops the alpha in its top byte: 0xFF5CA3DE becomes
// 0x5CA3DE, the form in which the pickers compare and report colours.
constexpr RgbColour kLow24 = 0xFFFFFF;

constexpr double kTileRadius = 14;
// The pen width of the chosen tile's border. The outline is inset by half of it, and the effect
// tiles leave this much free on either side of their sample.
constexpr double kTileBorder = 2;
constexpr double kTileFill = 0.45;
constexpr int kLabelPx = 12;
// The label is not shrunk below this size, even when it is still too wide.
constexpr int kLabelLeast = 8;

constexpr int kFrameTile = 88;
// Left, top, right, bottom. A frame tile of 88 keeps 88 - 4 - 4 = 80 for its box and its label.
constexpr QMargins kFramePadding{4, 16, 4, 8};
constexpr int kFrameBox = 58;
constexpr int kFrameAvatar = 44;
constexpr int kFrameGap = 6;

constexpr int kEffectTile = 104;
constexpr int kSample = 64;
constexpr double kSampleRadius = 12;
constexpr QRgb kSampleTop = 0xFF2B3A55;
constexpr QRgb kSampleBottom = 0xFF0E1621;
constexpr double kSampleDensity = 0.45;
constexpr double kSampleBlockedOpacity = 0.54;
constexpr int kEffectGap = 5;
constexpr int kBlockedPx = 24;

constexpr double kPreviewRadius = 12;
constexpr QMargins kPreviewPadding{14, 10, 14, 10};
constexpr int kPreviewNamePx = 19;
constexpr int kPreviewGap = 10;

const QString kNoColour = QStringLiteral("Без цвета");
const QString kOwnBackground = QStringLiteral("Свои цвета: сверху и снизу");
const QString kNoFrame = QStringLiteral("Без рамки");
const QString kAsUsual = QStringLiteral("Как обычно");
const QString kOwnName = QStringLiteral("Свой цвет");
const QString kNoEffect = QStringLiteral("Без эффекта");
const QString kUsualLetter = QStringLiteral("А");
const QString kWhat = QStringLiteral("оформление профиля");

// Adds the swatch to the layout and to `swatches` in step, so its list index is its place in the
// row; the setStyle methods rely on that. With an empty tooltip neither the tooltip nor the
// accessible name is set.
Swatch *addSwatch(QLayout &layout, QList<Swatch *> &swatches, const QString &tooltip, std::function<void()> onTap) {
    auto *swatch = new Swatch;
    if (!tooltip.isEmpty()) {
        swatch->setToolTip(tooltip);
        swatch->setAccessibleName(tooltip);
    }
    QObject::connect(swatch, &Swatch::clicked, swatch, std::move(onTap));
    layout.addWidget(swatch);
    swatches.append(swatch);
    return swatch;
}

// An own-colour choice: the colours when chosen, else the rainbow; a dropper in the centre.
void showOwn(Swatch &swatch, bool selected, const QList<RgbColour> &colors) {
    swatch.setSelected(selected);
    // While another choice is active the rainbow is shown, so this swatch does not repeat colours
    // that belong to a preset.
    swatch.setColors(selected ? ProfilePalette::colors(colors) : Swatch::rainbow());
    swatch.setIcon(Glyphs::colorize(), Qt::white, kIconPx);
}

// A tile of the frame and effect choices: its content above, its label under
// it (heavier when chosen, shrunk to fit), a primary border when chosen.
class ChoiceTile final : public Pressable {
public:
    ChoiceTile(int width, QMargins padding, int gap, QString label, bool filled, QWidget *content)
        : _label(std::move(label)), _filled(filled) {
        setFixedWidth(width);
        setAccessibleName(_label);
        auto *column = new QVBoxLayout(this);
        // The label is painted, not laid out, so the bottom margin reserves its place: with the
        // frame tile's bottom padding of 8, a gap of 6 and a text height of 15, the content ends
        // 29 above the tile's lower edge.
        column->setContentsMargins(padding.left(), padding.top(), padding.right(),
                                   padding.bottom() + gap + QFontMetrics(kit::font(kLabelPx)).height());
        column->setSpacing(0);
        column->addWidget(content, 0, Qt::AlignHCenter);
        // Measured up from the lower edge: 8 + 15 = 23 in the same example, which leaves the gap
        // of 6 between content and label.
        _labelTop = padding.bottom() + QFontMetrics(kit::font(kLabelPx)).height();
        _padding = padding;
    }

    void setSelected(bool selected) {
        _selected = selected;
        // Tells assistive tools what is otherwise shown only by the border and the heavier label.
        setAccessibleDescription(selected ? QStringLiteral("выбрано") : QString());
        update();
    }
    [[nodiscard]] bool selected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A stroke lies half on each side of its path, so insetting the outline by 1 keeps the
        // border of 2 inside the widget, where it is not cut off.
        const QRectF box = QRectF(rect()).adjusted(kTileBorder / 2, kTileBorder / 2, -kTileBorder / 2,
                                                   -kTileBorder / 2);
        QPainterPath shape;
        shape.addRoundedRect(box, kTileRadius, kTileRadius);
        if (_filled) {
            painter.fillPath(shape, kit::colour(theme.scheme.surfaceContainerHighest, kTileFill));
        }
        ink().paint(painter, shape, kit::colour(theme.scheme.onSurface));
        if (_selected) {
            painter.setPen(QPen(kit::colour(theme.scheme.primary), kTileBorder));
            painter.drawPath(shape);
        }
        // The label, shrunk until it fits between the side paddings.
        const int room = width() - _padding.left() - _padding.right();
        int px = kLabelPx;
        QFont font = kit::font(px, _selected ? QFont::DemiBold : QFont::Normal);
        // Tries 12, 11, 10, 9 and 8 in turn and stops at the first that fits; 8 is used whether it
        // fits or not. The weight is part of the measurement, since it changes the width of the
        // text.
        while (px > kLabelLeast && QFontMetrics(font).horizontalAdvance(_label) > room) {
            font = kit::font(--px, _selected ? QFont::DemiBold : QFont::Normal);
        }
        painter.setFont(font);
        painter.setPen(kit::colour(theme.scheme.onSurface));
        const QRectF line(_padding.left(), height() - _labelTop, room, _labelTop - _padding.bottom());
        painter.drawText(line, Qt::AlignCenter, _label);
        paintFocus(painter, shape);
    }

private:
    QString _label;
    bool _filled;
    bool _selected = false;
    QMargins _padding;
    int _labelTop = 0;
};

// The dark sample an effect plays on, or the "blocked" sign for none.
class EffectSample final : public QWidget {
public:
    EffectSample(std::optional<ProfileEffect> effect, int width) : _none(!effect) {
        setFixedSize(width, kSample);
        // Clicks pass through to the ChoiceTile around the sample, which is the widget that
        // reports them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (effect) {
            auto *particles = new ProfileEffectView(*effect, kSampleDensity, this);
            // rect() already has the fixed size set above. As a child, the effect view is drawn
            // after this widget's gradient and so on top of it.
            particles->setGeometry(rect());
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kSampleRadius, kSampleRadius);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor::fromRgba(kSampleTop));
        gradient.setColorAt(1, QColor::fromRgba(kSampleBottom));
        painter.fillPath(shape, gradient);
        if (_none) {
            // Centres the sign: in a sample of 100 by 64 its corner is at (100 - 24) / 2 = 38 and
            // (64 - 24) / 2 = 20.
            const QRectF sign(QPointF(width() - kBlockedPx, height() - kBlockedPx) / 2, QSizeF(kBlockedPx, kBlockedPx));
            Glyphs::blocked().paint(painter, sign, kit::colour(argb::kWhite, kSampleBlockedOpacity));
        }
    }

private:
    bool _none;
};

} // namespace

// --- Background ---

const QList<BackgroundPicker::Preset> &BackgroundPicker::presets() {
    // The constructor and setStyle both walk this table, entry i being swatch i + 1, so a change
    // of order here reaches both. Styles are matched by colours, not names: two entries with the
    // same pair would both show as chosen.
    static const QList<Preset> table{
        {"Ночь", 0x2B3A55, 0x0E1621},   {"Закат", 0xF0A93B, 0xE35D9B}, {"Океан", 0x1FA2FF, 0x0B5FA5},
        {"Лес", 0x3E8E41, 0x12391B},    {"Сирень", 0x8E7CF0, 0x3E2C8F}, {"Роза", 0xF78CA2, 0xB23A6E},
        {"Песок", 0xE9C46A, 0xB5763E},  {"Мята", 0x3DDC97, 0x15877A},  {"Вишня", 0xD7263D, 0x5C0A1C},
        {"Графит", 0x55555A, 0x1C1C1E},
    };
    return table;
}

BackgroundPicker::BackgroundPicker(ColorPicker picker, std::function<void(QList<RgbColour>)> onChanged,
                                   QWidget *parent)
    : QWidget(parent), _picker(std::move(picker)), _onChanged(std::move(onChanged)) {
    auto *wrap = new WrapLayout(kSwatchGap, this);
    wrap->setContentsMargins(0, 0, 0, 0);
    // An empty list is the value for no colour; setStyle recognises it with isEmpty.
    addSwatch(*wrap, _swatches, kNoColour, [this] { _onChanged({}); });
    for (const Preset &preset : presets()) {
        Swatch *swatch = addSwatch(*wrap, _swatches, QString::fromUtf8(preset.name),
                                   [this, preset] { _onChanged({preset.top, preset.bottom}); });
        swatch->setColors(ProfilePalette::colors({preset.top, preset.bottom}));
    }
    addSwatch(*wrap, _swatches, kOwnBackground, [this] { startDetached(_pickOwn(), kWhat); });
}

// Marks one swatch for the given style: the first for no colours, a preset when both colours match
// in order, the last for anything else. {0x2B3A55, 0x0E1621} selects swatch 1, while the same two
// colours swapped match no preset and count as own.
void BackgroundPicker::setStyle(const ProfileStyle &style) {
    _colors = style.colors;
    // Looked up on every call, so setting the same style again recolours the first swatch after a
    // theme change.
    const AppTheme &theme = ThemeManager::of(this);
    Swatch &none = *_swatches.first();
    none.setColors({kit::colour(theme.scheme.surfaceContainerHighest)});
    none.setSelected(_colors.isEmpty());
    if (_colors.isEmpty()) {
        none.clearIcon();
    } else {
        none.setIcon(Glyphs::blocked(), kit::colour(theme.scheme.onSurfaceVariant), kIconPx);
    }
    bool preset = false;
    for (qsizetype i = 0; i < presets().size(); ++i) {
        const bool on = _colors == QList<RgbColour>{presets()[i].top, presets()[i].bottom};
        _swatches[i + 1]->setSelected(on);
        preset = preset || on;
    }
    showOwn(*_swatches.last(), !_colors.isEmpty() && !preset, _colors);
}

// Asks for the top colour and then for the bottom one, and reports them only as a pair: cancelling
// either dialog leaves the draft as it was.
QCoro::Task<void> BackgroundPicker::_pickOwn() {
    // The picker may be deleted while a dialog waits. The pointer is checked after each wait, and
    // the members needed later are copied into locals first, so nothing is read through a deleted
    // picker. The local copy of the callable also keeps its captures alive while its coroutine is
    // suspended.
    const QPointer<BackgroundPicker> self(this);
    const ColorPicker picker = _picker;
    const QList<RgbColour> current = _colors;
    const RgbColour start = current.isEmpty() ? kFirstOwn : current.first();
    const std::optional<QRgb> first = co_await picker(this, argb::kBlack | start);
    if (!first || !self) {
        co_return;
    }
    // Starts from the current bottom colour when the style has exactly two colours. Otherwise
    // there is no pair to continue from, and the dialog starts from the first pick shaded towards
    // black.
    const QRgb secondStart =
        current.size() == 2 ? argb::kBlack | current[1] : argb::lerp(argb::kBlack | *first, argb::kBlack, kSecondShade);
    const std::optional<QRgb> second = co_await picker(self, secondStart);
    if (!second || !self) {
        co_return;
    }
    self->_onChanged({*first & kLow24, *second & kLow24});
}

// --- Frame ---

FramePicker::FramePicker(Providers &providers, UserPublic user, std::function<void(std::optional<QString>)> onChanged,
                         QWidget *parent)
    : QWidget(parent), _providers(providers), _user(std::move(user)), _onChanged(std::move(onChanged)) {
    // No tiles yet: they show the draft, which arrives with setStyle.
    auto *wrap = new WrapLayout(kTileGap, this);
    wrap->setContentsMargins(0, 0, 0, 0);
}

void FramePicker::setStyle(const ProfileStyle &style) {
    // The first style may equal the default `_shown`, so an empty tile list has to count as a
    // change, or no tile would be made. After that an equal style keeps the tiles, which spares
    // rebuilding the avatars each time the page syncs.
    if (!_tiles.isEmpty() && style == _shown) {
        return;
    }
    _shown = style;
    _makeTiles();
}

// Rebuilds without comparing, using the style kept in `_shown`; the caller decides whether the
// user has changed.
void FramePicker::setUser(UserPublic user) {
    _user = std::move(user);
    _makeTiles();
}

void FramePicker::_makeTiles() {
    const ProfileStyle &style = _shown;
    // Every tile shows the draft's colours, so each change draws them anew.
    qDeleteAll(_tiles);
    _tiles.clear();
    QList<std::optional<AvatarFrame>> frames{std::nullopt};
    for (const AvatarFrame frame : AvatarFrame::all()) {
        frames.append(frame);
    }
    // When byId finds no frame, `chosen` is empty and equals the leading nullopt of `frames`, so
    // the tile without a frame is selected.
    const std::optional<AvatarFrame> chosen = AvatarFrame::byId(style.frame);
    for (const std::optional<AvatarFrame> &frame : frames) {
        const bool selected = frame == chosen;
        auto *box = new QWidget;
        box->setFixedSize(kFrameTile - kFramePadding.left() - kFramePadding.right(), kFrameBox);
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        Avatar::Fields fields;
        // An empty frame argument leaves the draft's frame in place, so the tile without a frame
        // needs the fifth argument to remove it; otherwise it would show the chosen frame.
        fields.style = frame ? style.copyWith(std::nullopt, frame->id()) : style.copyWith({}, {}, {}, {}, true);
        fields.userId = _user.id;
        fields.name = _user.displayName;
        fields.size = kFrameAvatar;
        // Only the chosen frame moves.
        fields.alwaysPlay = selected;
        auto *avatar = new Avatar(_providers, fields, box);
        // Centred in the box of 80 by 58: (80 - 44) / 2 = 18 from the left and (58 - 44) / 2 = 7
        // from the top.
        avatar->setGeometry((box->width() - kFrameAvatar) / 2, (kFrameBox - kFrameAvatar) / 2, kFrameAvatar,
                            kFrameAvatar);
        auto *tile = new ChoiceTile(kFrameTile, kFramePadding, kFrameGap, frame ? frame->label() : kNoFrame, true, box);
        tile->setSelected(selected);
        const std::optional<QString> id = frame ? std::optional<QString>(frame->id()) : std::nullopt;
        connect(tile, &ChoiceTile::clicked, this, [this, id] { _onChanged(id); });
        layout()->addWidget(tile);
        _tiles.append(tile);
    }
}

// --- Name ---

const QList<RgbColour> &NamePicker::singles() {
    // Entry i is swatch i + 1. A colour of this table counts as its entry even when it was picked
    // in the dialog: 0x5CA3DE, where that dialog starts when no colour is set, selects swatch 7.
    static const QList<RgbColour> table{0xE17076, 0xF5A15E, 0xE6B94F, 0x6DBF5C, 0x26A69A, 0x4DB7C8,
                                        0x5CA3DE, 0x7E57C2, 0xA695E7, 0xE575A6, 0xEF5350, 0xFF7043};
    return table;
}

const QList<NamePicker::Gradient> &NamePicker::gradients() {
    // These follow the singles: with twelve of those, entry i is swatch 13 + i, and the own colour
    // comes last at 19.
    static const QList<Gradient> table{
        {"Закат", {0xFF8A00, 0xE52E71}},          {"Океан", {0x00C6FF, 0x0072FF}},
        {"Аврора", {0x7F7FD5, 0x86A8E7, 0x5FD3C6}}, {"Огонь", {0xF83600, 0xF9A825}},
        {"Лес", {0x56AB2F, 0x2E9E8F}},            {"Неон", {0xFC466B, 0x3F5EFB}},
    };
    return table;
}

// Lays out an empty preview box above the swatches. The name in it is made by _rebuildPreview,
// once setStyle has brought the colours.
NamePicker::NamePicker(QString displayName, ColorPicker picker, std::function<void(QList<RgbColour>)> onChanged,
                       QWidget *parent)
    : QWidget(parent), _displayName(std::move(displayName)), _picker(std::move(picker)),
      _onChanged(std::move(onChanged)),
      _previewBox(new RoundBox(
          [](const QWidget &box) {
              return kit::colour(ThemeManager::of(&box).scheme.surfaceContainerHighest, kTileFill);
          },
          kPreviewRadius, this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kPreviewGap);
    auto *box = new QVBoxLayout(_previewBox);
    box->setContentsMargins(kPreviewPadding);
    column->addWidget(_previewBox);
    auto *swatchRow = new QWidget(this);
    auto *wrap = new WrapLayout(kSwatchGap, swatchRow);
    wrap->setContentsMargins(0, 0, 0, 0);
    addSwatch(*wrap, _swatches, kAsUsual, [this] { _onChanged({}); });
    for (const RgbColour colour : singles()) {
        Swatch *swatch = addSwatch(*wrap, _swatches, {}, [this, colour] { _onChanged({colour}); });
        swatch->setColors({ProfilePalette::color(colour)});
    }
    for (const Gradient &gradient : gradients()) {
        Swatch *swatch = addSwatch(*wrap, _swatches, QString::fromUtf8(gradient.name),
                                   [this, colors = gradient.colors] { _onChanged(colors); });
        swatch->setColors(ProfilePalette::colors(gradient.colors));
    }
    addSwatch(*wrap, _swatches, kOwnName, [this] { startDetached(_pickOwn(), kWhat); });
    column->addWidget(swatchRow);
}

// Marks the swatch whose colours equal the style's name colours, or the last one when neither
// table has them. `known` gathers the matches and starts true for an empty list, so that the usual
// colour does not mark the own swatch as well.
void NamePicker::setStyle(const ProfileStyle &style) {
    _colors = style.name;
    const AppTheme &theme = ThemeManager::of(this);
    Swatch &usual = *_swatches.first();
    usual.setColors({kit::colour(theme.scheme.onSurface)});
    usual.setLetter(kUsualLetter, kit::colour(theme.scheme.surface));
    usual.setSelected(_colors.isEmpty());
    bool known = _colors.isEmpty();
    for (qsizetype i = 0; i < singles().size(); ++i) {
        const bool on = _colors == QList<RgbColour>{singles()[i]};
        _swatches[i + 1]->setSelected(on);
        known = known || on;
    }
    for (qsizetype i = 0; i < gradients().size(); ++i) {
        const bool on = _colors == gradients()[i].colors;
        _swatches[i + 1 + singles().size()]->setSelected(on);
        known = known || on;
    }
    showOwn(*_swatches.last(), !known, _colors);
    _rebuildPreview();
}

void NamePicker::setDisplayName(QString displayName) {
    _displayName = std::move(displayName);
    _rebuildPreview();
}

// Replaces the view instead of updating it, for a new name, new colours or a new theme alike. On
// the first call `_preview` is null, which delete accepts; later, deleting the widget also takes
// it out of the box's layout, so the new one does not end up below it.
void NamePicker::_rebuildPreview() {
    delete _preview;
    const AppTheme &theme = ThemeManager::of(this);
    const QColor surface = kit::colour(theme.scheme.surfaceContainerHighest);
    _preview = new StyledNameView(_displayName, QList<qint64>(_colors.begin(), _colors.end()),
                                  {kit::font(kPreviewNamePx, QFont::DemiBold), {}}, 1, _previewBox);
    _preview->setSurface(surface);
    _previewBox->layout()->addWidget(_preview);
}

// One dialog, unlike the background, since an own name colour is single. For a gradient such as
// {0xFF8A00, 0xE52E71} it starts from 0xFF8A00, and a pick replaces the whole gradient.
QCoro::Task<void> NamePicker::_pickOwn() {
    const QPointer<NamePicker> self(this);
    const ColorPicker picker = _picker;
    const RgbColour start = _colors.isEmpty() ? kFirstOwn : _colors.first();
    const std::optional<QRgb> colour = co_await picker(this, argb::kBlack | start);
    if (colour && self) {
        self->_onChanged({*colour & kLow24});
    }
}

// --- Effect ---

EffectPicker::EffectPicker(std::function<void(std::optional<QString>)> onChanged, QWidget *parent)
    : QWidget(parent), _onChanged(std::move(onChanged)) {
    // The samples do not depend on the draft, so the tiles are made once here and setStyle only
    // moves the selection, unlike the frame tiles.
    auto *wrap = new WrapLayout(kTileGap, this);
    wrap->setContentsMargins(0, 0, 0, 0);
    QList<std::optional<ProfileEffect>> effects{std::nullopt};
    for (const ProfileEffect effect : ProfileEffect::all()) {
        effects.append(effect);
    }
    for (const std::optional<ProfileEffect> &effect : effects) {
        // Narrower than the tile by the border on both sides, 104 - 2 * 2 = 100, which matches the
        // side paddings of 2 below and keeps the border clear of the sample.
        const int inner = kEffectTile - 2 * static_cast<int>(kTileBorder);
        auto *tile = new ChoiceTile(kEffectTile, QMargins(2, 2, 2, kEffectGap), kEffectGap,
                                    effect ? effect->label() : kNoEffect, false, new EffectSample(effect, inner));
        const std::optional<QString> id = effect ? std::optional<QString>(effect->id()) : std::nullopt;
        connect(tile, &ChoiceTile::clicked, this, [this, id] { _onChanged(id); });
        wrap->addWidget(tile);
        _tiles.append(tile);
    }
}

void EffectPicker::setStyle(const ProfileStyle &style) {
    const std::optional<ProfileEffect> chosen = ProfileEffect::byId(style.effect);
    for (qsizetype i = 0; i < _tiles.size(); ++i) {
        // Tile 0 is the one without an effect and tile i is effect i - 1, as the constructor added
        // them. An id that byId does not find therefore selects tile 0.
        const bool on = i == 0 ? !chosen : chosen == ProfileEffect::all()[i - 1];
        // The cast holds because the constructor puts nothing but ChoiceTile objects into
        // `_tiles`.
        static_cast<ChoiceTile *>(_tiles[i])->setSelected(on);
    }
}

} // namespace tazu
