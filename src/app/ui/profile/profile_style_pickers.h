#pragma once

#include "protocol/profile_style.h"
#include "protocol/user_public.h"

#include <QCoroTask>
#include <QList>
#include <QRgb>
#include <QWidget>

#include <functional>
#include <optional>

namespace tazu {

class Providers;
class StyledNameView;
class Swatch;

// The colour dialog of the own-colour choices: a colour, or none when cancelled.
using ColorPicker = std::function<QCoro::Task<std::optional<QRgb>>(QWidget *context, QRgb initial)>;

// The choices of the profile style editor. Each shows the draft's value and
// hands a new one to `onChanged`; the editor gives every draft back through
// setStyle.

// Background colours: none, the ten presets, and two own colours.
class BackgroundPicker final : public QWidget {
    Q_OBJECT

public:
    struct Preset {
        const char *name;
        RgbColour top;
        RgbColour bottom;
    };
    static const QList<Preset> &presets();

    BackgroundPicker(ColorPicker picker, std::function<void(QList<RgbColour>)> onChanged, QWidget *parent = nullptr);

    void setStyle(const ProfileStyle &style);

    // The swatches in order: none, the presets, own.
    [[nodiscard]] const QList<Swatch *> &swatches() const { return _swatches; }

private:
    QCoro::Task<void> _pickOwn();

    ColorPicker _picker;
    std::function<void(QList<RgbColour>)> _onChanged;
    QList<RgbColour> _colors;
    QList<Swatch *> _swatches;
};

// The avatar frame: "Без рамки" and one tile per frame, each my avatar in it.
class FramePicker final : public QWidget {
    Q_OBJECT

public:
    FramePicker(Providers &providers, UserPublic user, std::function<void(std::optional<QString>)> onChanged,
                QWidget *parent = nullptr);

    void setStyle(const ProfileStyle &style);
    // The tiles show this user's avatar and name from now on.
    void setUser(UserPublic user);

    [[nodiscard]] const QList<QWidget *> &tiles() const { return _tiles; }

private:
    void _makeTiles();

    Providers &_providers;
    UserPublic _user;
    std::function<void(std::optional<QString>)> _onChanged;
    QList<QWidget *> _tiles;
    // The style the tiles were made for.
    ProfileStyle _shown;
};

// The name's colours: a preview of my name, "Как обычно", twelve colours,
// six gradients and an own colour.
class NamePicker final : public QWidget {
    Q_OBJECT

public:
    struct Gradient {
        const char *name;
        QList<RgbColour> colors;
    };
    static const QList<RgbColour> &singles();
    static const QList<Gradient> &gradients();

    NamePicker(QString displayName, ColorPicker picker, std::function<void(QList<RgbColour>)> onChanged,
               QWidget *parent = nullptr);

    void setStyle(const ProfileStyle &style);
    void setDisplayName(QString displayName);

    // In order: as usual, the singles, the gradients, own.
    [[nodiscard]] const QList<Swatch *> &swatches() const { return _swatches; }

private:
    void _rebuildPreview();
    QCoro::Task<void> _pickOwn();

    QString _displayName;
    ColorPicker _picker;
    std::function<void(QList<RgbColour>)> _onChanged;
    QList<RgbColour> _colors;
    QWidget *_previewBox;
    StyledNameView *_preview = nullptr;
    QList<Swatch *> _swatches;
};

// The particle effect: "Без эффекта" and one sample tile per effect.
class EffectPicker final : public QWidget {
    Q_OBJECT

public:
    EffectPicker(std::function<void(std::optional<QString>)> onChanged, QWidget *parent = nullptr);

    void setStyle(const ProfileStyle &style);

    [[nodiscard]] const QList<QWidget *> &tiles() const { return _tiles; }

private:
    std::function<void(std::optional<QString>)> _onChanged;
    QList<QWidget *> _tiles;
};

} // namespace tazu
