#pragma once

#include "app/ui/home/chat_row.h"

#include <QAbstractScrollArea>
#include <QHash>

namespace tazu {

class Navigation;

// The rows of one folder's chats in one scrolling view. Only the rows in
// view exist; each is kept by its chat id while it stays in view, so its
// swipe survives a re-ordering of the list.
class ChatList final : public QAbstractScrollArea {
    Q_OBJECT

public:
    ChatList(Providers &providers, Navigation &pages, QWidget *parent = nullptr);

    // The chats in their shown order.
    void setChats(QList<ChatDto> chats);
    [[nodiscard]] const QList<ChatDto> &chats() const { return _chats; }
    // The row of a chat while it is in view.
    [[nodiscard]] ChatRow *rowOf(qint64 chatId) const { return _rows.value(chatId); }
    [[nodiscard]] qsizetype rowCount() const { return _rows.size(); }

signals:
    void tapped(qint64 chatId);
    void menuRequested(qint64 chatId, QPoint at);
    void swiped(qint64 chatId, tazu::SwipeAction action);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Places the rows in view and drops the rest.
    void _layoutRows();
    [[nodiscard]] ChatRow::State _stateOf(const ChatDto &chat) const;

    Providers &_providers;
    Navigation &_pages;
    QList<ChatDto> _chats;
    QHash<qint64, ChatRow *> _rows;
};

} // namespace tazu
