#pragma once

#include <QWidget>

class QLineEdit;

namespace tazu {

class Animation;

// A filled text field: a label that rests inside the field and floats above
// the text once the field has focus or text, a hint shown while it is empty
// and focused, and an error line under it. Return emits submitted.
class TextField final : public QWidget {
    Q_OBJECT

public:
    explicit TextField(const QString &label, QWidget *parent = nullptr);

    void setHint(const QString &hint);
    // At most `max` UTF-16 units: typing beyond it is refused and pasted
    // text is cut, never inside a surrogate pair. With `counter` the count
    // shows under the field's right end.
    void setMaxLength(int max, bool counter);
    void setText(const QString &text);
    [[nodiscard]] QString text() const;
    // An empty text clears the error.
    void setError(const QString &error);
    [[nodiscard]] const QString &error() const { return _error; }
    [[nodiscard]] QLineEdit *input() const { return _input; }
    // 0 resting inside, 1 floating above the text.
    [[nodiscard]] double labelLift() const { return _lift; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString &text);
    void submitted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] int _boxHeight() const;
    void _updateLabel();
    void _layoutInput();

    QString _label;
    QString _hint;
    QString _error;
    bool _counter = false;
    QLineEdit *_input;
    Animation *_animation;
    double _lift = 0;
    // Where the label is going.
    double _liftTarget = 0;
};

} // namespace tazu
