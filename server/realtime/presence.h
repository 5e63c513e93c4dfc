#pragma once

#include <QObject>

namespace tazu::server {

class ChatStore;
class Hub;
class UserStore;

// Tells a user's contacts (everyone sharing a chat with them) when the
// user's first socket opens and when the last one closes.
class Presence final : public QObject {
    Q_OBJECT

public:
    Presence(Hub &hub, ChatStore &chats, UserStore &users, QObject *parent = nullptr);

private:
    void _online(qint64 userId);
    void _offline(qint64 userId);

    Hub &_hub;
    ChatStore &_chats;
    UserStore &_users;
};

} // namespace tazu::server
