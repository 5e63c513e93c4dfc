#pragma once

#include <QWidget>

#include <functional>

class QStackedWidget;

namespace tazu {

class SegmentedButton;

// The emoji and sticker panel under the composer: 320 px high; with
// stickers allowed two tabs over the two views, else the emoji view alone.
class ComposerPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 320;

    using OnTab = std::function<void(int)>;

    // Takes both views; `stickers` is none when stickers are not allowed.
    ComposerPanel(int initialTab, OnTab onTab, QWidget *emoji, QWidget *stickers, QWidget *parent = nullptr);

    // The tabs, or none without stickers.
    [[nodiscard]] SegmentedButton *tabs() const { return _tabs; }
    [[nodiscard]] int tab() const;

private:
    SegmentedButton *_tabs = nullptr;
    QStackedWidget *_views;
};

} // namespace tazu
