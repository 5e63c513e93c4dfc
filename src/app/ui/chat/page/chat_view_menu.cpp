// The message menu: built from the message as it is when the menu opens,
// its choice carried out only while the page is still there.

#include "app/ui/chat/page/chat_view.h"

#include "app/data/chat_message.h"
#include "app/media/downloads.h"
#include "app/media/media_service.h"
#include "app/p2p/received_files.h"
#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/chat/forwarding/forward_dialog.h"
#include "app/ui/chat/menu/message_menu_entries.h"
#include "app/ui/chat/menu/message_readers.h"
#include "app/ui/chat/reactions/pick_reaction_emoji.h"
#include "app/ui/chat/reactions/reaction_menu_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/menu.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/haptics.h"
#include "protocol/api_error.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tazu {

namespace {

using Kind = MessageMenuEntry::Kind;

// A chosen value made of this prefix and an emoji is a reaction; with kReactMore in place of the
// emoji it asks for the picker instead.
const QString kReactPrefix = QStringLiteral("react:");
const QString kReactMore = QStringLiteral("+");
const QString kMoved = QStringLiteral("Файл перемещён или удалён — скачай его ещё раз");
const QString kNoFolder = QStringLiteral("Не удалось открыть папку с файлом");
const QString kSelectionCopied = QStringLiteral("Выделенное скопировано");
const QString kTextCopied = QStringLiteral("Текст скопирован");
const QString kDeleteTitle = QStringLiteral("Удалить сообщение?");
const QString kDeleteText = QStringLiteral("Сообщение исчезнет у вас и у собеседника, с сервера оно стирается сразу.");
const QString kMenuCancel = QStringLiteral("Отмена");
const QString kDelete = QStringLiteral("Удалить");
const QString kReactionFailed = QStringLiteral("Реакция не ушла: ");

Icon iconOf(Kind kind) {
    switch (kind) {
    case Kind::readers:
        return Glyphs::doubleCheck();
    case Kind::reply:
        return Glyphs::reply();
    case Kind::reveal:
        return Glyphs::folderOpen();
    case Kind::copy:
        return Glyphs::copy();
    case Kind::forward:
        return Glyphs::forward();
    case Kind::save:
        return Glyphs::bookmark();
    case Kind::edit:
        return Glyphs::edit();
    case Kind::retry:
        return Glyphs::refresh();
    case Kind::remove:
        return Glyphs::trash();
    // A reactions entry has no icon: _menuTask turns it into a ReactionMenuBar before it would ask
    // for one.
    case Kind::reactions:
        break;
    }
    return {};
}

} // namespace

// The page must be alive on entry, since it is used unchecked until the menu is awaited. The media
// key and the selected text are taken before the menu opens and handed on to _carryOut, so the
// choice acts on what they were then, even if the feed's selection changes meanwhile.
QCoro::Task<void> ChatView::_menuTask(QPointer<ChatView> page, ChatThread::Message message, QPoint global) {
    Haptics::medium();
    TazuClient &client = page->_providers.client();
    const qint64 myId = client.signedInId();
    std::optional<QString> mediaKey;
    // The first key the downloads know wins: of keys a, b and c with b and c known, b is kept.
    // With none known the key stays empty, and a "reveal" choice would do nothing.
    for (const QString &key : messageMediaKeys(*message)) {
        if (client.media().downloads()->known(key)) {
            mediaKey = key;
            break;
        }
    }
    const bool known = mediaKey.has_value();
    std::optional<QString> selected;
    // A selection in another message does not count; copying then takes this message's whole text.
    if (const auto &selection = page->_feed->selection(); selection && selection->message == message) {
        selected = selection->text;
    }
    const std::optional<ChatDto> chat = page->_model->byId(message->chatId);
    const QList<MessageMenuEntry> entries =
        messageMenuEntries({*message, chat, myId, known, selected.has_value()});

    QList<Menu::Row> rows;
    for (const MessageMenuEntry &entry : entries) {
        if (entry.kind == Kind::reactions) {
            std::optional<QString> current;
            // Reactions are keyed by user id, so this finds my own; without one the bar is given
            // no current emoji.
            if (const auto mine = message->reactions.constFind(myId); mine != message->reactions.cend()) {
                current = mine->emoji;
            }
            rows.append(Menu::Row(new ReactionMenuBar(current)));
            rows.append(Menu::Row::separator());
            continue;
        }
        // The entry's value comes back from openValue() and is what _carryOut compares, so the
        // strings there must match those the entries are built with.
        rows.append(Menu::Row(iconOf(entry.kind), entry.label, entry.kind == Kind::remove, entry.value));
    }
    auto *menu = new Menu(page->window(), rows);
    // The menu is a child of the window, so the global point is mapped into the window's
    // coordinates.
    menu->setAnchorPoint(page->window()->mapFromGlobal(global));
    // The page may close while the menu is open, and an empty value means that nothing was chosen;
    // either way there is nothing to do.
    const std::optional<QString> value = co_await menu->openValue();
    if (!page || !value) {
        co_return;
    }
    co_await _carryOut(page, message, *value, mediaKey, selected);
}

// Runs the operation that the value names. The page must be alive on entry, which _menuTask has
// just checked. A value that matches no branch does nothing, and so does "reveal" without a media
// key.
QCoro::Task<void> ChatView::_carryOut(QPointer<ChatView> page, ChatThread::Message message, QString value,
                                      std::optional<QString> mediaKey, std::optional<QString> selected) {
    Providers &providers = page->_providers;
    if (value.startsWith(kReactPrefix)) {
        // "react:👍" leaves "👍", which goes straight to _reactTask; "react:+" leaves "+", which
        // opens the picker, and the emoji picked there replaces it.
        QString emoji = value.mid(kReactPrefix.size());
        if (emoji == kReactMore) {
            const std::optional<QString> picked = co_await pickReactionEmoji(page->window(), providers.client().prefs());
            if (!picked || !page) {
                co_return;
            }
            emoji = *picked;
        }
        co_await _reactTask(page, message, emoji);
    } else if (value == QLatin1String("readers")) {
        co_await showMessageReaders(page, providers, message);
    } else if (value == QLatin1String("reveal") && mediaKey) {
        co_await _reveal(page, *mediaKey);
    } else if (value == QLatin1String("reply")) {
        page->_composing->startReply(message);
    } else if (value == QLatin1String("copy")) {
        // The selection is preferred over the whole message; a message without content puts an
        // empty string on the clipboard. The note below names which of the two was copied.
        QGuiApplication::clipboard()->setText(selected ? *selected
                                                       : message->content ? message->content->copyText() : QString());
        page->_snack(selected ? kSelectionCopied : kTextCopied);
    } else if (value == QLatin1String("forward") || value == QLatin1String("save")) {
        // Both choices share one call; its last argument is true for "save" and false for
        // "forward".
        co_await forwardMessage(page, providers, message, value == QLatin1String("save"));
    } else if (value == QLatin1String("edit")) {
        page->_composing->startEdit(message);
    } else if (value == QLatin1String("retry")) {
        co_await page->_model->retry(message);
    } else if (value == QLatin1String("delete")) {
        co_await _delete(page, message);
    }
}

// The outcome is collected in failure and shown in one place after the awaits, where the page is
// checked. No location for the key gives kMoved; an exception from looking it up or from revealing
// it gives kNoFolder.
QCoro::Task<void> ChatView::_reveal(QPointer<ChatView> page, QString mediaKey) {
    std::optional<QString> failure;
    try {
        const std::optional<QString> path = co_await page->_providers.client().media().downloads()->location(mediaKey);
        if (!path) {
            failure = kMoved;
        } else {
            co_await revealReceived(*path);
        }
    } catch (const std::exception &) {
        failure = kNoFolder;
    }
    if (page && failure) {
        page->_snack(*failure);
    }
}

QCoro::Task<void> ChatView::_delete(QPointer<ChatView> page, ChatThread::Message message) {
    auto *dialog = new Dialog(page->window(), kDeleteTitle, kDeleteText, {kMenuCancel, kDelete});
    // Index 1 is the second label of the list above, kDelete. The check of the choice relies on
    // the same order.
    dialog->action(1)->setDanger(true);
    const std::optional<int> choice = co_await dialog->open();
    // An empty choice also differs from 1, so closing the dialog without an answer counts as
    // cancelling.
    if (!page || choice != 1) {
        co_return;
    }
    ChatsModel &model = *page->_model;
    // A message that failed to send goes to discardFailed, with nothing to await, and never
    // reaches deleteMessage.
    if (message->status == MsgStatus::failed) {
        model.discardFailed(message);
        co_return;
    }
    try {
        co_await model.deleteMessage(message);
    } catch (const ApiError &e) {
        if (page) {
            page->_snack(e.message());
        }
    }
}

// An ApiError is shown with its own message, while another exception gets the kReactionFailed
// prefix before its text. As in _reveal, the note waits until the page has been checked.
QCoro::Task<void> ChatView::_reactTask(QPointer<ChatView> page, ChatThread::Message message, QString emoji) {
    Haptics::selection();
    std::optional<QString> failure;
    try {
        co_await page->_model->react(message, emoji);
    } catch (const ApiError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = kReactionFailed + QString::fromUtf8(e.what());
    }
    if (page && failure) {
        page->_snack(*failure);
    }
}

} // namespace tazu
