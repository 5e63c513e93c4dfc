/*
 * Builds the left pane: search and buttons on top, then banners and folder tabs, then a stack with
 * exactly one body in view. Signals from the models, navigation and settings lead to `_sync`,
 * which picks the body and fills the list, while connection and lock changes lead to
 * `_syncHeader`. Typing goes through `_onQuery`, a debounce timer and `_runSearch`, whose result
 * reaches the results page by `_syncSearch`. Work on a chat is handed to `ChatActions`; the pane
 * itself keeps just the selected folder and the search state.
 */
#include "app/ui/home/chat_list_pane.h"

#include "app/lock/app_lock.h"
#include "app/look/appearance.h"
#include "app/net/realtime.h"
#include "app/state/chat_folders_model.h"
#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/home/chat_actions.h"
#include "app/ui/home/chat_list.h"
#include "app/ui/home/chat_list_banners.h"
#include "app/ui/home/chat_search_results.h"
#include "app/ui/home/download_app_banner.h"
#include "app/ui/home/folder_tabs.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/fab.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/search_field.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/update/update_banner.h"
#include "protocol/api_error.h"
#include "protocol/rules.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kSearchHeight = 42;
constexpr int kHeaderPad = 6;
// With the lock button beside the search the row is short of room for the
// search hint at the list's default width: its ends and buttons tighten.
constexpr int kTightSide = 2;
constexpr int kTightButton = 34;
constexpr int kListFabMargin = 16;

// The values are the row positions in the sheet of `_newChat`, so the order here and the order of
// its `addRow` calls must change together.
enum NewChat { saved, find, group, myQr };

// A centred column of the given widgets with room around it.
QWidget *centred(const QList<QWidget *> &parts) {
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(12);
    column->addStretch(1);
    for (QWidget *part : parts) {
        column->addWidget(part, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return page;
}

// A large muted glyph.
class Glyph final : public QWidget {
public:
    Glyph(Icon icon, int size) : _icon(std::move(icon)) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        _icon.paint(painter, rect(), kit::colour(ThemeManager::of(this).colors.muted));
    }

private:
    Icon _icon;
};

} // namespace

ChatListPane::ChatListPane(Providers &providers, Navigation &pages, QWidget *parent)
    : ChatListPane(providers, pages, kTimings, parent) {}

// The empty pages are built while the initialiser list is still running, so their click handlers,
// not the building code, are where other members get used.
ChatListPane::ChatListPane(Providers &providers, Navigation &pages, Timings timings, QWidget *parent)
    : QWidget(parent), _providers(providers), _pages(pages), _timings(timings),
      _actions(new ChatActions(providers, pages, *this)),
      _search(new SearchField(QStringLiteral("Поиск по чатам и @имени"), kSearchHeight, this)),
      _lock(new IconButton(Glyphs::lock(), QStringLiteral("Заблокировать Tazu"), this)),
      _connection(new TextLabel(QStringLiteral("Соединение…"), 13, QFont::Medium, TextLabel::Tone::muted, this)),
      _clock(new ClockBanner(providers.client(), this)), _banners(new QWidget(this)),
      _tabs(new FolderTabs(providers, this)), _body(new QStackedWidget(this)), _spinner(new QWidget),
      _list(new ChatList(providers, pages)), _noChats(_emptyChats()), _noFolderChats(_emptyFolder()),
      _results(new ChatSearchResults(providers)), _fab(new Fab(Glyphs::edit(), {}, this)), _debounce(new QTimer(this)) {
    setObjectName(QStringLiteral("chatListPane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _header = new QHBoxLayout;
    _header->setContentsMargins(kHeaderPad, kHeaderPad, kHeaderPad, kHeaderPad);
    _menu = new IconButton(Glyphs::menu(), QStringLiteral("Меню"), this);
    _menu->setObjectName(QStringLiteral("drawerButton"));
    _search->input()->setObjectName(QStringLiteral("chatSearch"));
    _lock->setObjectName(QStringLiteral("lockButton"));
    _header->addWidget(_menu);
    _header->addWidget(_search, 1);
    _header->addWidget(_lock);
    column->addLayout(_header);

    _connection->setAlignment(Qt::AlignCenter);
    _connection->setContentsMargins(0, 2, 0, 4);
    column->addWidget(_connection);

    // The folder tabs share this container with the banners, so a search hides them all by hiding
    // one widget.
    auto *banners = new QVBoxLayout(_banners);
    banners->setContentsMargins(0, 0, 0, 0);
    banners->setSpacing(0);
    banners->addWidget(_clock);
    banners->addWidget(new UpdateBanner(providers.client().updates(), false, _banners));
    banners->addWidget(new DownloadAppBanner(_banners));
    auto *notify = new NotifyBanner(providers.notifier(), _banners);
    notify->setObjectName(QStringLiteral("notifyBanner"));
    banners->addWidget(notify);
    banners->addWidget(_tabs);
    column->addWidget(_banners);

    auto *spin = new QVBoxLayout(_spinner);
    spin->addWidget(new Spinner(28, _spinner), 0, Qt::AlignCenter);
    // The stack becomes the parent of these pages, which were made without one.
    _body->addWidget(_spinner);
    _body->addWidget(_list);
    _body->addWidget(_noChats);
    _body->addWidget(_noFolderChats);
    _body->addWidget(_results);
    column->addWidget(_body, 1);

    _fab->setObjectName(QStringLiteral("newChat"));
    _fab->setToolTip(QStringLiteral("Новая переписка или группа"));
    // The button lies over the body outside the layout, so it has to be lifted above widgets added
    // after it was made.
    _fab->raise();
    _debounce->setSingleShot(true);

    connect(_menu, &IconButton::clicked, this, &ChatListPane::menuRequested);
    connect(_lock, &IconButton::clicked, this, [this] { _providers.lock().lockNow(); });
    // Clearing the field in code also arrives here, which lets `_clearSearch` do without any state
    // handling.
    connect(_search->input(), &QLineEdit::textChanged, this, &ChatListPane::_onQuery);
    connect(_search, &SearchField::clearRequested, this, &ChatListPane::_clearSearch);
    // Passes the needle as it stands when the timer runs out; the coroutine then has its own copy
    // to compare with later typing.
    connect(_debounce, &QTimer::timeout, this, [this] { startDetached(_runSearch(_needle), QStringLiteral("поиск")); });
    // No id stands for the tab of all chats, and `_sync` then filters nothing.
    connect(_tabs, &FolderTabs::chosen, this, [this](std::optional<QString> id) {
        _selectedFolder = std::move(id);
        _sync();
    });
    connect(_tabs, &FolderTabs::tuneClicked, this, [this] { _pages.open(FoldersPage{}, true); });
    connect(_list, &ChatList::tapped, this, [this](qint64 chatId) { _pages.open(ChatPage{chatId}, true); });
    connect(_list, &ChatList::swiped, this, [this](qint64 chatId, SwipeAction action) {
        startDetached(_actions->act(chatId, action), QStringLiteral("действие с чатом"));
    });
    connect(_list, &ChatList::menuRequested, this, [this](qint64 chatId, QPoint at) {
        startDetached(_actions->menu(chatId, at), QStringLiteral("меню чата"));
    });
    connect(_results, &ChatSearchResults::chatChosen, this, [this](qint64 chatId) {
        // The search is cleared before the page opens, so the pane is back to the chat list behind
        // it.
        _clearSearch();
        _pages.open(ChatPage{chatId}, true);
    });
    connect(_results, &ChatSearchResults::userChosen, this, &ChatListPane::_chooseUser);
    connect(_fab, &Fab::clicked, this, [this] { startDetached(_newChat(), QStringLiteral("новая переписка")); });

    ChatsModel &chats = _providers.client().chats();
    // `_sync` reads all its sources anew, so these signals need carry no details. Navigation is
    // among them because the row of the open chat is marked, and appearance because rows carry the
    // swipe settings.
    connect(&chats, &ChatsModel::changed, this, &ChatListPane::_sync);
    connect(&_providers.client().folders(), &ChatFoldersModel::changed, this, &ChatListPane::_sync);
    connect(&_providers.client().users(), &UsersModel::changed, this, &ChatListPane::_sync);
    connect(&_providers.appearance(), &Appearance::changed, this, &ChatListPane::_sync);
    connect(&_pages, &Navigation::changed, this, &ChatListPane::_sync);
    connect(&_providers.client(), &TazuClient::changed, this, &ChatListPane::_syncHeader);
    connect(&_providers.lock(), &AppLock::changed, this, &ChatListPane::_syncHeader);
    // The signals tell only of later changes, so both halves are brought up to date once by hand.
    _syncHeader();
    _sync();
}

qint64 ChatListPane::_myId() const {
    const std::optional<MeDto> &me = _providers.client().me();
    return me ? me->user.id : 0;
}

QWidget *ChatListPane::body() const {
    return _body->currentWidget();
}

bool ChatListPane::connectionShown() const {
    // Asks for the label's own hidden flag, so the answer is right even before the pane is on
    // screen.
    return !_connection->isHidden();
}

QWidget *ChatListPane::_emptyChats() {
    auto *title = new TextLabel(QStringLiteral("Переписок пока нет"), 18, QFont::Medium);
    auto *text = new TextLabel(QStringLiteral("Найдите человека по @имени в поиске сверху и напишите ему. Всё шифруется "
                                              "на ваших устройствах — сервер не может прочитать переписку."),
                               14, QFont::Normal, TextLabel::Tone::muted);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setMaximumWidth(360);
    auto *open = new Button(Button::Kind::filled, QStringLiteral("Открыть Избранное"));
    open->setIcon(Glyphs::bookmark());
    open->setObjectName(QStringLiteral("openSaved"));
    connect(open, &Button::clicked, this, [this] { startDetached(_actions->openSaved(), QStringLiteral("избранное")); });
    return centred({new Glyph(Glyphs::chat(false), 56), title, text, open});
}

QWidget *ChatListPane::_emptyFolder() {
    _noFolderText = new TextLabel({}, 17, QFont::Medium);
    auto *edit = new Button(Button::Kind::tonal, QStringLiteral("Изменить папку"));
    edit->setObjectName(QStringLiteral("editFolder"));
    connect(edit, &Button::clicked, this, [this] {
        // The button stands on a page shown for a selected folder; the test keeps it from opening
        // an editor for a new folder if none is selected.
        if (_selectedFolder) {
            _pages.open(FolderEditPage{_selectedFolder, std::nullopt}, true);
        }
    });
    return centred({new Glyph(Glyphs::folder(), 52), _noFolderText, edit});
}

// Keeps two forms of the text. `_query` decides whether the results page is shown at all,
// `_needle` is what is searched for. One letter therefore opens the results but asks the server
// nothing, and text of spaces alone counts as no search.
void ChatListPane::_onQuery(const QString &text) {
    _query = text.trimmed();
    // Stopped in every case, so that shortening the text to one letter also cancels a request
    // still waiting for its time.
    _debounce->stop();
    _needle = Rules::normalizeUsername(text);
    if (_needle.size() >= 2) {
        // Set as soon as the text is long enough, not when the request leaves, so the results do
        // not look finished during the debounce.
        _searching = true;
        _debounce->start(_timings.debounce);
    } else {
        _people.clear();
        _searching = false;
        _searchError.reset();
    }
    _sync();
}

// Asks the server for people. `needle` is a copy, so it still tells which text the answer belongs
// to after `_needle` has moved on.
QCoro::Task<void> ChatListPane::_runSearch(QString needle) {
    QPointer<ChatListPane> self(this);
    try {
        QList<UserPublic> found = co_await _providers.client().users().search(needle);
        // An answer to an older text is dropped.
        if (self && Rules::normalizeUsername(_search->input()->text()) == needle) {
            _people = std::move(found);
            _searchError.reset();
        }
    } catch (const ApiError &error) {
        if (self) {
            _searchError = error.message();
        }
    } catch (...) {
        // The waiting state has to end on this path too, or the results would go on showing a
        // search; the exception then continues to the caller.
        if (self) {
            _searching = false;
            _syncSearch();
        }
        throw;
    }
    if (self) {
        _searching = false;
        _syncSearch();
    }
}

QLineEdit &ChatListPane::searchField() const {
    return *_search->input();
}

// `clear` emits `textChanged` when there was text, and `_onQuery` then resets the search state and
// brings the list back.
void ChatListPane::_clearSearch() {
    _search->input()->clear();
}

// A person with whom there is already a direct chat opens in that chat; anyone else opens as a
// profile.
void ChatListPane::_chooseUser(qint64 userId) {
    _clearSearch();
    if (const std::optional<ChatDto> chat = _providers.client().chats().directWith(userId)) {
        _pages.open(ChatPage{chat->id}, true);
    } else {
        _pages.open(ProfilePage{userId}, true);
    }
}

QCoro::Task<void> ChatListPane::_newChat() {
    QPointer<ChatListPane> self(this);
    auto *sheet = new BottomSheet(window());
    sheet->setObjectName(QStringLiteral("newChatSheet"));
    sheet->addRow(Glyphs::bookmark(), QStringLiteral("Избранное"))
        ->setSubtitle(QStringLiteral("Заметки, ссылки и файлы для себя"));
    sheet->addRow(Glyphs::person(false), QStringLiteral("Найти человека по @имени"));
    sheet->addRow(Glyphs::groupAdd(), QStringLiteral("Создать группу"));
    sheet->addRow(Glyphs::check(), QStringLiteral("Мой QR-код"));
    const std::optional<int> choice = co_await sheet->open();
    // The sheet may be dismissed without a choice, and the pane may be deleted while it is open;
    // either way there is nothing left to do.
    if (!self || !choice) {
        co_return;
    }
    switch (*choice) {
    case NewChat::saved:
        co_await _actions->openSaved();
        break;
    case NewChat::find:
        // Finding a person has no page of its own: the focus simply moves to the search field at
        // the top.
        _search->input()->setFocus();
        break;
    case NewChat::group:
        _pages.open(NewGroupPage{}, true);
        break;
    case NewChat::myQr:
        _pages.open(ProfileQrPage{_myId()}, true);
        break;
    default:
        break;
    }
}

// Adjusts the row to the lock button, which exists for the user only when a code is set. With it
// the side margins go from 6 to 2, which alone gives the search 8 more pixels, and both buttons
// become 34 wide.
void ChatListPane::_syncHeader() {
    const bool locks = _providers.lock().hasCode();
    _lock->setVisible(locks);
    const int side = locks ? kTightSide : kHeaderPad;
    _header->setContentsMargins(side, kHeaderPad, side, kHeaderPad);
    _menu->setEdge(locks ? kTightButton : IconButton::kEdge);
    _lock->setEdge(locks ? kTightButton : IconButton::kEdge);
    const Realtime *socket = _providers.client().realtime();
    // No realtime object at all counts as not connected, so the label also shows before the first
    // connection.
    _connection->setVisible(!socket || socket->state() != RealtimeState::online);
}

// Hands over the whole search state each time, so the results page never has to combine an old
// part with a new one.
void ChatListPane::_syncSearch() {
    ChatSearchResults::Input input;
    input.match = _needle.toLower();
    input.people = _people;
    input.searching = _searching;
    input.error = _searchError;
    input.myId = _myId();
    _results->setInput(std::move(input));
}

// Picks the body by the first case that fits: search, loading, no chats, empty folder, list. The
// order matters, as each later case relies on the earlier ones being ruled out.
void ChatListPane::_sync() {
    const bool searching = !_query.isEmpty();
    _banners->setVisible(!searching);
    _fab->setVisible(!searching);
    if (searching) {
        _syncSearch();
        _body->setCurrentWidget(_results);
        return;
    }
    ChatsModel &chats = _providers.client().chats();
    ChatFoldersModel &folders = _providers.client().folders();
    _tabs->setSelected(_selectedFolder);
    // Tested before emptiness, because a model not loaded yet would otherwise be presented as a
    // user without chats.
    if (!chats.loaded()) {
        _body->setCurrentWidget(_spinner);
        return;
    }
    if (chats.chats().isEmpty()) {
        _body->setCurrentWidget(_noChats);
        return;
    }
    // If the selected folder has been deleted, the lookup gives none and all the chats are shown
    // instead of an empty page.
    const std::optional<ChatFolder> folder = _selectedFolder ? folders.folder(*_selectedFolder) : std::nullopt;
    // Ordered first and filtered after, so a folder shows its chats in the same order as the full
    // list.
    QList<ChatDto> rows = folders.ordered(chats.chats());
    if (folder) {
        rows.removeIf([&](const ChatDto &chat) { return !folder->has(chat); });
    }
    if (rows.isEmpty() && folder) {
        // An unread-only folder is empty when everything has been read, which calls for a
        // different text than a folder without chats.
        _noFolderText->setText(folder->unreadOnly() ? QStringLiteral("Всё прочитано")
                                                    : QStringLiteral("В папке пока нет чатов"));
        _body->setCurrentWidget(_noFolderChats);
        return;
    }
    // The list is filled before it is brought to the front, so chats of the folder shown before do
    // not appear in between.
    _list->setChats(std::move(rows));
    _body->setCurrentWidget(_list);
}

// Keeps the button at the lower right corner, 16 pixels from both edges, since no layout moves it.
void ChatListPane::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const QSize size = _fab->sizeHint();
    _fab->setGeometry(width() - size.width() - kListFabMargin, height() - size.height() - kListFabMargin, size.width(),
                      size.height());
    _fab->raise();
}

void ChatListPane::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

} // namespace tazu
