#pragma once

#include <QWidget>

namespace tazu {

class Animation;
struct EmojiPickerConfig;

// The picker's tabs: recent emoji, then the eight categories, each an icon,
// with an indicator under the chosen one that slides to a new choice.
class EmojiCategoryBar final : public QWidget {
    Q_OBJECT

public:
    // Recent, then the categories in order.
    static constexpr int kTabs = 9;

    EmojiCategoryBar(const EmojiPickerConfig &config, int current, QWidget *parent);

    [[nodiscard]] int current() const { return _current; }
    // Moves the indicator to `tab` over the tab-change time.
    void setCurrent(int tab);
    // Where the indicator stands, in tabs from the first.
    [[nodiscard]] double indicator() const { return _indicator; }
    [[nodiscard]] QRectF tabRect(int tab) const;
    [[nodiscard]] static QString tabName(int tab);

signals:
    void tabClicked(int tab);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    [[nodiscard]] int _tabAt(QPointF at) const;

    const EmojiPickerConfig &_config;
    Animation *_animation;
    int _current;
    double _indicator;
};

} // namespace tazu
