#pragma once

#include "app/look/chat_style.h"
#include "app/look/theme_spec.h"

#include <QList>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace tazu {

class LookSources;
class WallpaperView;

// A small sample chat in the colours of one theme, so that a theme can be
// judged before it is chosen, saved or installed. Only the previewed
// theme's colours are used, never those of the theme on screen.
class ThemePreview final : public QWidget {
    Q_OBJECT

public:
    struct Fields {
        ThemeSpec spec;
        int height = 130;
        // The small form of theme cards: default chat style, bars for texts, no
        // chrome.
        bool compact = false;
        // The chat header and the composer.
        bool chrome = true;
        // Drawn instead of the theme's own wallpaper.
        std::optional<Wallpaper> wallpaper{};
    };

    // Where the sample parts stand within a preview of a given width.
    struct Layout {
        struct Message {
            QRectF box; // the bubble, or the whole line
            bool out = false;
            bool line = false;
        };
        std::optional<QRectF> header;
        std::optional<QRectF> composer;
        std::optional<QRectF> band; // behind the lines
        QList<Message> messages;
    };

    ThemePreview(LookSources &sources, Fields fields, QWidget *parent = nullptr);

    [[nodiscard]] const Fields &fields() const { return _fields; }
    [[nodiscard]] WallpaperView &wallpaperView() const { return *_wallpaper; }
    // The chat style the samples follow: the user's, or the default one when
    // compact.
    [[nodiscard]] ChatStyle style() const;
    [[nodiscard]] Layout layout(double width) const;
    // The widest a sample bubble may grow.
    [[nodiscard]] double maxBubbleWidth() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Sample;

    [[nodiscard]] QMarginsF _padding() const;
    // Above and below each line of the lines layout.
    [[nodiscard]] double _lineLead() const;

    LookSources &_sources;
    Fields _fields;
    WallpaperView *_wallpaper;
    Sample *_sample;
};

} // namespace tazu
