#pragma once

#include <QCoroTask>
#include <QWidget>

namespace tazu {

class AppLock;
class ListRow;

// The code lock's block of the security page: turning the code on, changing
// it, the delay before locking itself, locking at once and turning it off.
// Biometric unlock has no row, as the Linux desktop offers no method.
class LockSection final : public QWidget {
    Q_OBJECT

public:
    // `header`, given by the page, stands above the rows; the section keeps it.
    LockSection(AppLock &lock, QWidget *header, QWidget *parent = nullptr);

    // The label of an auto-lock delay, also the subtitle of its row.
    [[nodiscard]] static QString autoLockLabel(qint64 seconds);

    [[nodiscard]] ListRow *enableRow() const { return _enable; }
    [[nodiscard]] ListRow *changeRow() const { return _change; }
    [[nodiscard]] ListRow *autoLockRow() const { return _autoLock; }
    [[nodiscard]] ListRow *lockNowRow() const { return _lockNow; }
    [[nodiscard]] ListRow *disableRow() const { return _disable; }

private:
    void _sync();
    QCoro::Task<void> _setUp(bool change);
    QCoro::Task<void> _turnOff();
    QCoro::Task<void> _chooseAutoLock();

    AppLock &_lock;
    ListRow *_enable;
    ListRow *_change;
    ListRow *_autoLock;
    ListRow *_lockNow;
    ListRow *_disable;
};

} // namespace tazu
