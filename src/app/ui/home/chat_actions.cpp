/*
 * Carries out what the chat list asks for one chat and reports a server refusal in a snack bar. A
 * swipe goes straight to `act`; a long menu path goes through `menu`, which turns the chosen row
 * into either `act` or `toFolder`. The folder dialog never edits its own marks: a click starts
 * `_toggle`, and the model's `changed` signal redraws the boxes. These are coroutines that can
 * resume after the home page is gone, so they hold a QPointer to this object and test it before
 * touching members again.
 */
#include "app/ui/home/chat_actions.h"

#include "app/state/chat_folders_model.h"
#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/checkbox.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/haptics.h"
#include "app/ui/widgets/saved_messages.h"
#include "protocol/api_error.h"
#include "util/detached.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tazu {

namespace {

using namespace std::chrono_literals;

constexpr int kFolderDialogWidth = 340;
// The result with which the "Новая папка" row ends the dialog; with any other result `toFolder`
// does nothing more.
constexpr int kNewFolderChoice = 1;

} // namespace

// The host is the QObject parent, so this object is deleted along with the widget it serves, even
// while a request is still awaited.
ChatActions::ChatActions(Providers &providers, Navigation &pages, QWidget &host)
    : QObject(&host), _providers(providers), _pages(pages), _host(host), _snacks(new SnackBarHost(host)) {}

// Gives 0 while the profile is not known yet, so callers need no separate case for it.
qint64 ChatActions::_myId() const {
    const std::optional<MeDto> &me = _providers.client().me();
    return me ? me->user.id : 0;
}

// Only `ApiError` is turned into a snack bar here; other exceptions pass on to whoever awaits or
// started the task.
QCoro::Task<void> ChatActions::act(qint64 chatId, SwipeAction action) {
    if (action == SwipeAction::none) {
        co_return;
    }
    Haptics::selection();
    // Taken before the first suspension, because `this` may be deleted while the server is
    // answering.
    QPointer<ChatActions> self(this);
    try {
        switch (action) {
        case SwipeAction::pin:
            co_await _providers.client().folders().togglePin(chatId);
            break;
        case SwipeAction::read:
            co_await _providers.client().chats().markRead(chatId);
            break;
        case SwipeAction::mute: {
            const std::optional<ChatDto> chat = _providers.client().chats().byId(chatId);
            // A muted chat gets a duration of zero, which lifts the mute; one with sound, or one
            // no longer in the model, gets no duration at all.
            const std::optional<std::chrono::milliseconds> duration =
                chat && chat->isMuted() ? std::optional<std::chrono::milliseconds>(0ms) : std::nullopt;
            co_await _providers.client().chats().mute(chatId, duration);
            break;
        }
        case SwipeAction::none:
            break;
        }
    } catch (const ApiError &error) {
        if (self) {
            _snacks->show(error.message());
        }
    }
}

QCoro::Task<void> ChatActions::menu(qint64 chatId, QPoint at) {
    const std::optional<ChatDto> chat = _providers.client().chats().byId(chatId);
    if (!chat) {
        co_return;
    }
    Haptics::medium();
    const bool saved = isSavedMessages(chat, _myId());
    const bool pinned = _providers.client().folders().isPinned(chatId);
    const bool muted = chat->isMuted();
    QList<Menu::Row> rows;
    // Runs parallel to `rows`: the action at an index belongs to the row at that index, so the two
    // must be appended to together.
    QList<SwipeAction> actions;
    rows.append(Menu::Row{Glyphs::pin(pinned), pinned ? QStringLiteral("Открепить") : QStringLiteral("Закрепить"),
                          false});
    actions.append(SwipeAction::pin);
    rows.append(Menu::Row{Glyphs::folder(), QStringLiteral("В папку…"), false});
    // A placeholder that keeps the indexes level; the folder row is handled by its position, not
    // by an action.
    actions.append(SwipeAction::none);
    // For a chat with nothing unread this row is left out and the mute row moves from index 3 to
    // 2, which is why the choice is looked up in `actions`.
    if (!saved && chat->unread > 0) {
        rows.append(Menu::Row{Glyphs::read(), QStringLiteral("Прочитано"), false});
        actions.append(SwipeAction::read);
    }
    if (!saved) {
        rows.append(Menu::Row{Glyphs::mute(muted), muted ? QStringLiteral("Включить звук") : QStringLiteral("Без звука"),
                              false});
        actions.append(SwipeAction::mute);
    }
    QPointer<ChatActions> self(this);
    auto *popup = new Menu(_host.window(), rows);
    popup->setObjectName(QStringLiteral("chatMenu"));
    popup->setAnchorPoint(at);
    const std::optional<int> choice = co_await popup->open();
    if (!self || !choice) {
        co_return;
    }
    // The pin and folder rows are added without a condition, so the folder row is at index 1 in
    // every menu. A new row put before it would break this test.
    if (*choice == 1) {
        co_await toFolder(chatId);
    } else {
        co_await act(chatId, actions.at(*choice));
    }
}

QCoro::Task<void> ChatActions::toFolder(qint64 chatId) {
    QPointer<ChatActions> self(this);
    auto *dialog = new Dialog(_host.window(), QStringLiteral("В папку"), {}, {QStringLiteral("Готово")});
    dialog->setObjectName(QStringLiteral("folderDialog"));
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(kFolderDialogWidth);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    ChatFoldersModel &folders = _providers.client().folders();
    QList<Checkbox *> checks;
    for (const ChatFolder &folder : folders.folders()) {
        auto *check = new Checkbox(folder.name(), content);
        // The id travels on the box itself, so both the marks and the clicks look the folder up
        // afresh rather than keep a copy that may be outdated.
        check->setProperty("folderId", folder.id());
        column->addWidget(check);
        checks.append(check);
    }
    auto *create = new ListRow(Glyphs::plus(), QStringLiteral("Новая папка"), {}, content);
    column->addWidget(create);
    connect(create, &ListRow::clicked, dialog, [dialog] { dialog->finish(kNewFolderChoice); });
    // The marks follow the saved folders, never the clicks themselves.
    const auto sync = [&folders, checks, chatId] {
        for (Checkbox *check : checks) {
            const std::optional<ChatFolder> folder = folders.folder(check->property("folderId").toString());
            // A folder deleted while the dialog is open is not found, and its box is simply
            // unchecked.
            check->setChecked(folder && folder->chats().contains(chatId));
        }
    };
    sync();
    // The dialog is the context object, so the connection ends with it and `sync` does not run on
    // deleted boxes.
    connect(&folders, &ChatFoldersModel::changed, dialog, sync);
    for (Checkbox *check : checks) {
        // The dialog can outlive the list (a sign-out replaces the home page).
        connect(check, &Checkbox::clicked, dialog, [self, check, chatId, sync] {
            // Puts the box back to the saved state at once; the new mark appears when the model
            // reports the change, and a refused request leaves the old one standing.
            sync();
            if (self) {
                startDetached(self->_toggle(check->property("folderId").toString(), chatId), QStringLiteral("папка"));
            }
        });
    }
    scroll->setWidget(content);
    dialog->setContent(scroll);
    const std::optional<int> choice = co_await dialog->open();
    if (self && choice == kNewFolderChoice) {
        _pages.open(FolderEditPage{std::nullopt, chatId}, true);
    }
}

// The folder id is taken by value, since the coroutine outlives the expression in the click
// handler that produced it.
QCoro::Task<void> ChatActions::_toggle(QString folderId, qint64 chatId) {
    QPointer<ChatActions> self(this);
    try {
        co_await _providers.client().folders().toggleInFolder(folderId, chatId);
    } catch (const ApiError &error) {
        if (self) {
            _snacks->show(error.message());
        }
    }
}

QCoro::Task<void> ChatActions::openSaved() {
    QPointer<ChatActions> self(this);
    try {
        const qint64 chatId = co_await _providers.client().chats().openSaved();
        if (self) {
            _pages.open(ChatPage{chatId}, true);
        }
    } catch (const ApiError &error) {
        if (self) {
            _snacks->show(error.message());
        }
    } catch (const std::exception &) {
        if (self) {
            _snacks->show(QStringLiteral("Избранное пока не открылось — попробуйте ещё раз"));
        }
    }
}

} // namespace tazu
