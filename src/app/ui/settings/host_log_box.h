#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace tazu {

// The install log: selectable plain monospace text (12 px) in a framed box
// at most 240 px high that scrolls, holding at most the log's limit of the
// newest characters. Text added within one turn of the event loop goes in
// at once, so a fast stream is laid out once per turn. After text is added
// the box jumps to its end once the next frame is drawn, so the jump sees
// the new text laid out.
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
    // Puts the text added since the last turn into the document.
    void _flush() const;
    void _jumpToEnd();

    QPlainTextEdit *_edit;
    mutable QString _pending;
    mutable bool _jumpPending = false;
};

} // namespace tazu
