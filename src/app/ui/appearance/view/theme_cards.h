#pragma once

#include "app/look/theme_spec.h"
#include "app/ui/kit/pressable.h"

namespace tazu {

class Providers;
class ThemePreview;

// One theme of the appearance section's strip: its compact preview, framed
// and checked when chosen, and its name. A tap emits clicked; user themes
// carry an edit badge, and a long press or the badge emits editRequested.
class ThemeCard final : public Pressable {
    Q_OBJECT

public:
    ThemeCard(Providers &providers, const ThemeSpec &spec, bool selected, QWidget *parent = nullptr);

    [[nodiscard]] const ThemeSpec &spec() const { return _spec; }
    [[nodiscard]] bool selected() const { return _selected; }
    // None on a built-in theme.
    [[nodiscard]] Pressable *editBadge() const { return _edit; }
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void editRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeSpec _spec;
    bool _selected;
    ThemePreview *_preview;
    QWidget *_check = nullptr;
    Pressable *_edit = nullptr;
};

// The last card of the strip, "Своя тема": a tap emits clicked.
class NewThemeCard final : public Pressable {
    Q_OBJECT

public:
    explicit NewThemeCard(QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tazu
