#pragma once

#include "protocol/user_public.h"

#include <QCoroTask>

#include <QWidget>

#include <chrono>
#include <optional>

class QHBoxLayout;
class QLineEdit;
class QStackedWidget;
class QTimer;

namespace tazu {

class ChatActions;
class ChatList;
class ChatSearchResults;
class ClockBanner;
class Fab;
class FolderTabs;
class Navigation;
class IconButton;
class SearchField;
class Providers;
class TextLabel;

// The chat list side of the home shell: the header with the drawer button,
// the search field and the lock button; the connection line; the banners
// and folder tabs; the chats of the chosen folder or the search results;
// and the button that starts a new chat.
class ChatListPane final : public QWidget {
    Q_OBJECT

public:
    struct Timings final {
        // The pause in typing before the people search asks the server.
        std::chrono::milliseconds debounce;
    };
    static constexpr Timings kTimings{std::chrono::milliseconds(300)};

    ChatListPane(Providers &providers, Navigation &pages, QWidget *parent = nullptr);
    ChatListPane(Providers &providers, Navigation &pages, Timings timings, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit &searchField() const;
    [[nodiscard]] ChatList &list() const { return *_list; }
    [[nodiscard]] FolderTabs &folderTabs() const { return *_tabs; }
    [[nodiscard]] ChatSearchResults &results() const { return *_results; }
    [[nodiscard]] ChatActions &actions() const { return *_actions; }
    [[nodiscard]] ClockBanner &clockBanner() const { return *_clock; }
    // The page of the body on show.
    [[nodiscard]] QWidget *body() const;
    [[nodiscard]] bool connectionShown() const;
    [[nodiscard]] const std::optional<QString> &selectedFolder() const { return _selectedFolder; }

signals:
    // The drawer button was pressed.
    void menuRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _onQuery(const QString &text);
    QCoro::Task<void> _runSearch(QString needle);
    void _sync();
    void _syncSearch();
    void _syncHeader();
    void _clearSearch();
    void _chooseUser(qint64 userId);
    QCoro::Task<void> _newChat();
    [[nodiscard]] qint64 _myId() const;
    [[nodiscard]] QWidget *_emptyChats();
    [[nodiscard]] QWidget *_emptyFolder();

    Providers &_providers;
    Navigation &_pages;
    Timings _timings;
    ChatActions *_actions;
    QHBoxLayout *_header = nullptr;
    IconButton *_menu = nullptr;
    SearchField *_search;
    IconButton *_lock;
    TextLabel *_connection;
    ClockBanner *_clock;
    QWidget *_banners;
    FolderTabs *_tabs;
    QStackedWidget *_body;
    QWidget *_spinner;
    ChatList *_list;
    QWidget *_noChats;
    QWidget *_noFolderChats;
    TextLabel *_noFolderText;
    ChatSearchResults *_results;
    Fab *_fab;
    QTimer *_debounce;
    QString _query;
    QString _needle;
    QList<UserPublic> _people;
    bool _searching = false;
    std::optional<QString> _searchError;
    std::optional<QString> _selectedFolder;
};

} // namespace tazu
