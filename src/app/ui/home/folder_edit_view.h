#pragma once

#include "app/state/chat_folder.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tazu {

class AppBar;
class Button;
class CheckRow;
class Navigation;
class Providers;
class SwitchRow;
class TextField;

// Creates or edits one chat folder: its name, the kinds of chats it takes
// in whole and the chats listed by hand. Nothing is stored before "Сохранить";
// leaving the page drops the edited copy.
class FolderEditView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kNameMax = 24;

    // A `folderId` that names no folder (any more) gives a new folder, which
    // starts with `chatId` ticked when given.
    FolderEditView(Providers &providers, Navigation &pages, std::optional<QString> folderId,
                   std::optional<qint64> chatId, QWidget *parent = nullptr);

    [[nodiscard]] bool isNew() const { return _isNew; }
    [[nodiscard]] const ChatFolder &draft() const { return _draft; }
    [[nodiscard]] TextField &name() const { return *_name; }
    [[nodiscard]] SwitchRow &allPrivate() const { return *_allPrivate; }
    [[nodiscard]] SwitchRow &allGroups() const { return *_allGroups; }
    [[nodiscard]] SwitchRow &unreadOnly() const { return *_unreadOnly; }
    [[nodiscard]] Button &saveAction() const { return *_saveAction; }
    // None for a new folder.
    [[nodiscard]] Button *deleteButton() const { return _deleteButton; }
    [[nodiscard]] QList<CheckRow *> chatRows() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _setDraft(ChatFolder draft);
    void _rebuildChats();
    void _syncChats();
    QCoro::Task<void> _save();
    QCoro::Task<void> _delete();

    Providers &_providers;
    Navigation &_pages;
    bool _isNew = true;
    ChatFolder _draft;
    bool _busy = false;
    AppBar *_bar;
    Button *_saveAction;
    TextField *_name;
    SwitchRow *_allPrivate;
    SwitchRow *_allGroups;
    SwitchRow *_unreadOnly;
    QWidget *_chats;
    QVBoxLayout *_chatColumn;
    Button *_deleteButton = nullptr;
};

} // namespace tazu
