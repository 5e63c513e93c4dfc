#pragma once

#include "app/ui/widgets/bubble/message_text.h"

#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>

namespace tazu {

class Animation;
class Appearance;

// A widget around one message text, in the chat style and theme colours,
// with its dust moving while a hidden part is on screen and motion is on.
class MessageTextView final : public QWidget {
    Q_OBJECT

public:
    struct Fields {
        QString text;
        // Room kept after the last line, for the time and ticks.
        QSizeF trailing;
        std::function<void(const QString &username, QPoint globalPosition)> onMentionTap;
        std::function<bool(const QString &username)> isKnownMention;
        // The selected text after each drag or double click.
        std::function<void(const QString &selected)> onSelection;
    };

    MessageTextView(Appearance &appearance, Fields fields, QWidget *parent = nullptr);
    ~MessageTextView() override;

    void setText(const QString &text);
    [[nodiscard]] MessageText &text() const { return *_text; }
    [[nodiscard]] Animation &noise() const { return *_noise; }
    // Dust frames shown so far.
    [[nodiscard]] int frames() const { return _frames; }
    [[nodiscard]] double phase() const { return _phase; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    [[nodiscard]] bool _motion() const;
    void _restyle();
    void _changed();
    void _syncNoise(bool hiddenPainted);
    void _reportSelection();

    Appearance &_appearance;
    std::function<void(const QString &)> _onSelection;
    std::unique_ptr<MessageText> _text;
    Animation *_noise;
    double _phase = 0;
    int _frames = 0;
};

} // namespace tazu
