#pragma once

#include "app/ui/kit/icon.h"
#include "app/ui/kit/pressable.h"

namespace tazu {

// A row of a list or settings page: a muted icon, a title, an optional
// subtitle under it and an optional widget at the right end. Tapping the
// row, or Space or Return on it, clicks it; holding it emits longPressed
// when enabled.
class ListRow : public Pressable {
    Q_OBJECT

public:
    ListRow(Icon icon, const QString &title, const QString &subtitle = {}, QWidget *parent = nullptr);

    void setSubtitle(const QString &subtitle);
    // Swaps the icon of a row made with one.
    void setIcon(Icon icon);
    // Title and icon in the theme's error colour, for destructive rows.
    void setDanger(bool on);
    [[nodiscard]] const QString &subtitle() const { return _subtitle; }
    // A long subtitle wraps onto as many lines as it needs instead of being cut.
    void setSubtitleWraps(bool on);
    // Placed at the right end, centred; the row keeps it.
    void setTrailing(QWidget *widget);
    [[nodiscard]] QWidget *trailing() const { return _trailing; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return _wraps; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _placeTrailing();
    [[nodiscard]] double _textLeft() const;
    [[nodiscard]] double _textRight() const;
    [[nodiscard]] double _textRightAt(int width) const;
    // The subtitle's wrapped height in a row `width` wide.
    [[nodiscard]] int _wrappedHeight(int width) const;

    Icon _icon;
    QString _subtitle;
    QWidget *_trailing = nullptr;
    bool _danger = false;
    bool _wraps = false;
};

} // namespace tazu
