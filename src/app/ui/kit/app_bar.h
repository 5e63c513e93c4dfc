#pragma once

#include "app/ui/kit/icon.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace tazu {

class Button;
class IconButton;

// The bar over a page: an optional back button, the title and icon
// actions on the right. It lifts off the content with a hairline shadow
// while content scrolls under it.
class AppBar final : public QWidget {
    Q_OBJECT

public:
    explicit AppBar(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    [[nodiscard]] const QString &title() const { return _title; }
    // Shows a back button, which emits backRequested.
    void setBackVisible(bool on);
    [[nodiscard]] IconButton *addAction(const Icon &icon, const QString &tooltip);
    // A worded action, such as a page's "save".
    [[nodiscard]] Button *addTextAction(const QString &label);
    void setScrolledUnder(bool on);
    // A colour of the page's own in place of the theme's panel colour; none: the theme's.
    void setBackground(std::optional<QColor> colour);
    [[nodiscard]] const std::optional<QColor> &background() const { return _background; }
    [[nodiscard]] bool scrolledUnder() const { return _scrolledUnder; }

    [[nodiscard]] QSize sizeHint() const override;

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QRectF _titleRect() const;

    QString _title;
    IconButton *_back;
    QHBoxLayout *_actions;
    bool _scrolledUnder = false;
    std::optional<QColor> _background;
};

} // namespace tazu
