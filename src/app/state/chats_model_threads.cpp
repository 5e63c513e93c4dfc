// The loaded history of each chat: the first page, older pages, catch-up
// after a reconnect, and putting single messages into place.

#include "app/state/chats_model.h"

#include "app/account/account_context.h"
#include "app/data/chat_message.h"
#include "app/net/api.h"
#include "app/state/client_timings.h"
#include "app/state/e2e_model.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace tazu {

namespace {

// Keeps one ChatThread per chat and fills it from the server. openThread loads the newest page
// once the engine is ready, loadOlder extends it backwards from the oldest id, and catchUp extends
// loaded threads forwards from the newest. Each passes its messages through _decrypt and, after an
// await, checks that the thread is still the one in _threads before changing it. The loading flag
// keeps openThread and loadOlder from running together on one thread.
constexpr int kPageSize = 50;
constexpr int kCatchUpPage = 200;

QString messagesPath(qint64 chatId) {
    return QStringLiteral("/api/chats/%1/messages").arg(chatId);
}

// `hasMore` is optional in a page; when present it must be a boolean.
bool hasMoreOf(const J &page) {
    return page.boolean("hasMore", false);
}

} // namespace

// --- Thread objects ---

ChatThread &ChatsModel::thread(qint64 chatId) {
    return *_threadPtr(chatId);
}

// Creates the thread on first use and records the chat in _threadOrder just then, so an id enters
// the order once per new slot. Code that must not create a thread uses _existingThread.
std::shared_ptr<ChatThread> ChatsModel::_threadPtr(qint64 chatId) {
    std::shared_ptr<ChatThread> &slot = _threads[chatId];
    if (!slot) {
        slot = std::make_shared<ChatThread>();
        _threadOrder.append(chatId);
    }
    return slot;
}

std::shared_ptr<ChatThread> ChatsModel::_existingThread(qint64 chatId) const {
    return _threads.value(chatId);
}

bool ChatsModel::_isCurrent(qint64 chatId, const std::shared_ptr<ChatThread> &thread) const {
    // Compares the pointer, not just the chat id: if the thread was dropped or replaced during an
    // await, the old page must not be written into the new one.
    return _threads.value(chatId) == thread;
}

bool ChatsModel::_insert(const Message &message) {
    // A chat never opened keeps no messages; the message still counts as new.
    const std::shared_ptr<ChatThread> thread = _existingThread(message->chatId);
    return thread ? thread->insert(message) : true;
}

QCoro::Task<QList<ChatsModel::Message>> ChatsModel::_openPage(QList<MessageDto> dtos) {
    // A vector is used because a QCoro::Task can be moved but not copied.
    std::vector<QCoro::Task<Message>> openings;
    openings.reserve(dtos.size());
    for (MessageDto &dto : dtos) {
        openings.push_back(_decrypt(std::move(dto)));
    }
    // All were started above; awaiting them in turn keeps the page's order.
    QList<Message> opened;
    opened.reserve(qsizetype(openings.size()));
    for (QCoro::Task<Message> &opening : openings) {
        opened.append(co_await std::move(opening));
    }
    co_return opened;
}

// --- Pages ---

QCoro::Task<void> ChatsModel::openThread(qint64 chatId) {
    QPointer<ChatsModel> self(this);
    const std::shared_ptr<ChatThread> thread = _threadPtr(chatId);
    if (thread->loaded || thread->loading) {
        co_return;
    }
    // Set before the first await, so a second call made meanwhile returns at the check above.
    thread->loading = true;
    emit changed();
    const auto stopQuietly = [&] {
        if (self && _isCurrent(chatId, thread)) {
            thread->loading = false;
            emit changed();
        }
    };
    if (!_e2e.ready()) {
        try {
            co_await _e2e.untilReady();
        } catch (...) {
            // The engine did not start: the thread stays empty, with no error.
            stopQuietly();
            co_return;
        }
    }
    // Waiting for the engine may have taken long: the model, the thread and the engine's readiness
    // are all checked again before the request.
    if (!self || !_isCurrent(chatId, thread) || !_e2e.ready()) {
        stopQuietly();
        co_return;
    }
    const Api::Query query{{QStringLiteral("limit"), QString::number(kPageSize)}};
    try {
        const J page = co_await _account.api().get(messagesPath(chatId), query);
        if (!self || !_isCurrent(chatId, thread)) {
            co_return;
        }
        const QList<Message> opened = co_await _openPage(readList<MessageDto>(page.objList("messages")));
        if (!self || !_isCurrent(chatId, thread)) {
            co_return;
        }
        // Messages a frame put here before the page came are on the page when they belong to it.
        thread->messages.removeIf([](const Message &m) { return m->id != 0; });
        thread->messages.append(opened);
        thread->sort();
        thread->hasMore = hasMoreOf(page);
        // Set only after success, so that a failed or abandoned opening can be tried again.
        thread->loaded = true;
        thread->loading = false;
        emit changed();
    } catch (...) {
        stopQuietly();
        throw;
    }
}

QCoro::Task<void> ChatsModel::loadOlder(qint64 chatId) {
    QPointer<ChatsModel> self(this);
    const std::shared_ptr<ChatThread> thread = _threadPtr(chatId);
    if (!thread->hasMore || !thread->loaded || thread->loading) {
        co_return;
    }
    thread->loading = true;
    emit changed();
    try {
        // With messages 101 to 150 loaded, this asks for up to 50 messages before 101.
        const Api::Query query{{QStringLiteral("before"), QString::number(thread->firstServerId())},
                               {QStringLiteral("limit"), QString::number(kPageSize)}};
        const J page = co_await _account.api().get(messagesPath(chatId), query);
        if (!self || !_isCurrent(chatId, thread)) {
            co_return;
        }
        const QList<Message> opened = co_await _openPage(readList<MessageDto>(page.objList("messages")));
        if (!self || !_isCurrent(chatId, thread)) {
            co_return;
        }
        for (const Message &m : opened) {
            // A message that is already in the thread is skipped, so an overlap does not show it
            // twice.
            if (!thread->contains(m->id)) {
                thread->add(m);
            }
        }
        thread->hasMore = hasMoreOf(page);
        thread->loading = false;
        emit changed();
    } catch (...) {
        if (self && _isCurrent(chatId, thread)) {
            thread->loading = false;
            emit changed();
        }
        throw;
    }
}

QCoro::Task<void> ChatsModel::catchUp() {
    QPointer<ChatsModel> self(this);
    co_await load();
    if (!self) {
        co_return;
    }
    // Collected up front, because _threadOrder and _threads may change during the awaits below.
    // Threads never loaded are left out; openThread will fetch their newest page.
    QList<std::pair<qint64, std::shared_ptr<ChatThread>>> opened;
    for (const qint64 chatId : std::as_const(_threadOrder)) {
        const std::shared_ptr<ChatThread> thread = _threads.value(chatId);
        if (thread && thread->loaded) {
            opened.append({chatId, thread});
        }
    }
    for (const auto &[chatId, thread] : opened) {
        // If the newest id held is 200 and messages 201 to 650 were missed, three pages follow,
        // after 200, 400 and 600; the last brings 50 and reports no more.
        qint64 after = thread->lastServerId();
        while (self && _isCurrent(chatId, thread)) {
            const Api::Query query{{QStringLiteral("after"), QString::number(after)},
                                   {QStringLiteral("limit"), QString::number(kCatchUpPage)}};
            const J page = co_await _account.api().get(messagesPath(chatId), query);
            if (!self || !_isCurrent(chatId, thread)) {
                break;
            }
            qint64 newest = after;
            for (MessageDto dto : readList<MessageDto>(page.objList("messages"))) {
                const Message message = co_await _decrypt(std::move(dto));
                // Leaves only the inner loop; the condition of the outer one then ends the work on
                // this thread.
                if (!self || !_isCurrent(chatId, thread)) {
                    break;
                }
                _insert(message);
                newest = std::max(newest, message->id);
            }
            // A server that claims more but sends nothing newer would keep us here for ever.
            if (!hasMoreOf(page) || newest == after) {
                break;
            }
            after = newest;
        }
    }
    if (self) {
        emit changed();
    }
}

// --- Deletion ---

void ChatsModel::_vanish(const Message &message) {
    // A second call for the same message returns here, so only one timer is started.
    if (message->vanishing) {
        return;
    }
    // Set at once, while the content stays until the timer fires, so the message can still be
    // drawn as it disappears; react already refuses it.
    message->deleted = true;
    message->vanishing = true;
    emit changed();
    // Held weakly, so the timer does not keep a dropped thread alive.
    const std::weak_ptr<ChatThread> thread = _existingThread(message->chatId);
    // With this as the context object, Qt does not run the callback once the model is destroyed.
    QTimer::singleShot(_timings.vanish, this, [this, message, thread] {
        // An upload still running sees the missing content in _uploadIfNeeded and drops its file.
        message->content.reset();
        if (const std::shared_ptr<ChatThread> t = thread.lock()) {
            t->messages.removeAll(message);
        }
        emit changed();
    });
}

} // namespace tazu
