/*
 * Shows one group from the client's models and runs the actions a member may take on it. _refresh
 * reads the chat and, once loaded, the fuller group record, and writes both into the widgets;
 * model changes call it again. Presence changes take a shorter path through _onPresence, which
 * patches the subtitle and one row. Actions are detached coroutines: they ask the user if needed,
 * then hand the request to _run, which marks the page busy, reports a failure and refreshes. As
 * the page may be destroyed during a wait, they check a QPointer to it before using it again.
 */
#include "app/ui/groups/group_info_view.h"

#include "app/data/fmt.h"
#include "app/state/chats_model.h"
#include "app/state/groups_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/groups/add_members_dialog.h"
#include "app/ui/groups/group_banner.h"
#include "app/ui/groups/group_contacts.h"
#include "app/ui/groups/group_member_list.h"
#include "app/ui/groups/group_member_menu.h"
#include "app/ui/groups/person_row.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/person_routes.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/profile/mini_profile.h"
#include "app/ui/widgets/section_header.h"
#include "app/ui/widgets/settings_dialogs.h"
#include "crypto/crypto_exception.h"
#include "protocol/api_error.h"
#include "protocol/group_rules.h"
#include "util/detached.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace tazu {

namespace {

constexpr int kColumn = 640;
constexpr int kGap = 12;
constexpr int kLeaveGap = 24;
constexpr int kBanAvatar = 44;
constexpr int kBanRowHeight = 64;
constexpr int kGonePx = 16;
constexpr int kTitleMax = 64;
constexpr int kFieldWidth = 320;
constexpr int kLoadingRoom = 80;

const QString kPageTitle = QStringLiteral("Группа");
const QString kGone = QStringLiteral("Группы больше нет");
const QString kStudio = QStringLiteral("Оформление и права");
const QString kRename = QStringLiteral("Изменить название");
const QString kNotifications = QStringLiteral("Уведомления");
const QString kMembers = QStringLiteral("Участники");
const QString kAddMembersRow = QStringLiteral("Добавить участников");
const QString kBansTitle = QStringLiteral("Не пускать обратно");
const QString kUnban = QStringLiteral("Снять");
const QString kLeave = QStringLiteral("Выйти из группы");
const QString kOnline = QStringLiteral(" в сети");
const QString kYou = QStringLiteral(" (вы)");
const QString kSilenced = QStringLiteral("не может писать");
const QString kFailed = QStringLiteral("Не получилось: ");
const QString kInfoCancel = QStringLiteral("Отмена");
const QString kSave = QStringLiteral("Сохранить");
const QString kRenameTitle = QStringLiteral("Название группы");
const QString kLeaveTitle = QStringLiteral("Выйти из группы?");
const QString kLeaveAction = QStringLiteral("Выйти");
const QString kRemoveTitle = QStringLiteral("Удалить из группы?");
const QString kRemoveText = QStringLiteral(" больше не увидит новых сообщений группы.");
const QString kRemoveAction = QStringLiteral("Удалить");
const QString kBanTitle = QStringLiteral("Заблокировать?");
const QString kBanText = QStringLiteral(" выйдет из группы и не сможет вернуться по ссылке, пока блок не снимут.");
const QString kBanAction = QStringLiteral("Заблокировать");
const QString kWhat = QStringLiteral("группа");

qint64 now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The row's line under the name and its colour, from what the row holds.
void showMemberPresence(GroupMemberList::Row &row, bool presenceKnown) {
    // One's own row shows the username even when silenced; being silenced in turn hides the
    // presence text.
    row.subtitle = row.own       ? QStringLiteral("@") + row.user.username
                   : row.silenced ? kSilenced
                                  : Fmt::presence(row.user, presenceKnown);
    // Follows the same order as the subtitle, so a row is lively only when its line shows the
    // presence of someone online.
    row.lively = row.user.online && !row.own && !row.silenced;
}

// The first load's failure leaves the members' progress up until a later change loads the record.
QCoro::Task<void> loadQuietly(GroupsModel &groups, qint64 chatId) {
    try {
        (void)co_await groups.load(chatId);
    } catch (...) {
    }
}

// One banned user with the button that lets them back.
QWidget *banRow(Providers &providers, const UserPublic &user) {
    auto *unban = new Button(Button::Kind::text, kUnban);
    // _refreshBans finds the button by this name to connect it, and _setBusy to enable it, so the
    // three must agree.
    unban->setObjectName(QStringLiteral("unban"));
    return personRow(providers, user, kBanAvatar, kBanRowHeight, kit::kRowPaddingH, unban);
}

} // namespace

// _banColumn is built on _bans, so _bans must be initialised before it. The widgets are created
// and connected first and filled by the _refresh at the end, which touches nearly all of them.
GroupInfoView::GroupInfoView(Providers &providers, Navigation &pages, qint64 chatId, QWidget *parent)
    : QWidget(parent), _providers(providers), _pages(pages), _chatId(chatId), _bar(new AppBar(kPageTitle)),
      _progress(new LinearProgress), _gone(new TextLabel(kGone, kGonePx, QFont::Normal, TextLabel::Tone::muted, this)),
      _content(new QWidget), _bannerSlot(new QVBoxLayout), _notify(new SwitchRow(Glyphs::bell(), kNotifications)),
      _membersHeader(new SectionHeader(kMembers)), _add(new Button(Button::Kind::text, kAddMembersRow)),
      _loading(new Spinner), _members(new GroupMemberList(providers)), _bansHeader(new SectionHeader(kBansTitle)),
      _bans(new QWidget), _banColumn(new QVBoxLayout(_bans)), _leaveButton(new Button(Button::Kind::outlined, kLeave)) {
    _bar->setBackVisible(true);
    connect(_bar, &AppBar::backRequested, &_pages, &Navigation::pop);
    _studio = _bar->addAction(Glyphs::palette(), kStudio);
    _studio->setObjectName(QStringLiteral("groupStudio"));
    connect(_studio, &IconButton::clicked, this, [this] { _pages.open(GroupStudioPage{_chatId}); });
    _renameAction = _bar->addAction(Glyphs::edit(), kRename);
    _renameAction->setObjectName(QStringLiteral("renameGroup"));
    connect(_renameAction, &IconButton::clicked, this, [this] { startDetached(_rename(), kWhat); });

    auto *top = new QWidget;
    auto *topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(0);
    topColumn->addWidget(_bar);
    _progress->setValue(std::nullopt);
    // Shown by _setBusy while an action runs.
    _progress->setVisible(false);
    topColumn->addWidget(_progress);
    QVBoxLayout *column = addPageColumn(*this, top, kColumn, 0);
    column->addWidget(_content);
    column->addStretch();

    auto *body = new QVBoxLayout(_content);
    body->setContentsMargins(0, 0, 0, kLeaveGap);
    body->setSpacing(0);
    _bannerSlot->setContentsMargins(0, 0, 0, 0);
    // Stays empty until _showBanner makes the banner, which happens on the first refresh that
    // finds the chat.
    body->addLayout(_bannerSlot);
    body->addSpacing(kGap);
    _notify->setObjectName(QStringLiteral("groupNotify"));
    body->addWidget(_notify);
    connect(_notify, &SwitchRow::clicked, this, [this](bool on) { startDetached(_mute(on), kWhat); });
    body->addWidget(_membersHeader);
    _add->setObjectName(QStringLiteral("addMembers"));
    _add->setIcon(Glyphs::groupAdd());
    body->addWidget(_add, 0, Qt::AlignLeft);
    connect(_add, &Button::clicked, this, [this] { startDetached(_addMembers(), kWhat); });
    auto *loadingRow = new QHBoxLayout;
    loadingRow->addStretch();
    loadingRow->addWidget(_loading);
    loadingRow->addStretch();
    _loading->setMinimumHeight(kLoadingRoom);
    body->addLayout(loadingRow);
    body->addWidget(_members);
    // The routes are built per tap, with this page as their host.
    connect(_members, &GroupMemberList::tapped, this, [this](qint64 userId, QPoint at) {
        showMiniProfile(*this, _providers, userId, at, personRoutes(*this, _providers));
    });
    connect(_members, &GroupMemberList::menuRequested, this, [this](qint64 userId, QWidget *anchor) {
        startDetached(_memberMenu(userId, anchor), kWhat);
    });
    body->addWidget(_bansHeader);
    _banColumn->setContentsMargins(0, 0, 0, 0);
    _banColumn->setSpacing(0);
    body->addWidget(_bans);
    body->addSpacing(kLeaveGap);
    _leaveButton->setObjectName(QStringLiteral("leaveGroup"));
    _leaveButton->setIcon(Glyphs::logout());
    _leaveButton->setDanger(true);
    auto *leaveRow = new QHBoxLayout;
    leaveRow->setContentsMargins(kit::kRowPaddingH, 0, kit::kRowPaddingH, 0);
    leaveRow->addWidget(_leaveButton);
    leaveRow->addStretch();
    body->addLayout(leaveRow);
    connect(_leaveButton, &Button::clicked, this, [this] { startDetached(_leave(), kWhat); });

    // This label has no layout; resizeEvent gives it its place below the bar.
    _gone->setAlignment(Qt::AlignCenter);
    _gone->setObjectName(QStringLiteral("groupGone"));

    TazuClient &client = _providers.client();
    connect(&client.chats(), &ChatsModel::changed, this, &GroupInfoView::_refresh);
    connect(&client.groups(), &GroupsModel::changed, this, &GroupInfoView::_refresh);
    connect(&client.users(), &UsersModel::presenceChanged, this, &GroupInfoView::_onPresence);
    // presenceChanged sets the flag and the next changed clears it, so one presence change does
    // not also rebuild the whole page. Any other change finds the flag down and refreshes.
    connect(&client.users(), &UsersModel::changed, this, [this] {
        // A presence change was shown by itself already.
        if (!std::exchange(_presenceShown, false)) {
            _refresh();
        }
    });
    _refresh();
}

void GroupInfoView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
    // Loaded once, after the first frame; the page shows what it has until then.
    if (!_loadStarted) {
        // Set before the timer fires, so further paints in between do not queue a second load.
        _loadStarted = true;
        // The timer is dropped if the page dies first. Once running, the load uses only the model
        // and the id, not the page.
        QTimer::singleShot(0, this, [this] { startDetached(loadQuietly(_providers.client().groups(), _chatId), kWhat); });
    }
}

void GroupInfoView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const int top = _bar->sizeHint().height();
    // With a height of 700 and a bar of 56 the label takes 644 from y = 56; a page shorter than
    // the bar gives 0, not a negative height.
    _gone->setGeometry(0, top, width(), std::max(0, height() - top));
}

qint64 GroupInfoView::_me() const {
    const std::optional<MeDto> &me = _providers.client().me();
    // 0 stands for no own record, and ids are then compared with 0.
    return me ? me->user.id : 0;
}

QString GroupInfoView::_title() const {
    TazuClient &client = _providers.client();
    // The chat's title comes first, then the loaded group's, then the page title, so the result is
    // not empty and the banner and the dialogs have something to show.
    const std::optional<ChatDto> chat = client.chats().byId(_chatId);
    if (chat && chat->title && !chat->title->isEmpty()) {
        return *chat->title;
    }
    const std::optional<GroupDto> group = client.groups().info(_chatId);
    if (group && !group->title.isEmpty()) {
        return group->title;
    }
    return kPageTitle;
}

// Brings the page in line with the models. It may run at any time, including before the group
// record is loaded: the banner and the switch then work from the chat alone, and the member list
// waits behind the spinner. Without the chat only the notice is shown, and the hidden content
// keeps its last state.
void GroupInfoView::_refresh() {
    TazuClient &client = _providers.client();
    const std::optional<ChatDto> chat = client.chats().byId(_chatId);
    _gone->setVisible(!chat);
    _content->setVisible(chat.has_value());
    // A missing chat or role counts as an empty role, and a missing chat rules out managing
    // altogether.
    const QString myRole = chat ? chat->myRole.value_or(QString()) : QString();
    const bool manager = chat && GroupRole::canManage(myRole);
    _studio->setVisible(manager);
    _renameAction->setVisible(manager);
    _bar->setTitle(chat ? kPageTitle : QString());
    if (!chat) {
        _gone->raise();
        return;
    }
    const std::optional<GroupDto> group = client.groups().info(_chatId);
    const qint64 me = _me();
    const qint64 at = now();

    _memberCount = chat->memberIds.size();
    // Rebuilt from scratch so that _onPresence can adjust them one user at a time afterwards. The
    // own id is in neither set, and a user who is not cached counts as offline.
    _others.clear();
    _online.clear();
    for (qint64 id : chat->memberIds) {
        if (id == me) {
            continue;
        }
        _others.insert(id);
        if (const std::optional<UserPublic> user = client.users().cached(id); user && user->online) {
            _online.insert(id);
        }
    }
    // The group record wins where it has something; an empty description or face falls back to the
    // chat's.
    const QString about = group && !group->about.isEmpty() ? group->about : chat->about;
    const GroupFace face = group && !group->face.isEmpty() ? group->face : chat->face;
    _subtitle = _countText();
    _showBanner(_title(), about, face, _subtitle);

    // The switch means notifications are on, so it is the opposite of muted.
    _notify->setChecked(!chat->isMuted());
    _notify->setIcon(chat->isMuted() ? Glyphs::bellOff() : Glyphs::bell());

    _membersHeader->setTitle(group ? kMembers + QStringLiteral(" (") + QString::number(group->members.size()) +
                                         QStringLiteral(")")
                                   : kMembers);
    _add->setVisible(manager);
    // The spinner and the list take turns: exactly one of them is wanted, depending on whether the
    // record is there.
    _loading->setVisible(!group);
    _members->setVisible(group.has_value());
    QList<GroupMemberList::Row> rows;
    if (group) {
        rows.reserve(group->members.size());
        for (const GroupMemberDto &member : group->members) {
            GroupMemberList::Row row;
            // The cached user is preferred to the copy inside the group record, as presence
            // updates are read from the cache too.
            row.user = client.users().cached(member.user.id).value_or(member.user);
            row.own = row.user.id == me;
            // Silence ends at the stored moment itself: with silencedUntil = 1000, a member is
            // silenced at 999 and no longer at 1000. This is worked out per refresh, not by a
            // timer.
            row.silenced = at < member.silencedUntil;
            row.label = GroupMemberMenu::label(member.role);
            row.title = row.user.displayName + (row.own ? kYou : QString());
            showMemberPresence(row, client.users().presenceKnown(row.user.id));
            // Depends on both roles, on the silence and on whose row it is; an empty list makes
            // _memberMenu return without a menu.
            row.menu = GroupMemberMenu::entries(myRole, member.role, row.silenced, row.own);
            rows.append(std::move(row));
        }
    }
    _members->setRows(std::move(rows));
    // The group is part of the condition because _refreshBans dereferences the record when told to
    // show.
    _refreshBans(manager && group && !group->bans.isEmpty());
    // The add button depends on the record just read, and ban rows may have just been built with
    // enabled buttons, so the busy state is applied again.
    _setBusy(_busy);
}

QString GroupInfoView::_countText() const {
    // The total includes the user, the online number does not: 5 members with 2 others online give
    // the text for 5 followed by ", 2 в сети". With nobody else online the second part is left
    // out.
    QString text = Fmt::members(_memberCount);
    if (!_online.isEmpty()) {
        text += QStringLiteral(", ") + QString::number(_online.size()) + kOnline;
    }
    return text;
}

void GroupInfoView::_onPresence(qint64 userId) {
    _presenceShown = true;
    const std::optional<UserPublic> user = _providers.client().users().cached(userId);
    if (!user) {
        return;
    }
    // Acts only on a real switch between online and offline, so a repeated event leaves the banner
    // alone. The own id is not in _others and is not counted.
    if (_others.contains(userId) && user->online != _online.contains(userId)) {
        if (user->online) {
            _online.insert(userId);
        } else {
            _online.remove(userId);
        }
        _subtitle = _countText();
        if (_banner) {
            // The other fields are passed back unchanged, so the banner keeps its pictures and
            // only the line changes.
            GroupBanner::Fields fields = _banner->fields();
            fields.subtitle = _subtitle;
            _banner->setFields(std::move(fields));
        }
    }
    if (const std::optional<int> index = _members->indexOf(userId)) {
        // A copy of the row keeps its label, title, menu and silence from the last refresh; only
        // the user and the presence line are replaced.
        GroupMemberList::Row row = _members->rows()[*index];
        row.user = *user;
        showMemberPresence(row, _providers.client().users().presenceKnown(userId));
        _members->setRow(*index, std::move(row));
    }
}

void GroupInfoView::_showBanner(const QString &title, const QString &about, const GroupFace &face,
                                const QString &subtitle) {
    // Shown still: no taps and no progress here.
    GroupBanner::Fields fields;
    fields.chatId = _chatId;
    fields.title = title;
    fields.about = about;
    fields.face = face;
    fields.subtitle = subtitle;
    // Created once and then fed new fields, which lets the banner compare them and keep pictures
    // that did not change.
    if (_banner) {
        _banner->setFields(std::move(fields));
        return;
    }
    _banner = new GroupBanner(_providers, std::move(fields));
    _bannerSlot->addWidget(_banner);
}

void GroupInfoView::_refreshBans(bool shown) {
    _bansHeader->setVisible(shown);
    _bans->setVisible(shown);
    const QList<UserPublic> bans =
        shown ? _providers.client().groups().info(_chatId)->bans : QList<UserPublic>{};
    QList<qint64> ids;
    for (const UserPublic &user : bans) {
        ids.append(user.id);
    }
    // The same ids in the same order keep the existing rows, so ordinary refreshes do not rebuild
    // them. Hiding the section empties the list and removes the rows.
    if (ids == _banIds) {
        return;
    }
    _banIds = ids;
    // takeAt hands over the layout item but not its widget, so both are deleted.
    while (QLayoutItem *item = _banColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const UserPublic &user : bans) {
        QWidget *row = banRow(_providers, user);
        // The handler outlives this list, so it keeps the id by value.
        const qint64 id = user.id;
        connect(row->findChild<Button *>(QStringLiteral("unban")), &Button::clicked, this,
                [this, id] { startDetached(_unban(id), kWhat); });
        _banColumn->addWidget(row);
    }
}

void GroupInfoView::_setBusy(bool on) {
    // Stored so that a refresh in the middle of an action can apply it again instead of enabling
    // the controls.
    _busy = on;
    _progress->setVisible(on);
    _renameAction->setEnabled(!on);
    _notify->setEnabled(!on);
    // Choosing new members needs the loaded record to know whom to leave out, so being idle is not
    // enough.
    _add->setEnabled(!on && _providers.client().groups().info(_chatId).has_value());
    _leaveButton->setEnabled(!on);
    for (Button *unban : _bans->findChildren<Button *>(QStringLiteral("unban"))) {
        unban->setEnabled(!on);
    }
}

// The common path of the actions that change the group. It returns true when the action ended
// without an exception, and it catches everything, so callers need no handling of their own. The
// result comes back even if the page is gone.
QCoro::Task<bool> GroupInfoView::_run(QCoro::Task<void> action) {
    QPointer<GroupInfoView> self(this);
    _setBusy(true);
    std::optional<QString> failure;
    try {
        co_await std::move(action);
    } catch (const ApiError &error) {
        failure = error.message();
    } catch (const TazuCryptoException &error) {
        failure = error.message();
    } catch (...) {
        failure = kFailed + errorMessage(std::current_exception());
    }
    if (self) {
        if (failure) {
            snack(self.get(), *failure);
        }
        // Done after a failure as well: the refresh puts the controls back to what the models
        // hold, such as a notification switch the user has already flipped.
        _setBusy(false);
        _refresh();
    }
    co_return !failure;
}

QCoro::Task<bool> GroupInfoView::_confirm(QString title, QString text, QString action) {
    auto *dialog = new Dialog(window(), title, text, {kInfoCancel, action});
    dialog->setObjectName(QStringLiteral("groupConfirm"));
    // Index 1 is the action, after the cancel button at 0.
    dialog->action(1)->setDanger(true);
    const std::optional<int> choice = co_await dialog->open();
    // A dialog closed without a choice gives no value, which does not equal 1 and so counts as a
    // refusal. The page may have died meanwhile, so callers check their own pointer after this.
    co_return choice == 1;
}

QCoro::Task<void> GroupInfoView::_memberMenu(qint64 userId, QPointer<QWidget> anchor) {
    QPointer<GroupInfoView> self(this);
    const GroupMemberList::Row *found = nullptr;
    for (const GroupMemberList::Row &row : _members->rows()) {
        if (row.user.id == userId) {
            found = &row;
        }
    }
    // The anchor is a QPointer because a row's widget may be gone by now; with no row, no entries
    // or no anchor there is nothing to open.
    if (!found || found->menu.isEmpty() || !anchor) {
        co_return;
    }
    // Copied before the wait, since a refresh replaces the rows and would leave the found pointer
    // dangling.
    const UserPublic user = found->user;
    QList<Menu::Row> entries;
    for (const GroupMemberMenu::Entry &entry : found->menu) {
        entries.append(Menu::Row(Icon(), entry.text, false, entry.value));
    }
    auto *menu = new Menu(window(), entries);
    menu->setObjectName(QStringLiteral("memberMenu"));
    menu->setAnchor(anchor);
    const std::optional<QString> value = co_await menu->openValue();
    if (!self || !value) {
        co_return;
    }
    GroupsModel &groups = _providers.client().groups();
    // For these two entries the menu value is itself the role to set.
    if (*value == QLatin1String("admin") || *value == QLatin1String("member")) {
        QCoro::Task<void> action = groups.setRole(_chatId, userId, *value);
        (void)co_await _run(std::move(action));
    } else if (const std::optional<qint64> until = GroupMemberMenu::silenceUntil(*value, now())) {
        QCoro::Task<void> action = groups.silence(_chatId, userId, *until);
        (void)co_await _run(std::move(action));
    } else if (*value == QLatin1String("remove")) {
        // The pointer is tested after the answer arrives, as the right side of && is evaluated
        // last.
        if (co_await _confirm(kRemoveTitle, user.displayName + kRemoveText, kRemoveAction) && self) {
            QCoro::Task<void> action = groups.removeMember(_chatId, user);
            (void)co_await _run(std::move(action));
        }
    } else if (*value == QLatin1String("ban")) {
        if (co_await _confirm(kBanTitle, user.displayName + kBanText, kBanAction) && self) {
            QCoro::Task<void> action = groups.ban(_chatId, user);
            (void)co_await _run(std::move(action));
        }
    }
}

QCoro::Task<void> GroupInfoView::_rename() {
    QPointer<GroupInfoView> self(this);
    const QString current = _title();
    auto *dialog = new Dialog(window(), kRenameTitle, {}, {kInfoCancel, kSave});
    dialog->setObjectName(QStringLiteral("renameDialog"));
    auto *field = new TextField(QString());
    field->setObjectName(QStringLiteral("renameField"));
    field->setMaxLength(kTitleMax, false);
    field->setText(current);
    field->setMinimumWidth(kFieldWidth);
    dialog->setContent(field);
    // Submitting the field finishes the dialog with the same choice as the save button.
    connect(field, &TextField::submitted, dialog, [dialog] { dialog->finish(1); });
    // Read before the dialog deletes its field.
    auto answer = std::make_shared<std::optional<QString>>();
    connect(dialog, &ModalLayer::chosen, dialog, [answer, field](int choice) {
        if (choice == 1) {
            *answer = field->text();
        }
    });
    dialog->present();
    field->input()->setFocus(Qt::OtherFocusReason);
    (void)co_await dialog->result();
    // Stops when the page is gone, when save was not chosen, or when the trimmed text equals the
    // old title, so "Club " for "Club" sends nothing.
    if (!self || !*answer || (*answer)->trimmed() == current) {
        co_return;
    }
    QCoro::Task<void> action = _providers.client().groups().rename(_chatId, **answer);
    (void)co_await _run(std::move(action));
}

QCoro::Task<void> GroupInfoView::_addMembers() {
    QPointer<GroupInfoView> self(this);
    TazuClient &client = _providers.client();
    const std::optional<GroupDto> group = client.groups().info(_chatId);
    // The exclusions come from the record, so without it no list can be offered.
    if (!group) {
        co_return;
    }
    // Neither members nor banned users: the server refuses a banned user until the ban list lifts the ban.
    QSet<qint64> excepted;
    for (const GroupMemberDto &member : group->members) {
        excepted.insert(member.user.id);
    }
    for (const UserPublic &banned : group->bans) {
        excepted.insert(banned.id);
    }
    QList<UserPublic> candidates = groupContacts(client.chats(), excepted);
    QCoro::Task<QList<UserPublic>> asking = askNewMembers(*this, _providers, std::move(candidates));
    const QList<UserPublic> chosen = co_await std::move(asking);
    // An empty result covers both a cancelled dialog and an empty candidate list; no request is
    // made.
    if (!self || chosen.isEmpty()) {
        co_return;
    }
    QCoro::Task<void> action = client.groups().addMembers(_chatId, chosen);
    (void)co_await _run(std::move(action));
}

QCoro::Task<void> GroupInfoView::_leave() {
    QPointer<GroupInfoView> self(this);
    const QString text = QStringLiteral("Вы выйдете из «") + _title() + QStringLiteral("». Вернуть вас сможет админ группы.");
    if (!co_await _confirm(kLeaveTitle, text, kLeaveAction) || !self) {
        co_return;
    }
    QCoro::Task<void> action = _providers.client().groups().leave(_chatId);
    const bool left = co_await _run(std::move(action));
    // Leaves for the home page only after success. On failure the page stays open, with the
    // message _run has shown.
    if (self && left) {
        _pages.home();
    }
}

QCoro::Task<void> GroupInfoView::_mute(bool on) {
    // The argument is the wanted state of the notification switch, not of the mute: on passes a
    // duration of zero, off passes none.
    const std::optional<std::chrono::milliseconds> duration =
        on ? std::optional<std::chrono::milliseconds>(std::chrono::milliseconds(0)) : std::nullopt;
    QCoro::Task<void> action = _providers.client().chats().mute(_chatId, duration);
    (void)co_await _run(std::move(action));
}

QCoro::Task<void> GroupInfoView::_unban(qint64 userId) {
    // The row is not removed here; the refresh in _run rebuilds the section once the ids in the
    // record differ.
    QCoro::Task<void> action = _providers.client().groups().unban(_chatId, userId);
    (void)co_await _run(std::move(action));
}

} // namespace tazu
