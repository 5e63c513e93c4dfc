#pragma once

#include "app/ui/nav/home_page.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace tazu {

class Animation;
class AvatarMotion;
class BottomTabs;
class ChatListPane;
class DragStrip;
class DrawerHost;
class EmptyDetail;
class HomeController;
class Providers;

// The signed-in main window's content: the page stack, shown in two panes
// (the chat list beside the top page) from 820 px on and in one pane below
// that; the unread title; the side drawer; the chat on screen for the chat
// model and the notifier; and the back request of the mouse and keyboard.
class HomeShell final : public QWidget {
    Q_OBJECT

public:
    explicit HomeShell(Providers &providers, QWidget *parent = nullptr);
    ~HomeShell() override;


    [[nodiscard]] HomeController &controller() const { return *_controller; }
    [[nodiscard]] bool wide() const { return _wide; }
    // The application title with the unread count, "(3) Tazu".
    [[nodiscard]] const QString &appTitle() const { return _appTitle; }
    // Where the chat list goes.
    [[nodiscard]] QWidget &listSlot() const { return *_listSlot; }
    [[nodiscard]] ChatListPane &list() const;
    // The screen of the top page; none with an empty stack.
    [[nodiscard]] QWidget *detail() const { return _detail; }
    [[nodiscard]] DrawerHost &drawer() const { return *_drawer; }
    // Shown only in the narrow layout on the list, my profile and settings.
    [[nodiscard]] BottomTabs &tabs() const { return *_tabs; }
    [[nodiscard]] double listWidth() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _buildList();
    void _onPages();
    void _onLifecycle();
    void _syncVisibleChat();
    void _syncTitle();
    // Shows the top page's screen, with the layout's switch when it changes.
    void _syncDetail(bool animate);
    void _switchTo(QWidget *incoming, bool animate);
    // Keys go to what is in front (the top page, or the list without one), unless a dialog or the open drawer
    // over it holds them.
    void _focusFront(QWidget *front);
    void _finishSwitch();
    void _layout();
    [[nodiscard]] std::optional<int> _tabOf(const std::optional<HomePage> &top) const;
    void _onTab(int tab);

    Providers &_providers;
    HomeController *_controller;
    AvatarMotion *_content;
    QWidget *_listSlot;
    QPointer<ChatListPane> _list;
    EmptyDetail *_empty;
    DragStrip *_strip;
    BottomTabs *_tabs;
    DrawerHost *_drawer;
    Animation *_switch;
    QPointer<QWidget> _detail;
    QPointer<QWidget> _outgoing;
    // What the shown content stands for: the identity of the wide layout's
    // screen, or the narrow layout's page (none: the list).
    QString _identity;
    std::optional<HomePage> _shownPage;
    // How far the running switch is, 0 to 1.
    double _progress = 1;
    std::optional<double> _dragWidth;
    QString _appTitle;
    bool _wide = false;
};

} // namespace tazu
