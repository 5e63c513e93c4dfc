#pragma once

#include <QStringList>
#include <QWidget>

namespace tazu {

struct EmojiPickerConfig;

// The skin tones of one emoji: a bubble over its cell holding the base and
// its variants, laid over the whole picker so that a tap anywhere else
// closes it.
class EmojiTonePopup final : public QWidget {
    Q_OBJECT

public:
    EmojiTonePopup(const EmojiPickerConfig &config, QWidget *picker);

    // Shows `texts` over `anchor`, a cell in the picker's coordinates.
    void open(const QStringList &texts, const QRectF &anchor, double edge, int emojiPx);
    [[nodiscard]] const QStringList &texts() const { return _texts; }
    // Where text `index` is drawn, in the picker's coordinates.
    [[nodiscard]] QRectF cellRect(int index) const;

signals:
    void picked(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    const EmojiPickerConfig &_config;
    QStringList _texts;
    QRectF _bubble;
    double _edge = 0;
    int _emojiPx = 0;
};

} // namespace tazu
