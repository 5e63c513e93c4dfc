/*
 * Shows a long list of chats with row widgets for just the part in view. `setChats`, a resize and
 * a scroll all end in `_layoutRows`, which works out the visible indexes, reuses rows by chat id
 * and lets the others go. Rows hold no data of their own choosing: each pass gives them a full
 * state from `_stateOf`. Chat ids must be unique in the list, since `_rows` holds one row for
 * each.
 */
#include "app/ui/home/chat_list.h"

#include "app/look/appearance.h"
#include "app/state/chat_folders_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/saved_messages.h"

#include <QScrollBar>

namespace tazu {

ChatList::ChatList(Providers &providers, Navigation &pages, QWidget *parent)
    : QAbstractScrollArea(parent), _providers(providers), _pages(pages) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(ChatRow::kHeight / 2);
}

void ChatList::setChats(QList<ChatDto> chats) {
    _chats = std::move(chats);
    _layoutRows();
}

// Gathers all a row shows from the models at this moment, so a change of pins, open chat or swipe
// settings reaches the rows with the next layout.
ChatRow::State ChatList::_stateOf(const ChatDto &chat) const {
    const std::optional<MeDto> &me = _providers.client().me();
    const qint64 myId = me ? me->user.id : 0;
    Appearance &appearance = _providers.appearance();
    ChatRow::State state;
    state.chat = chat;
    state.pinned = _providers.client().folders().isPinned(chat.id);
    state.open = _pages.openChatId() == chat.id;
    state.saved = isSavedMessages(chat, myId);
    state.myId = myId;
    state.right = appearance.swipeRight();
    state.left = appearance.swipeLeft();
    return state;
}

void ChatList::_layoutRows() {
    const int total = int(_chats.size()) * ChatRow::kHeight;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // A shorter range can pull the scroll value down, which calls `scrollContentsBy` and so this
    // method once more; `top` is therefore read only afterwards.
    bar->setRange(0, std::max(0, total - viewport()->height()));
    const int top = bar->value();
    const int first = top / ChatRow::kHeight;
    // Partly visible rows count too: scrolled by 1.5 rows with 4 in the viewport, rows 1 to 5 are
    // laid out. An empty list gives -1 and the loop does not run.
    const int last = std::min(int(_chats.size()) - 1, (top + viewport()->height()) / ChatRow::kHeight);
    QHash<qint64, ChatRow *> kept;
    for (int index = first; index <= last; ++index) {
        const ChatDto &chat = _chats.at(index);
        // Taking the row out of `_rows` leaves there just those no longer in view, which are
        // dropped below.
        ChatRow *row = _rows.take(chat.id);
        if (!row) {
            row = new ChatRow(_providers, viewport());
            connect(row, &ChatRow::tapped, this, &ChatList::tapped);
            connect(row, &ChatRow::menuRequested, this, &ChatList::menuRequested);
            connect(row, &ChatRow::swiped, this, &ChatList::swiped);
        }
        row->setState(_stateOf(chat));
        row->setGeometry(0, index * ChatRow::kHeight - top, viewport()->width(), ChatRow::kHeight);
        row->show();
        kept.insert(chat.id, row);
    }
    // A row out of view goes; one pressed at the moment goes later, so its drag ends cleanly.
    for (ChatRow *row : std::as_const(_rows)) {
        row->hide();
        row->deleteLater();
    }
    _rows = std::move(kept);
}

void ChatList::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    _layoutRows();
}

// Replaces the default scrolling of the viewport, as the rows are placed anew from the scroll
// value.
void ChatList::scrollContentsBy(int, int) {
    _layoutRows();
}

} // namespace tazu
