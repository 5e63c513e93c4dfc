/*
 * Leads the user through a group's creation on one widget that stacks three pages: picking
 * members, naming the group and waiting for the result. Three fields hold the state: _selected,
 * _naming and _busy. The handlers change a field and then call _refresh, which derives the page,
 * the buttons and the lists from them, so no handler touches those by itself. _submit starts the
 * coroutine _create, which hands the title and the members to the groups model. It then either
 * opens the new chat or brings the title page back with a message.
 */
#include "app/ui/groups/new_group_view.h"

#include "app/data/fmt.h"
#include "app/look/appearance.h"
#include "app/state/chats_model.h"
#include "app/state/groups_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/groups/contact_picker.h"
#include "app/ui/groups/group_contacts.h"
#include "app/ui/groups/person_row.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/fab.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/settings_dialogs.h"
#include "protocol/api_error.h"
#include "protocol/group_rules.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kNewGroupColumn = 640;
constexpr int kNewGroupMargin = 16;
constexpr int kNewGroupGap = 12;
constexpr int kPreview = 64;
constexpr int kChosenAvatar = 40;
constexpr int kChosenRow = 56;
constexpr int kNewGroupNotePx = 14;
constexpr int kCountPx = 14;
constexpr int kNewTitleMax = 64;
constexpr int kFabMargin = 16;
// The preview's colours: an id no group and, in practice, no user has.
constexpr qint64 kPreviewId = 999999;

const QString kMembersTitle = QStringLiteral("Участники");
const QString kNamingTitle = QStringLiteral("Новая группа");
const QString kNext = QStringLiteral("Дальше");
const QString kCreate = QStringLiteral("Создать группу");
const QString kHint = QStringLiteral("Позвать можно тех, с кем у вас уже есть переписка");
const QString kTitleHint = QStringLiteral("Название группы");
const QString kNote = QStringLiteral("Сообщения группы шифруются на вашем устройстве для каждого участника — сервер их не "
                                     "читает. Новый участник не увидит того, что было до него.");
const QString kCreating = QStringLiteral("Создаю группу…");
const QString kCreateFailed = QStringLiteral("Не получилось создать группу: ");

// The new group's picture while it has none: the title's initials on a tile.
// Drawn here rather than by Avatar, which would ask the user cache for this
// id and could show a stranger's picture and frame.
class PreviewTile final : public QWidget {
public:
    // Keeps a reference to the field, not a copy of its text, so each paint reads the title as it
    // stands. The tile isn't connected to the field: _refresh has to call update() on it after an
    // edit.
    PreviewTile(Providers &providers, const TextField &title, QWidget *parent = nullptr)
        : QWidget(parent), _providers(providers), _title(title) {
        setObjectName(QStringLiteral("groupPreview"));
        setFixedSize(kPreview, kPreview);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // An empty title gives "?", so the tile has a letter to show before the user types.
        const QString name = _title.text().isEmpty() ? QStringLiteral("?") : _title.text();
        QPainter painter(this);
        Avatar::paintTile(painter, rect(), kPreviewId, Avatar::initials(name),
                          _providers.appearance().roundedAvatars());
    }

private:
    Providers &_providers;
    const TextField &_title;
};

} // namespace

// The two buttons get this view as their parent and stay out of the layouts, because they float
// over the pages and resizeEvent places them. The other widgets get their parent when they are
// added to a layout or to the stack.
NewGroupView::NewGroupView(Providers &providers, Navigation &pages, QWidget *parent)
    : QWidget(parent), _providers(providers), _pages(pages), _bar(new AppBar(kMembersTitle)),
      _next(new Fab(Glyphs::arrowForward(), {}, this)), _done(new Fab(Glyphs::check(), {}, this)),
      _steps(new QStackedWidget), _membersStep(new QWidget), _titleStep(new QWidget),
      _title(new TextField(QString())), _count(new TextLabel(QString(), kCountPx, QFont::Medium, TextLabel::Tone::primary)),
      _chosen(new QWidget), _chosenColumn(new QVBoxLayout(_chosen)), _busyStep(new QWidget),
      _busyLabel(new TextLabel(QString(), kNewGroupNotePx, QFont::Normal, TextLabel::Tone::muted)) {
    _bar->setBackVisible(true);
    connect(_bar, &AppBar::backRequested, this, &NewGroupView::_back);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(_bar);
    outer->addWidget(_steps, 1);

    _next->setObjectName(QStringLiteral("groupNext"));
    _next->setToolTip(kNext);
    // Needs no check of its own: _refresh shows this button only on the members page and only
    // while someone is selected.
    connect(_next, &Fab::clicked, this, [this] { _setNaming(true); });
    _done->setObjectName(QStringLiteral("groupCreate"));
    _done->setToolTip(kCreate);
    connect(_done, &Fab::clicked, this, &NewGroupView::_submit);

    // Members: the hint over the picker.
    auto *members = new QVBoxLayout(_membersStep);
    members->setContentsMargins(0, kNewGroupGap, 0, 0);
    members->setSpacing(kNewGroupGap);
    auto *hint = new TextLabel(kHint, kNewGroupNotePx, QFont::Normal, TextLabel::Tone::muted);
    hint->setWordWrap(true);
    auto *hintRow = new QHBoxLayout;
    hintRow->setContentsMargins(kNewGroupMargin, 0, kNewGroupMargin, 0);
    hintRow->addWidget(hint);
    members->addLayout(hintRow);
    ContactPicker::Fields pick;
    // The picker only reports the tap. The selection lives in this view, and _refresh hands it
    // back through setSelected.
    pick.onToggle = [this](const UserPublic &user) { _toggle(user); };
    _picker = new ContactPicker(_providers, std::move(pick));
    _picker->setObjectName(QStringLiteral("groupPicker"));
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // The rows stand at the top however tall the page is.
    auto *list = new QWidget;
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->addWidget(_picker);
    listColumn->addStretch();
    scroll->setWidget(list);
    members->addWidget(scroll, 1);
    _steps->addWidget(_membersStep);

    // Title: the preview beside the field, the note, the count and the chosen.
    QVBoxLayout *column = addCentredColumn(*_titleStep, kNewGroupColumn, kNewGroupMargin);
    // Takes out the item addCentredColumn left at the top, so that the head row stands first.
    // takeAt passes ownership to the caller, hence the delete. This must come before the page's
    // own rows are added, or one of them would be removed instead.
    delete column->takeAt(0);
    auto *head = new QHBoxLayout;
    head->setSpacing(16);
    _preview = new PreviewTile(_providers, *_title);
    head->addWidget(_preview, 0, Qt::AlignVCenter);
    _title->setObjectName(QStringLiteral("groupTitle"));
    _title->setHint(kTitleHint);
    _title->setMaxLength(kNewTitleMax, false);
    head->addWidget(_title, 1);
    column->addLayout(head);
    column->addSpacing(kNewGroupGap * 2);
    auto *note = new TextLabel(kNote, kNewGroupNotePx, QFont::Normal, TextLabel::Tone::muted);
    note->setWordWrap(true);
    column->addWidget(note);
    column->addSpacing(kNewGroupGap * 2);
    _count->setObjectName(QStringLiteral("groupCount"));
    column->addWidget(_count);
    column->addSpacing(kNewGroupGap / 2);
    _chosenColumn->setContentsMargins(0, 0, 0, 0);
    _chosenColumn->setSpacing(0);
    // With Maximum the list of chosen people can't grow past its size hint, so the stretch below
    // it takes the spare height and the rows don't spread out.
    _chosen->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(_chosen);
    column->addStretch();
    _steps->addWidget(_titleStep);
    connect(_title, &TextField::textChanged, this, &NewGroupView::_refresh);
    // Submitting from the keyboard obeys the same condition as the button: with a title that fails
    // the check, nothing happens.
    connect(_title, &TextField::submitted, this, [this] {
        if (_showsFab()) {
            _submit();
        }
    });

    // Busy: the progress and its text, centred.
    auto *busy = new QVBoxLayout(_busyStep);
    busy->addStretch();
    busy->addWidget(new Spinner, 0, Qt::AlignHCenter);
    busy->addSpacing(kNewGroupGap);
    _busyLabel->setObjectName(QStringLiteral("groupBusy"));
    busy->addWidget(_busyLabel, 0, Qt::AlignHCenter);
    busy->addStretch();
    _steps->addWidget(_busyStep);

    TazuClient &client = _providers.client();
    // The contacts are read from the chats, so the lists must follow that model; a change among
    // the users refreshes them too. Either signal may arrive while a group is being created, and
    // the busy page then stays, since _busy outranks the other state.
    connect(&client.chats(), &ChatsModel::changed, this, &NewGroupView::_refresh);
    connect(&client.users(), &UsersModel::changed, this, &NewGroupView::_refresh);
    // Sets the starting state: the members page, with both buttons hidden because nobody is
    // selected yet.
    _refresh();
}

// isVisible() also asks whether the parents are on show, so this returns null until the view
// itself is shown. At most one button qualifies, as _refresh shows them under opposite values of
// _naming.
Fab *NewGroupView::fab() const {
    if (_next->isVisible()) {
        return _next;
    }
    return _done->isVisible() ? _done : nullptr;
}

void NewGroupView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

void NewGroupView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The hidden button is placed too, so it already stands right when _refresh shows it. For
    // example, in a 400 by 600 view a 56 by 56 button goes to x = 400 - 56 - 16 = 328 and y = 600
    // - 56 - 16 = 528. The stack became a child after the buttons and would cover them without
    // raise().
    for (Fab *fab : {_next, _done}) {
        const QSize size = fab->sizeHint();
        fab->setGeometry(width() - size.width() - kFabMargin, height() - size.height() - kFabMargin, size.width(),
                         size.height());
        fab->raise();
    }
}

QList<UserPublic> NewGroupView::_contacts() const {
    return groupContacts(_providers.client().chats());
}

// checkTitle returns a value when it objects, so an empty optional means the title fits. Spaces at
// the ends are trimmed first and don't count.
bool NewGroupView::_titleFits() const {
    return !GroupRules::checkTitle(_title->text().trimmed()).has_value();
}

// The one rule for going on, used by the buttons, the keyboard and _submit. With two people
// selected it holds on the members page whatever the title is; on the title page it also needs a
// title that fits. While _busy is set it is false, which blocks a second creation.
bool NewGroupView::_showsFab() const {
    return !_selected.isEmpty() && !_busy && (!_naming || _titleFits());
}

// Safe to repeat at any time, as it only copies state into the widgets. The contacts are read
// once, so the picker and the chosen rows are filled from the same list.
void NewGroupView::_refresh() {
    const QList<UserPublic> contacts = _contacts();
    _bar->setTitle(_naming ? kNamingTitle : kMembersTitle);
    _bar->setBackVisible(!_busy);
    // _busy is tested first because _naming stays true during the creation. That is why a failure
    // leads back to the title page and not to the members.
    _steps->setCurrentWidget(_busy ? _busyStep : _naming ? _titleStep : _membersStep);
    _busyLabel->setText(_busy.value_or(QString()));
    const bool fab = _showsFab();
    _next->setVisible(fab && !_naming);
    _done->setVisible(fab && _naming);
    _picker->setContacts(contacts);
    _picker->setSelected(_selected);
    // The extra one is the user creating the group: three people selected are shown as four
    // members.
    _count->setText(Fmt::members(_selected.size() + 1));
    _refreshChosen(contacts);
    _preview->update();
}

// The rows follow the order of the contacts, not of the taps: contacts 5, 8, 9 with 9 and then 5
// tapped give 5, 9. _refresh runs on each edit of the title, so the ids are compared with those
// last shown and the rows are rebuilt only when they differ.
void NewGroupView::_refreshChosen(const QList<UserPublic> &contacts) {
    QList<qint64> ids;
    QList<UserPublic> chosen;
    for (const UserPublic &user : contacts) {
        if (_selected.contains(user.id)) {
            ids.append(user.id);
            chosen.append(user);
        }
    }
    if (ids == _chosenIds) {
        return;
    }
    _chosenIds = ids;
    // takeAt gives up the layout item, but deleting the item doesn't delete its widget, so both
    // are deleted.
    while (QLayoutItem *item = _chosenColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const UserPublic &user : chosen) {
        _chosenColumn->addWidget(personRow(_providers, user, kChosenAvatar, kChosenRow, 0));
    }
}

void NewGroupView::_toggle(const UserPublic &user) {
    // remove() returns false when the id wasn't there, so one lookup tells which way to toggle.
    if (!_selected.remove(user.id)) {
        _selected.insert(user.id);
    }
    _refresh();
}

// _refresh comes before the focus, so the field's page is already the current one. Going back to
// the members keeps both the selection and the title.
void NewGroupView::_setNaming(bool on) {
    _naming = on;
    _refresh();
    if (on) {
        _title->input()->setFocus(Qt::OtherFocusReason);
    }
}

// Leaving is refused during a creation, in step with the hidden back button. Otherwise back undoes
// one step: title to members, then members to the page before.
void NewGroupView::_back() {
    if (_busy) {
        return;
    }
    if (_naming) {
        _setNaming(false);
    } else {
        _pages.pop();
    }
}

// _create runs up to its first wait inside this call and sets _busy on the way, so a second press
// right after finds _showsFab() false.
void NewGroupView::_submit() {
    if (_showsFab() && _naming) {
        startDetached(_create(), QStringLiteral("новая группа"));
    }
}

QCoro::Task<void> NewGroupView::_create() {
    // The view can be destroyed while the request is under way. After the co_await, self must be
    // tested before any member is touched.
    QPointer<NewGroupView> self(this);
    QList<UserPublic> members;
    // The full records are collected from the current contacts, so a selected id that is no longer
    // among them is not sent.
    for (const UserPublic &user : _contacts()) {
        if (_selected.contains(user.id)) {
            members.append(user);
        }
    }
    _busy = kCreating;
    _refresh();
    QString failure;
    try {
        QCoro::Task<qint64> creating = _providers.client().groups().create(_title->text(), members);
        const qint64 chatId = co_await std::move(creating);
        // _busy stays set on success, so the form can't be submitted again while the chat takes
        // its place. With the view gone, the group exists but no page is opened.
        if (self) {
            _pages.open(ChatPage{chatId}, true);
        }
        co_return;
    } catch (const ApiError &error) {
        failure = error.message();
    } catch (...) {
        failure = kCreateFailed + errorMessage(std::current_exception());
    }
    // With the view closed there is nowhere to show the failure, so it is dropped.
    if (!self) {
        co_return;
    }
    // Clearing _busy before _refresh brings back the title page with the title and the selection
    // intact, ready for another try.
    _busy.reset();
    _refresh();
    snack(self.get(), failure);
}

} // namespace tazu
