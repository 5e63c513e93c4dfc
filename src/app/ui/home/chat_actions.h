#pragma once

#include "app/look/appearance_enums.h"

#include <QCoroTask>
#include <QObject>
#include <QPoint>

namespace tazu {

class Navigation;
class Providers;
class SnackBarHost;

// What the chat list does to one chat: the actions of swipes and of the
// chat menu, the folder dialog and opening saved messages. A refusal of the
// server shows its message in a snack bar over `host`.
class ChatActions final : public QObject {
    Q_OBJECT

public:
    ChatActions(Providers &providers, Navigation &pages, QWidget &host);

    QCoro::Task<void> act(qint64 chatId, SwipeAction action);
    // The chat menu at a point of the window, then its choice.
    QCoro::Task<void> menu(qint64 chatId, QPoint at);
    // The dialog of the folders a chat is in.
    QCoro::Task<void> toFolder(qint64 chatId);
    // Finds or makes my saved-messages chat and opens it alone.
    QCoro::Task<void> openSaved();

    [[nodiscard]] SnackBarHost &snacks() const { return *_snacks; }

private:
    [[nodiscard]] qint64 _myId() const;
    QCoro::Task<void> _toggle(QString folderId, qint64 chatId);

    Providers &_providers;
    Navigation &_pages;
    QWidget &_host;
    SnackBarHost *_snacks;
};

} // namespace tazu
