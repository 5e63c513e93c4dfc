#pragma once

#include <QSizeF>
#include <QWidget>

#include <optional>

namespace tazu {

struct ChatMessage;

// The body of a message that carries a theme: its name, or a notice when
// the theme cannot be read.
class ThemeMessageCard final : public QWidget {
public:
    ThemeMessageCard(const ChatMessage &message, bool mine, double maxWidth, QWidget *parent = nullptr);

    // The box the card takes within `maxWidth`.
    [[nodiscard]] static QSizeF sizeFor(double maxWidth);
    // The line the card shows for `message`.
    [[nodiscard]] static QString lineOf(const ChatMessage &message);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _line;
    bool _mine;
};

} // namespace tazu
