#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tazu {

class ListRow;
class Notifier;
class Providers;
class SwitchRow;

// The settings' notifications page: whether the desktop lets Tazu notify,
// the message switches, the sounds, the keyword alarm and closing to the
// tray. It shows what the notifier holds whenever it changes.
class NotifySection final : public QWidget {
    Q_OBJECT

public:
    explicit NotifySection(Providers &providers, QWidget *parent = nullptr);

    // The permission row, none while notifications are allowed.
    [[nodiscard]] ListRow *permissionRow() const { return _permission; }
    [[nodiscard]] SwitchRow &messagesRow() const { return *_messages; }
    [[nodiscard]] SwitchRow &previewRow() const { return *_preview; }
    [[nodiscard]] SwitchRow &soundRow() const { return *_sound; }
    [[nodiscard]] SwitchRow &trayRow() const { return *_tray; }

private:
    void _sync();
    void _showPermission();

    Notifier &_notifier;
    QVBoxLayout *_permissionSlot;
    ListRow *_permission = nullptr;
    int _shownPermission = -1;
    SwitchRow *_messages;
    SwitchRow *_preview;
    SwitchRow *_sound;
    SwitchRow *_tray;
};

} // namespace tazu
