#pragma once

#include "app/ui/settings/own_sound.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace tazu {

class ListRow;
class Providers;
class TazuClient;
class TextLabel;

// Keyword alarms: a person of the direct chats and a word that sound a
// siren, or an own sound file, whenever that person writes it. The rules
// are read anew from the settings on every build, so the list always shows
// what the notifier uses.
class AlarmSection final : public QWidget {
    Q_OBJECT

public:
    // `header` is the page's title of the section, shown as its first row.
    AlarmSection(Providers &providers, QWidget *header, SoundHooks hooks = {}, QWidget *parent = nullptr);

    // The rows of the last build, for the owner's tests.
    [[nodiscard]] const QList<ListRow *> &ruleRows() const { return _ruleRows; }
    [[nodiscard]] ListRow &addRow() const { return *_addRow; }
    // The note shown once the chat list has loaded without any direct chat.
    [[nodiscard]] TextLabel *nobodyNote() const { return _nobody; }

private:
    void _schedule();
    void _build();
    QCoro::Task<void> _add();
    void _delete(qsizetype index);

    TazuClient &_client;
    SoundHooks _hooks;
    QVBoxLayout *_rows;
    QList<ListRow *> _ruleRows;
    ListRow *_addRow = nullptr;
    TextLabel *_nobody = nullptr;
    bool _scheduled = false;
};

} // namespace tazu
