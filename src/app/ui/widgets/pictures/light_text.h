#pragma once

#include "app/ui/kit/pressable.h"

#include <QFont>
#include <QWidget>

namespace tazu {

// White text for the black pages of pictures (the crop page, the gallery),
// whatever the theme.
class LightLabel final : public QWidget {
    Q_OBJECT

public:
    LightLabel(const QString &text, int pixelSize, QFont::Weight weight = QFont::Normal, double opacity = 1,
               QWidget *parent = nullptr);

    void setText(const QString &text);
    [[nodiscard]] const QString &text() const { return _text; }
    void setWordWrap(bool on);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return _wrap; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    QFont _font;
    double _opacity;
    bool _wrap = false;
};

// A worded action in white on those pages; dimmed while disabled.
class LightTextButton final : public Pressable {
    Q_OBJECT

public:
    LightTextButton(const QString &label, int pixelSize, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont _font;
};

} // namespace tazu
