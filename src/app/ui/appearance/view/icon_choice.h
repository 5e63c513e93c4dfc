#pragma once

#include "app/look/app_icon_style.h"
#include "app/ui/kit/pressable.h"

#include <QWidget>

namespace tazu {

// The app icon in one style at 40 px, with a soft shadow.
class IconPreview final : public QWidget {
    Q_OBJECT

public:
    explicit IconPreview(AppIconStyle style, QWidget *parent = nullptr);
    [[nodiscard]] AppIconStyle style() const { return _style; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIconStyle _style;
};

// A round button of one app icon style: its preview inside a ring that
// shows in the primary colour while the style is the one in use.
class IconChoice final : public Pressable {
    Q_OBJECT

public:
    explicit IconChoice(AppIconStyle style, QWidget *parent = nullptr);
    void setOn(bool on);
    [[nodiscard]] bool isOn() const { return _on; }
    [[nodiscard]] AppIconStyle style() const { return _preview->style(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconPreview *_preview;
    bool _on = false;
};

} // namespace tazu
