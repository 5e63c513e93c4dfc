#pragma once

#include <QWidget>

namespace tazu {

struct ChatMessage;
struct P2pFileInfo;

// The body of a file offered directly from a device: its icon, name and size.
class P2pFileCard final : public QWidget {
public:
    P2pFileCard(const ChatMessage &message, const P2pFileInfo &info, bool outgoing, QWidget *parent = nullptr);

    // The card's height; it takes the width the bubble gives it.
    [[nodiscard]] static double heightFor(double width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _name;
    QString _size;
    bool _outgoing;
};

} // namespace tazu
