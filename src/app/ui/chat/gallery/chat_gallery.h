#pragma once

#include "app/look/chat_style.h"

#include <QWidget>

#include <memory>

namespace tazu {

class BubbleActions;
class Providers;
class ThemeManager;

// Every body of a message bubble, in each state, with day and service
// chips, on the chat background: what tazu-chat-gallery renders.
class ChatGallery final : public QWidget {
public:
    ChatGallery(Providers &providers, const ChatStyle &style, QWidget *parent = nullptr);
    ~ChatGallery() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<BubbleActions> _actions;
};

// The gallery in `theme`'s colours, in a window of its size, shown so that
// every live body stands; grab the window for the picture.
[[nodiscard]] std::unique_ptr<QWidget> showChatGallery(Providers &providers, ThemeManager &theme,
                                                       const ChatStyle &style);

} // namespace tazu
