// The page's operations that await: each holds the page by a QPointer and
// checks it after every await, so a page closed meanwhile is left alone.

#include "app/ui/chat/page/chat_view.h"

#include "app/calls/call_manager.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/feed/feed_rows.h"
#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/chat/page/chat_header.h"
#include "app/ui/chat/page/chat_page_values.h"
#include "app/ui/chat/search/chat_search.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/menu.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/saved_messages.h"
#include "protocol/api_error.h"
#include "protocol/chat_dto.h"

#include <QDateTime>

namespace tazu {

// Marking as read comes after the thread has opened, and is skipped if the page closed meanwhile,
// since nobody is looking at the chat any more. The model is passed separately, so it is not
// reached through the page.
QCoro::Task<void> ChatView::_open(QPointer<ChatView> page, ChatsModel &model, qint64 chatId) {
    co_await model.openThread(chatId);
    if (page) {
        co_await model.markRead(chatId);
    }
}

// The peer is taken by value, so the coroutine keeps its own copy while the call starts, whatever
// becomes of the page's _peer.
QCoro::Task<void> ChatView::_callTask(QPointer<ChatView> page, Providers &providers, qint64 chatId, UserPublic peer,
                                      bool video) {
    try {
        co_await providers.calls().start(chatId, peer, video);
    } catch (const ApiError &e) {
        if (page) {
            page->_snack(e.message());
        }
    }
}

QCoro::Task<void> ChatView::_searchTask(QPointer<ChatView> page, Providers &providers, qint64 chatId) {
    ++page->_searches;
    std::optional<ChatThread::Message> found;
    try {
        found = co_await searchChat(*page, providers, chatId);
    } catch (...) {
        if (page) {
            page->_searching = false;
        }
        throw;
    }
    if (!page) {
        co_return;
    }
    page->_searching = false;
    // The message found may have been deleted by now; the feed then stays where it is.
    if (found && !(*found)->deleted) {
        page->_feed->anchorOn(rowKey(**found), (*found)->id);
    }
}

// Builds one row per entry, dividers included, so that the index the menu returns can be used
// directly on entries. A row added or left out here alone would shift every choice after it.
QCoro::Task<void> ChatView::_chatMenu(QPointer<ChatView> page, Providers &providers, qint64 chatId) {
    ChatsModel &model = providers.client().chats();
    const std::optional<ChatDto> chat = model.byId(chatId);
    if (!chat) {
        co_return;
    }
    const qint64 myId = providers.client().signedInId();
    const bool saved = isSavedMessages(chat, myId);
    // The menu is told of video calls only on a narrow page whose header offers the voice button.
    // isVisibleTo asks whether the button itself is hidden within the header, even if the header
    // is not on screen.
    const bool video = page->_narrow && page->_header->voiceButton().isVisibleTo(page->_header);
    const QList<ChatMenuEntry> entries = chatMenuEntries(*chat, saved, video, QDateTime::currentMSecsSinceEpoch());
    QList<Menu::Row> rows;
    for (const ChatMenuEntry &entry : entries) {
        // A duration of zero stands for unmuting: 0 ms gives true here, while a longer one, or
        // none at all, gives false.
        const bool unmute = entry.duration && entry.duration->count() == 0;
        if (entry.kind == ChatMenuEntry::Kind::divider) {
            rows.append(Menu::Row::separator());
            continue;
        }
        rows.append(Menu::Row(entry.kind == ChatMenuEntry::Kind::videoCall    ? Glyphs::videocam()
                              : entry.kind == ChatMenuEntry::Kind::background ? Glyphs::photo()
                              : entry.kind == ChatMenuEntry::Kind::mute       ? Glyphs::mute(unmute)
                                                                              : Icon(),
                              entry.label));
    }
    auto *menu = new Menu(page->window(), rows);
    menu->setAnchor(&page->_header->menuButton());
    const std::optional<int> choice = co_await menu->open();
    if (!page || !choice || *choice < 0 || *choice >= entries.size()) {
        co_return;
    }
    const ChatMenuEntry entry = entries[*choice];
    switch (entry.kind) {
    case ChatMenuEntry::Kind::videoCall:
        // The peer is read after the menu has closed and may have been cleared in the meantime;
        // then no call starts.
        if (page->_peer) {
            page->_call(*page->_peer, true);
        }
        break;
    case ChatMenuEntry::Kind::background:
        page->_controller.open(ChatWallpaperPage{chatId});
        break;
    case ChatMenuEntry::Kind::mute:
        co_await _mute(page, model, chatId, entry.duration);
        break;
    case ChatMenuEntry::Kind::divider:
        break;
    }
}

QCoro::Task<void> ChatView::_mute(QPointer<ChatView> page, ChatsModel &model, qint64 chatId,
                                  std::optional<std::chrono::milliseconds> duration) {
    try {
        co_await model.mute(chatId, duration);
    } catch (const ApiError &e) {
        if (page) {
            page->_snack(e.message());
        }
    }
}

// The ids are acknowledged one after another. If the page closes during the second of three, that
// one still finishes but the third is not started.
QCoro::Task<void> ChatView::_acknowledgeTask(QPointer<ChatView> page, Providers &providers, QList<qint64> ids) {
    for (const qint64 id : ids) {
        co_await providers.client().e2e().acknowledgeIdentity(id);
        if (!page) {
            co_return;
        }
    }
}

} // namespace tazu
