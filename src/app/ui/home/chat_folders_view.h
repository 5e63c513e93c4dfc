#pragma once

#include "app/state/chat_folder.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace tazu {

class AppBar;
class Fab;
class FolderList;
class Navigation;
class ListRow;
class Providers;

// The page of the user's chat folders: the folders in their order, which a
// row's handle drags to a new place, the ready-made folders not yet made,
// and the way to a new folder. Follows the folders as they change.
class ChatFoldersView final : public QWidget {
    Q_OBJECT

public:
    ChatFoldersView(Providers &providers, Navigation &pages, QWidget *parent = nullptr);

    // "Личные", "Группы" and "Непрочитанные", each with a fresh id.
    [[nodiscard]] static QList<ChatFolder> presets();
    // The folder's one line: what it takes in whole, how many chats it
    // lists, whether only unread ones; "Пока пусто" when nothing.
    [[nodiscard]] static QString describe(const ChatFolder &folder);

    // The rows of the folders, in order, and of the presets on offer.
    [[nodiscard]] QList<ListRow *> folderRows() const;
    [[nodiscard]] QList<ListRow *> presetRows() const;
    [[nodiscard]] Fab &newFolder() const { return *_fab; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] static QString _chats(qsizetype n);
    void _rebuild();
    QCoro::Task<void> _savePreset(ChatFolder preset);
    QCoro::Task<void> _move(QString id, qsizetype index);

    Providers &_providers;
    Navigation &_pages;
    AppBar *_bar;
    FolderList *_folders;
    QWidget *_presets;
    QVBoxLayout *_presetColumn;
    Fab *_fab;
};

} // namespace tazu
