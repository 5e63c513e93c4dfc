#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace tazu {

// The install log: selectable plain monospace text (12 px) in a framed box
// at most 240 px high that scrolls, holding at most the log's limit of the
// newest characters. After text is added it jumps to its end once the next
// frame is drawn, so the jump sees the new text laid out.
class HostLogBox final : public QWidget {
    Q_OBJECT

public:
    explicit HostLogBox(QWidget *parent = nullptr);

    void append(const QString &text);
    void clear();
    [[nodiscard]] QString text() const;
    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] QPlainTextEdit *edit() const { return _edit; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _jumpToEnd();

    QPlainTextEdit *_edit;
    bool _jumpPending = false;
};

} // namespace tazu
