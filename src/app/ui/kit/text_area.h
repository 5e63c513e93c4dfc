#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace tazu {

// A filled field for a few lines of text under a small label: it grows with
// its text from one line to `maxLines` and scrolls beyond. Typing past the
// length limit is refused and pasted text is cut, never inside a surrogate
// pair.
class TextArea final : public QWidget {
    Q_OBJECT

public:
    TextArea(const QString &label, int maxLines, int maxLength, QWidget *parent = nullptr);

    void setText(const QString &text);
    [[nodiscard]] QString text() const;
    [[nodiscard]] QPlainTextEdit *input() const { return _input; }
    [[nodiscard]] int maxLength() const { return _maxLength; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Cuts what went past the limit at the cursor, where it came in.
    void _enforceLength();
    void _fit();
    [[nodiscard]] int _lines() const;
    [[nodiscard]] int _inputHeight() const;

    QString _label;
    int _maxLines;
    int _maxLength;
    QPlainTextEdit *_input;
};

} // namespace tazu
