/*
 * Lays out the home window and swaps its screens as the page stack changes. In the wide layout the
 * chat list stays beside a detail pane; in the narrow one a page takes the list's place. A change
 * of the controller runs _onPages, then _syncDetail decides whether a new screen is needed,
 * _switchTo puts it in and may animate it, and _finishSwitch disposes of the old one. _layout sets
 * the geometry from the current state, including the animation's progress. The shell also ties
 * lifecycle, notifications, title and Back to the open page.
 */
#include "app/ui/root/home_shell.h"

#include "app/app_lifecycle.h"
#include "app/look/appearance.h"
#include "app/net/realtime.h"
#include "app/notify/notifier.h"
#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/page/incoming_share.h"
#include "app/ui/home/bottom_tabs.h"
#include "app/ui/home/chat_actions.h"
#include "app/ui/home/chat_list_pane.h"
#include "app/ui/home/drag_strip.h"
#include "app/ui/home/drawer_host.h"
#include "app/ui/home/empty_detail.h"
#include "app/ui/home/menu_drawer.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/home_layout.h"
#include "app/ui/nav/providers.h"
#include "app/ui/root/apply_app_icon.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/root/home_pages.h"
#include "app/ui/widgets/avatar.h"
#include "util/detached.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tazu {

namespace {

using namespace std::chrono_literals;

constexpr auto kCrossFade = 180ms;
constexpr auto kSlide = 220ms;
constexpr double kSlideShare = 0.15;
constexpr int kDividerWidth = 1;

// No opacity means no effect at all: setGraphicsEffect(nullptr) deletes the present one and the
// widget paints directly again. An existing effect is reused, so each frame of a fade merely
// changes a number.
void setOpacity(QWidget *widget, std::optional<double> opacity) {
    if (!widget) {
        return;
    }
    if (!opacity) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(*opacity);
}

bool isBackRequest(const QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress) {
        return static_cast<const QMouseEvent *>(event)->button() == Qt::BackButton;
    }
    return event->type() == QEvent::KeyPress && static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Back;
}

} // namespace

HomeShell::HomeShell(Providers &providers, QWidget *parent)
    : QWidget(parent), _providers(providers), _controller(new HomeController(this)), _content(IncomingShareGate::wrap(new AvatarMotion(this))),
      _listSlot(new QWidget(_content)), _empty(new EmptyDetail(_providers, _content)), _strip(new DragStrip(_content)),
      _tabs(new BottomTabs(_content)), _drawer(new DrawerHost(_content)), _switch(new Animation(this)) {
    _listSlot->setObjectName(QStringLiteral("listSlot"));
    auto *slotLayout = new QVBoxLayout(_listSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    _buildList();
    auto *drawerLayout = new QVBoxLayout(&_drawer->panel());
    drawerLayout->setContentsMargins(0, 0, 0, 0);
    drawerLayout->addWidget(new MenuDrawer(
        _providers, *_controller, [this] { _drawer->close(); },
        [this] { startDetached(_list->actions().openSaved(), QStringLiteral("избранное")); }));
    _switch->setObjectName(QStringLiteral("pageSwitch"));
    Appearance &appearance = _providers.appearance();

    connect(_controller, &HomeController::changed, this, &HomeShell::_onPages);
    connect(&_providers.lifecycle(), &AppLifecycle::changed, this, &HomeShell::_onLifecycle);
    connect(&_providers.notifier(), &Notifier::changed, this, &HomeShell::_syncTitle);
    connect(&appearance, &Appearance::changed, this, &HomeShell::_layout);
    connect(_strip, &DragStrip::dragged, this, [this](double dx) {
        // The inner clamp keeps the upper bound at or above kMinList even in a small window;
        // std::clamp needs its bounds in order.
        const double most = std::clamp(width() - HomeLayout::kDetailReserve, HomeLayout::kMinList, HomeLayout::kMaxList);
        _dragWidth = std::clamp(_dragWidth.value_or(listWidth()) + dx, HomeLayout::kMinList, most);
        _layout();
    });
    connect(_strip, &DragStrip::released, this, [this] {
        // A drag changes just _dragWidth; the setting is written once, on release. Emptying the
        // field first lets _layout take the stored width again, and a release without a drag
        // stores nothing.
        if (const std::optional<double> taken = std::exchange(_dragWidth, std::nullopt)) {
            _providers.appearance().setListWidth(*taken);
        }
        _layout();
    });
    connect(_strip, &DragStrip::reset, this, [this] { _providers.appearance().setListWidth(std::nullopt); });
    connect(_tabs, &BottomTabs::chosen, this, &HomeShell::_onTab);
    // Installed on the application, since Back can arrive at any child widget; eventFilter sorts
    // out what is meant for this shell.
    qApp->installEventFilter(this);

    startDetached(appearance.refreshSystemAccent(), QStringLiteral("акцент"));
    if (appearance.appIcon() != AppIconStyle::night) {
        startDetached(applyAppIcon(appearance.appIcon()), QStringLiteral("значок приложения"));
    }
    // After the first frame: a notification tapped before now opens its chat here.
    QTimer::singleShot(0, this, [this] {
        _providers.notifier().attach([this](qint64 chatId) { _controller->open(ChatPage{chatId}, true); });
    });
    _wide = HomeLayout::wideAt(width());
    _syncTitle();
    _syncVisibleChat();
    _layout();
}

// The notifier holds a callback that captures this, so it has to let go before the shell is gone.
HomeShell::~HomeShell() {
    _providers.notifier().detach();
}

double HomeShell::listWidth() const {
    return HomeLayout::listWidthFor(_dragWidth ? _dragWidth : _providers.appearance().listWidth(), width());
}

ChatListPane &HomeShell::list() const {
    return *_list;
}

void HomeShell::_buildList() {
    delete _list;
    _list = new ChatListPane(_providers, *_controller, _listSlot);
    connect(_list, &ChatListPane::menuRequested, _drawer, &DrawerHost::open);
    _listSlot->layout()->addWidget(_list);
}

void HomeShell::_onPages() {
    // In one pane the list starts afresh whenever a page covers it.
    if (!_wide && _controller->canPop() && _list && !_list->isHidden() && _list->isVisibleTo(this)) {
        _buildList();
    }
    _syncVisibleChat();
    _syncDetail(true);
    _layout();
}

void HomeShell::_onLifecycle() {
    if (_providers.lifecycle().resumed()) {
        if (Realtime *socket = _providers.client().realtime()) {
            socket->kick();
        }
        startDetached(_providers.appearance().refreshSystemAccent(), QStringLiteral("акцент"));
    }
    _syncVisibleChat();
}

void HomeShell::_syncVisibleChat() {
    const std::optional<qint64> chatId = _controller->openChatId();
    // With the app not resumed no chat counts as visible, even if its page is open; _onLifecycle
    // calls this again on the way back.
    _providers.client().chats().setVisibleChatId(_providers.lifecycle().resumed() ? chatId : std::nullopt);
    if (chatId) {
        _providers.notifier().chatOpened(*chatId);
    }
}

void HomeShell::_syncTitle() {
    // A negative total is taken as 0: 3 unread give (3) Tazu, while 0 or -1 give plain Tazu.
    const qint64 unread = std::max<qint64>(0, _providers.notifier().unreadTotal());
    _appTitle = unread < 1 ? QStringLiteral("Tazu") : QStringLiteral("(%1) Tazu").arg(unread);
    _tabs->setUnread(unread);
}

// The wide layout compares identities, so a different page value with the same identity keeps its
// screen; the narrow one compares the page values themselves.
void HomeShell::_syncDetail(bool animate) {
    const std::optional<HomePage> top = _controller->top();
    if (_wide) {
        if (!top) {
            _identity.clear();
            _switchTo(nullptr, false);
            return;
        }
        PageDetail detail = pageDetail(*top, _providers, *_controller, false);
        if (_detail && detail.identity == _identity) {
            return;
        }
        _identity = detail.identity;
        _switchTo(detail.build(), animate && _detail);
        return;
    }
    if (top == _shownPage && (top.has_value() == !_detail.isNull())) {
        return;
    }
    _shownPage = top;
    _switchTo(top ? pageDetail(*top, _providers, *_controller, true).build() : nullptr, animate);
}

// Takes over incoming, which is null when going back to the list or the empty pane. An unfinished
// switch is completed first, so there is at most one outgoing screen at a time.
void HomeShell::_switchTo(QWidget *incoming, bool animate) {
    _finishSwitch();
    QWidget *old = _detail ? _detail.data() : (_wide ? nullptr : _listSlot);
    _detail = incoming;
    QWidget *shown = incoming ? incoming : (_wide ? nullptr : _listSlot);
    if (incoming) {
        incoming->setParent(_content);
    }
    QWidget *front = incoming ? incoming : _listSlot;
    // setParent hides a widget, so the screen must be shown explicitly, and before the focus is
    // moved to it.
    front->show();
    _focusFront(front);
    _outgoing = old;
    // A transition needs two different screens. Closing the last page of the wide layout leaves
    // shown null and ends here, with the old screen removed at once.
    if (!animate || !old || !shown || old == shown) {
        _finishSwitch();
        return;
    }
    const bool slide = !_wide;
    setOpacity(shown, 0.0);
    setOpacity(old, 1.0);
    _progress = 0;
    _switch->start(
        0, 1, slide ? kSlide : kCrossFade, Curve::linear,
        [this, shown](double t) {
            _progress = t;
            setOpacity(shown, t);
            setOpacity(_outgoing, 1 - t);
            _layout();
        },
        [this] { _finishSwitch(); });
    _layout();
}

void HomeShell::_focusFront(QWidget *front) {
    const QWidget *focus = QApplication::focusWidget();
    // A dialog, a full-window page or another window.
    const bool elsewhere = focus && focus != this && !isAncestorOf(focus);
    const bool inOpenDrawer = _drawer->isOpen() && _drawer->isAncestorOf(focus);
    // Focus already inside the page, in another window or in the open drawer is left alone; with
    // no focus at all the page takes it.
    if (focus == front || front->isAncestorOf(focus) || elsewhere || inOpenDrawer) {
        return;
    }
    // Left where it was, the focus would stay on a control behind the page (the list's button that opens saved
    // messages, a row of the closing drawer), and Space or Enter typed on the page would press it.
    front->setFocus(Qt::OtherFocusReason);
}

// Also works with no switch running: then it just clears the opacity and lays out. A page's screen
// is discarded, while the list slot is reused and merely hidden.
void HomeShell::_finishSwitch() {
    _switch->stop();
    if (QWidget *old = _outgoing.data(); old && old != _detail) {
        _outgoing = nullptr;
        setOpacity(old, std::nullopt);
        old->hide();
        if (old != _listSlot) {
            // It may be the sender of the pop that led here.
            old->deleteLater();
        }
    }
    _outgoing = nullptr;
    setOpacity(_detail, std::nullopt);
    setOpacity(_listSlot, std::nullopt);
    _layout();
}

std::optional<int> HomeShell::_tabOf(const std::optional<HomePage> &top) const {
    if (!top) {
        return BottomTabs::chats;
    }
    const std::optional<MeDto> &me = _providers.client().me();
    const qint64 myId = me ? me->user.id : 0;
    // The id 0 stands for an unknown own account here and in _onTab, so the profile tab is still
    // marked for the page it opened.
    if (*top == HomePage(ProfilePage{myId})) {
        return BottomTabs::profile;
    }
    if (std::holds_alternative<SettingsPage>(*top)) {
        return BottomTabs::settings;
    }
    return std::nullopt;
}

// The profile and settings tabs open their page as root, so one step back from either leads to the
// chat list.
void HomeShell::_onTab(int tab) {
    const std::optional<MeDto> &me = _providers.client().me();
    switch (tab) {
    case BottomTabs::chats:
        _controller->home();
        break;
    case BottomTabs::profile:
        _controller->open(ProfilePage{me ? me->user.id : 0}, true);
        break;
    default:
        _controller->open(SettingsPage{}, true);
        break;
    }
}

void HomeShell::resizeEvent(QResizeEvent *) {
    const bool wide = HomeLayout::wideAt(width());
    // The order matters: a running switch is ended under the old _wide, then the screen is
    // dropped, and the cleared identity and page make _syncDetail build a new one for the new
    // layout.
    if (wide != _wide) {
        // The other layout builds its screens afresh.
        _finishSwitch();
        if (_detail) {
            _detail->hide();
            _detail->deleteLater();
            _detail = nullptr;
        }
        _wide = wide;
        _identity.clear();
        _shownPage.reset();
        _syncDetail(false);
    }
    _layout();
}

void HomeShell::_layout() {
    const QRect all = rect();
    _content->setGeometry(all);
    _drawer->setGeometry(all);
    const double t = _outgoing ? _progress : 1.0;
    if (_wide) {
        const int list = qRound(listWidth());
        // With a width of 1000 and a list of 300 the divider takes column 300 and the pane starts
        // at 301, 699 wide.
        const QRect pane(list + kDividerWidth, 0, std::max(0, all.width() - list - kDividerWidth), all.height());
        _listSlot->setGeometry(0, 0, list, all.height());
        _listSlot->show();
        _empty->setGeometry(pane);
        _empty->setVisible(!_detail);
        for (QWidget *view : {_detail.data(), _outgoing.data()}) {
            if (view) {
                view->setGeometry(pane);
            }
        }
        _strip->setGeometry(list - DragStrip::kWidth / 2, 0, DragStrip::kWidth, all.height());
        _strip->show();
        _strip->raise();
        _tabs->hide();
    } else {
        const std::optional<int> tab = _tabOf(_controller->top());
        const bool tabs = _providers.appearance().bottomTabs() && tab.has_value();
        const QRect pane(0, 0, all.width(), all.height() - (tabs ? BottomTabs::kHeight : 0));
        // In a pane 400 wide the shift is 60: the incoming screen moves from 60 to 0 while the
        // outgoing one moves from 0 to 60; halfway both stand at 30.
        const int shift = qRound(kSlideShare * pane.width());
        QWidget *shown = _detail ? _detail.data() : _listSlot;
        shown->setGeometry(pane.translated(qRound(shift * (1 - t)), 0));
        shown->show();
        if (_outgoing) {
            _outgoing->setGeometry(pane.translated(qRound(shift * t), 0));
        } else if (shown != _listSlot) {
            _listSlot->hide();
        }
        _empty->hide();
        _strip->hide();
        _tabs->setVisible(tabs);
        if (tabs) {
            _tabs->setGeometry(0, pane.bottom() + 1, all.width(), BottomTabs::kHeight);
            _tabs->setSelected(*tab);
        }
    }
    if (_outgoing) {
        _outgoing->stackUnder(_detail ? _detail.data() : _listSlot);
    }
    // Each raise goes on top of the one before, so the open drawer covers the tabs and the strip.
    _strip->raise();
    _tabs->raise();
    _drawer->raise();
    update();
}

void HomeShell::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(theme.scheme.surface));
    if (_wide) {
        painter.fillRect(QRect(qRound(listWidth()), 0, kDividerWidth, height()),
                         QColor::fromRgba(theme.colors.divider));
    }
}

bool HomeShell::eventFilter(QObject *watched, QEvent *event) {
    if (isBackRequest(event) && _controller->canPop()) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Events for dialogs and other windows pass through, as isAncestorOf does not cross window
        // borders. Returning true eats the event, so one press closes one page.
        if (widget && isVisible() && (widget == this || isAncestorOf(widget))) {
            _controller->pop();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tazu
