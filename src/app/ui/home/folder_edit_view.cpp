/*
 * Builds a page around one in-memory draft folder. The switches and chat rows hand a changed copy
 * of it to _setDraft, which refreshes ticks and notes through _syncChats; a change in the chats or
 * users model instead recreates the rows through _rebuildChats. The name is the exception: typing
 * leaves the draft alone, and _save reads the field. _save and _delete are coroutines that can
 * resume after the page is gone, so both watch it through a QPointer.
 */
#include "app/ui/home/folder_edit_view.h"

#include "app/state/chat_folders_model.h"
#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/chat_face.h"
#include "app/ui/widgets/check_row.h"
#include "app/ui/widgets/saved_messages.h"
#include "protocol/api_error.h"
#include "protocol/chat_dto.h"
#include "util/detached.h"

#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kColumn = 640;
constexpr int kMargin = 16;
constexpr int kGap = 12;
constexpr int kDeleteGap = 20;
constexpr int kEditHeadingPx = 15;
constexpr int kMutedPx = 14;
constexpr double kFolderAvatar = 38;

const QString kNewTitle = QStringLiteral("Новая папка");
const QString kEditTitle = QStringLiteral("Папка");
const QString kSave = QStringLiteral("Сохранить");
const QString kNameLabel = QStringLiteral("Название");
const QString kAllPrivate = QStringLiteral("Все личные переписки");
const QString kAllGroups = QStringLiteral("Все группы");
const QString kUnreadOnly = QStringLiteral("Только непрочитанные");
const QString kUnreadNote = QStringLiteral("Прочитали — чат из папки пропадает, пока не придёт новое");
const QString kChatsHeading = QStringLiteral("Чаты в папке");
const QString kNoChats = QStringLiteral("Переписок пока нет");
const QString kDelete = QStringLiteral("Удалить папку");
const QString kNameMissing = QStringLiteral("Назовите папку");
const QString kAlready = QStringLiteral("Уже в папке: ");
const QString kAllGroupsNote = QStringLiteral("все группы");
const QString kAllPrivateNote = QStringLiteral("все личные");
const QString kDeleteText = QStringLiteral("Чаты останутся — пропадёт только вкладка.");
const QString kKeep = QStringLiteral("Оставить");
const QString kRemove = QStringLiteral("Удалить");

} // namespace

FolderEditView::FolderEditView(Providers &providers, Navigation &pages, std::optional<QString> folderId,
                               std::optional<qint64> chatId, QWidget *parent)
    : QWidget(parent), _providers(providers), _pages(pages), _draft(QString(), QString()), _bar(new AppBar(kNewTitle)),
      _name(new TextField(kNameLabel)), _allPrivate(new SwitchRow(Icon(), kAllPrivate)),
      _allGroups(new SwitchRow(Icon(), kAllGroups)), _unreadOnly(new SwitchRow(Icon(), kUnreadOnly, kUnreadNote)),
      _chats(new QWidget), _chatColumn(new QVBoxLayout(_chats)) {
    // An id that is absent or no longer found leaves this empty, and the page then works on a new
    // folder with a fresh id. For a folder that exists, chatId is ignored.
    const std::optional<ChatFolder> existing =
        folderId ? _providers.client().folders().folder(*folderId) : std::optional<ChatFolder>{};
    _isNew = !existing;
    _draft = existing ? *existing
                      : ChatFolder(ChatFoldersModel::newFolderId(), QString(),
                                   chatId ? QList<qint64>{*chatId} : QList<qint64>{});

    _bar->setTitle(_isNew ? kNewTitle : kEditTitle);
    _bar->setBackVisible(true);
    _saveAction = _bar->addTextAction(kSave);
    _saveAction->setObjectName(QStringLiteral("saveFolder"));
    connect(_bar, &AppBar::backRequested, &_pages, &Navigation::pop);
    connect(_saveAction, &Button::clicked, this, [this] { startDetached(_save(), QStringLiteral("папка")); });

    QVBoxLayout *column = addPageColumn(*this, _bar, kColumn, kMargin);

    _name->setMaxLength(kNameMax, false);
    _name->setText(_draft.name());
    column->addWidget(_name);
    column->addSpacing(kGap);
    _allPrivate->setChecked(_draft.allPrivate());
    _allGroups->setChecked(_draft.allGroups());
    _unreadOnly->setChecked(_draft.unreadOnly());
    column->addWidget(_allPrivate);
    column->addWidget(_allGroups);
    column->addWidget(_unreadOnly);
    // Connected after the setChecked calls above, so filling in the switches can't reach _setDraft
    // before the chat rows exist. The arguments of copyWith are positional (name, chats,
    // allPrivate, allGroups, unreadOnly), and nullopt keeps the present value.
    connect(_allPrivate, &SwitchRow::toggled, this, [this](bool on) {
        _setDraft(_draft.copyWith(std::nullopt, std::nullopt, on));
    });
    connect(_allGroups, &SwitchRow::toggled, this, [this](bool on) {
        _setDraft(_draft.copyWith(std::nullopt, std::nullopt, std::nullopt, on));
    });
    connect(_unreadOnly, &SwitchRow::toggled, this, [this](bool on) {
        _setDraft(_draft.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, on));
    });
    column->addSpacing(kGap);
    column->addWidget(new TextLabel(kChatsHeading, kEditHeadingPx, QFont::DemiBold, TextLabel::Tone::primary));
    column->addSpacing(kGap / 2);
    _chatColumn->setContentsMargins(0, 0, 0, 0);
    _chatColumn->setSpacing(0);
    column->addWidget(_chats);
    // A new folder has nothing stored to delete, so _deleteButton stays null.
    if (!_isNew) {
        column->addSpacing(kDeleteGap);
        _deleteButton = new Button(Button::Kind::outlined, kDelete);
        _deleteButton->setObjectName(QStringLiteral("deleteFolder"));
        _deleteButton->setIcon(Glyphs::trash());
        _deleteButton->setDanger(true);
        column->addWidget(_deleteButton, 0, Qt::AlignLeft);
        connect(_deleteButton, &Button::clicked, this, [this] { startDetached(_delete(), QStringLiteral("папка")); });
    }
    column->addStretch();

    // Runs once by hand because the model signals report later changes only. Users are watched
    // too, since rows show titles and avatars that can depend on them.
    _rebuildChats();
    connect(&_providers.client().chats(), &ChatsModel::changed, this, &FolderEditView::_rebuildChats);
    connect(&_providers.client().users(), &UsersModel::changed, this, &FolderEditView::_rebuildChats);
    if (_isNew) {
        // Waits for the event loop, so the focus is set after construction has finished. With
        // _name as the context object, the call is dropped if the field is destroyed first.
        QTimer::singleShot(0, _name, [name = _name] { name->setFocus(Qt::OtherFocusReason); });
    }
}

// Searches direct children only, so the rows are found without a separate list that would have to
// be kept in step with _rebuildChats.
QList<CheckRow *> FolderEditView::chatRows() const {
    return _chats->findChildren<CheckRow *>(QString(), Qt::FindDirectChildrenOnly);
}

// Refreshes the existing rows and never recreates them: a row's own toggled signal leads here, and
// deleting that row in the middle of its signal would be use after free.
void FolderEditView::_setDraft(ChatFolder draft) {
    _draft = std::move(draft);
    _syncChats();
}

// Recreates the rows from the chats model. The ticks survive because they live in _draft, not in
// the rows.
void FolderEditView::_rebuildChats() {
    while (QLayoutItem *item = _chatColumn->takeAt(0)) {
        // takeAt hands over the item but not its widget, so both are deleted. Deleting at once,
        // not with deleteLater, matters: _syncChats below looks rows up among the children of
        // _chats and would otherwise still find the old ones.
        delete item->widget();
        delete item;
    }
    const QList<ChatDto> &chats = _providers.client().chats().chats();
    if (chats.isEmpty()) {
        _chatColumn->addWidget(new TextLabel(kNoChats, kMutedPx, QFont::Normal, TextLabel::Tone::muted, _chats));
        return;
    }
    const std::optional<MeDto> &me = _providers.client().me();
    // The id is 0 while the client has no account data.
    const qint64 myId = me ? me->user.id : 0;
    for (const ChatDto &chat : chats) {
        const bool saved = isSavedMessages(chat, myId);
        const QString title = chatTitle(_providers, chat, saved);
        auto *row = new CheckRow(chatAvatar(_providers, chat, saved, kFolderAvatar, title), title, chat.id, _chats);
        // The id is captured by value because `chat` refers into the model's list, which may
        // change before the row is clicked.
        connect(row, &CheckRow::toggled, this, [this, id = chat.id](bool on) {
            QList<qint64> listed = _draft.chats();
            // Removing first avoids duplicates and puts a newly ticked chat last: with 7 and 9
            // listed, unticking 7 leaves 9, and ticking it again gives 9, 7. Listed chats that
            // have no row are kept.
            listed.removeAll(id);
            if (on) {
                listed.append(id);
            }
            _setDraft(_draft.copyWith(std::nullopt, listed));
        });
        _chatColumn->addWidget(row);
    }
    _syncChats();
}

// Brings each row in line with _draft without touching the draft. A row gets the "already in the
// folder" note only if it is not ticked and one of the whole kinds covers its chat; a chat the
// model no longer has gets no note.
void FolderEditView::_syncChats() {
    // The kinds the folder takes in whole, whether read or not.
    const ChatFolder kinds = _draft.copyWith(std::nullopt, QList<qint64>{}, std::nullopt, std::nullopt, false);
    for (CheckRow *row : chatRows()) {
        const bool ticked = _draft.chats().contains(row->id());
        const std::optional<ChatDto> chat = _providers.client().chats().byId(row->id());
        QString note;
        if (!ticked && chat && kinds.has(*chat)) {
            note = kAlready + (chat->isGroup() ? kAllGroupsNote : kAllPrivateNote);
        }
        row->setState(ticked, note);
    }
}

// Stores the draft under the trimmed name and leaves the page on success. A blank name is refused
// before _busy is set, so the user can correct it and try again.
QCoro::Task<void> FolderEditView::_save() {
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        SnackBarHost::of(*this).show(kNameMissing);
        co_return;
    }
    // A second call while the first is still waiting ends here, so one folder is not saved twice
    // at the same time.
    if (_busy) {
        co_return;
    }
    // Must be created before the first co_await: afterwards `this` may be gone, and members are
    // touched only once self has been checked.
    QPointer<FolderEditView> self(this);
    _busy = true;
    _saveAction->setEnabled(false);
    try {
        // The name goes into a copy, so after a failure _draft still has its earlier name while
        // the field keeps the typed text.
        co_await _providers.client().folders().saveFolder(_draft.copyWith(name));
        if (self) {
            _pages.pop();
        }
    } catch (const ApiError &error) {
        if (self) {
            SnackBarHost::of(*this).show(error.message());
        }
    } catch (...) {
        // The rethrow skips the common ending below, so the button is re-enabled here as well. An
        // ApiError is handled above and does reach that ending.
        if (self) {
            _busy = false;
            _saveAction->setEnabled(true);
        }
        throw;
    }
    // Checked again because the pop above may have destroyed the page.
    if (self) {
        _busy = false;
        _saveAction->setEnabled(true);
    }
}

// Asks for confirmation, then deletes the stored folder and leaves the page; on an ApiError the
// page stays open with a message.
QCoro::Task<void> FolderEditView::_delete() {
    QPointer<FolderEditView> self(this);
    const QString id = _draft.id();
    // The name the folder had when the page opened; the field's edits are not stored yet.
    auto *dialog = new Dialog(window(), QStringLiteral("Удалить папку «") + _draft.name() + QStringLiteral("»?"),
                              kDeleteText, {kKeep, kRemove});
    dialog->setObjectName(QStringLiteral("deleteFolderDialog"));
    const std::optional<int> choice = co_await dialog->open();
    // The choice is the index into the button list, so 1 is kRemove. A dialog closed without a
    // choice yields nullopt, which also differs from 1 and cancels.
    if (!self || choice != 1) {
        co_return;
    }
    try {
        co_await _providers.client().folders().deleteFolder(id);
        if (self) {
            _pages.pop();
        }
    } catch (const ApiError &error) {
        if (self) {
            SnackBarHost::of(*this).show(error.message());
        }
    }
}

void FolderEditView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

} // namespace tazu
