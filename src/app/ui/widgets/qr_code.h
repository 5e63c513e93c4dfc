#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

namespace tazu {

// A QR code of a text at error correction level M, its version chosen by
// the length: square modules in one colour on a white square of a fixed
// side with a white margin. A text too long for any code shows the white
// square alone and prints one line.
class QrCode final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultSide = 220;
    static constexpr int kDefaultMargin = 10;

    explicit QrCode(QWidget *parent = nullptr);

    void setText(const QString &text);
    // The side of the whole square, margin included.
    void setSide(int px);
    // The white space around the modules.
    void setMargin(int px);
    void setColour(const QColor &colour);

    [[nodiscard]] const QString &text() const { return _text; }
    // Modules along one side; 0 while the text has no code.
    [[nodiscard]] int modules() const { return _modules; }
    [[nodiscard]] QColor colour() const { return _colour; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    int _side = kDefaultSide;
    int _margin = kDefaultMargin;
    QColor _colour = Qt::black;
    int _modules = 0;
    // The dark modules as one path on a grid of one unit per module.
    QPainterPath _path;
};

} // namespace tazu
