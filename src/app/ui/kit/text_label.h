#pragma once

#include <QFont>
#include <QWidget>

namespace tazu {

// Plain text in one of the theme's text colours, wrapped to its width when
// asked. Never interprets markup.
class TextLabel final : public QWidget {
    Q_OBJECT

public:
    enum class Tone { normal, variant, muted, primary, inverse, error };

    TextLabel(const QString &text, int pixelSize, QFont::Weight weight = QFont::Normal, Tone tone = Tone::normal,
              QWidget *parent = nullptr);

    void setText(const QString &text);
    void setTone(Tone tone);
    [[nodiscard]] Tone tone() const { return _tone; }
    [[nodiscard]] const QString &text() const { return _text; }
    void setWordWrap(bool on);
    // Wraps into at most `lines` lines, the last cut with an ellipsis; 0: no limit.
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return _wrap; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] int _flags() const;
    // The text as drawn at `width`: cut to the line limit when there is one.
    [[nodiscard]] QString _shown(int width) const;

    QString _text;
    QFont _font;
    Tone _tone;
    bool _wrap = false;
    int _maxLines = 0;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace tazu
