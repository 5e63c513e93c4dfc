#pragma once

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace tazu {

class Appearance;
class AppLock;
class LockScreen;
class PopupHold;
class TazuClient;

// Covers a route's content with the lock screen while the app lock is
// locked and an account is signed in. The content stays alive underneath,
// drafts and scroll positions kept, but hidden: it takes no focus, keys or
// shortcuts, its animations hold still and the window's popups wait hidden
// until the lock opens.
class LockGate final : public QWidget {
    Q_OBJECT

public:
    LockGate(AppLock &lock, TazuClient &client, const Appearance *appearance, PopupHold &popups, QWidget *child,
             QWidget *parent = nullptr);
    ~LockGate() override;

    [[nodiscard]] QWidget *child() const { return _child; }
    [[nodiscard]] bool showsLock() const;
    // The lock screen while it covers, else none.
    [[nodiscard]] LockScreen *lockScreen() const;

private:
    void _update();
    void _cover();
    void _uncover();

    AppLock &_lock;
    TazuClient &_client;
    const Appearance *_appearance;
    QWidget *_child;
    QStackedLayout *_stack;
    PopupHold &_popups;
    QPointer<LockScreen> _screen;
    // Where the app's keyboard focus was.
    QPointer<QWidget> _appFocus;
};

} // namespace tazu
