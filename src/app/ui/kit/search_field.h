#pragma once

#include <QWidget>

class QLineEdit;

namespace tazu {

class IconButton;

// A search box: a filled pill without a border, a search glyph at its start,
// the hint while it is empty and a clear cross at its end while it has text.
class SearchField final : public QWidget {
    Q_OBJECT

public:
    SearchField(const QString &hint, int height, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *input() const { return _input; }

signals:
    // The cross was pressed; the owner decides what clearing means.
    void clearRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLineEdit *_input;
    IconButton *_clear;
};

} // namespace tazu
