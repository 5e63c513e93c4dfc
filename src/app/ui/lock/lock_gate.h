#pragma once

#include <QWidget>

class QStackedLayout;

namespace tazu {

class Appearance;
class AppLock;
class TazuClient;

// Hides a route's content behind the lock screen while the app lock is
// locked and an account is signed in.
class LockGate final : public QWidget {
    Q_OBJECT

public:
    LockGate(AppLock &lock, TazuClient &client, const Appearance *appearance, QWidget *child,
             QWidget *parent = nullptr);

    [[nodiscard]] QWidget *child() const { return _child; }
    [[nodiscard]] bool showsLock() const;

private:
    void _update();

    AppLock &_lock;
    TazuClient &_client;
    QWidget *_child;
    QWidget *_lockScreen;
    QStackedLayout *_stack;
};

} // namespace tazu
