#include "store/schema.h"

namespace tazu::server {

namespace {

// Accounts, sessions, device keys, sealed per-user documents, challenges,
// and the chat membership and media records the access checks read.
QStringList accountsStep() {
    return {
        QStringLiteral("CREATE TABLE meta ("
                       " id INTEGER PRIMARY KEY CHECK (id = 1),"
                       " secret BLOB NOT NULL,"
                       " owner_user_id INTEGER)"),
        QStringLiteral("CREATE TABLE users ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " username TEXT NOT NULL,"
                       " username_lc TEXT NOT NULL UNIQUE,"
                       " display_name TEXT NOT NULL,"
                       " display_name_lc TEXT NOT NULL,"
                       " bio TEXT NOT NULL DEFAULT '',"
                       " avatar TEXT,"
                       " avatar_anim TEXT,"
                       " cover TEXT,"
                       " style_json TEXT,"
                       " identity BLOB,"
                       " kdf TEXT NOT NULL,"
                       " kdf_salt BLOB NOT NULL,"
                       " kdf_iterations INTEGER NOT NULL,"
                       " auth_hash BLOB NOT NULL,"
                       " email TEXT,"
                       " email_lc TEXT UNIQUE,"
                       " login_codes INTEGER NOT NULL DEFAULT 0,"
                       " created_at INTEGER NOT NULL,"
                       " last_seen_at INTEGER)"),
        QStringLiteral("CREATE TABLE avatar_history ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " user_id INTEGER NOT NULL REFERENCES users(id),"
                       " avatar TEXT,"
                       " avatar_anim TEXT,"
                       " at INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX avatar_history_user ON avatar_history(user_id, id)"),
        QStringLiteral("CREATE TABLE vaults ("
                       " user_id INTEGER PRIMARY KEY REFERENCES users(id),"
                       " version INTEGER NOT NULL,"
                       " blob BLOB NOT NULL)"),
        QStringLiteral("CREATE TABLE user_blobs ("
                       " user_id INTEGER NOT NULL REFERENCES users(id),"
                       " name TEXT NOT NULL,"
                       " version INTEGER NOT NULL,"
                       " blob BLOB NOT NULL,"
                       " PRIMARY KEY (user_id, name))"),
        QStringLiteral("CREATE TABLE devices ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " user_id INTEGER NOT NULL REFERENCES users(id),"
                       " name TEXT NOT NULL,"
                       " platform TEXT NOT NULL,"
                       " token_hash BLOB NOT NULL UNIQUE,"
                       " created_at INTEGER NOT NULL,"
                       " last_active_at INTEGER NOT NULL,"
                       " revoked_at INTEGER,"
                       " spk_id INTEGER,"
                       " spk_key BLOB,"
                       " spk_sig BLOB,"
                       " spk_at INTEGER)"),
        QStringLiteral("CREATE INDEX devices_user ON devices(user_id)"),
        QStringLiteral("CREATE TABLE one_time_keys ("
                       " device_id INTEGER NOT NULL REFERENCES devices(id),"
                       " key_id INTEGER NOT NULL,"
                       " key BLOB NOT NULL,"
                       " PRIMARY KEY (device_id, key_id))"),
        QStringLiteral("CREATE TABLE challenges ("
                       " id TEXT PRIMARY KEY,"
                       " purpose TEXT NOT NULL,"
                       " user_id INTEGER NOT NULL REFERENCES users(id),"
                       " email TEXT NOT NULL,"
                       " code_hash BLOB NOT NULL,"
                       " created_at INTEGER NOT NULL,"
                       " expires_at INTEGER NOT NULL,"
                       " attempts INTEGER NOT NULL DEFAULT 0,"
                       " used INTEGER NOT NULL DEFAULT 0,"
                       " device_name TEXT,"
                       " device_platform TEXT)"),
        QStringLiteral("CREATE TABLE chats ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " kind TEXT NOT NULL,"
                       " direct_key TEXT UNIQUE,"
                       " title TEXT,"
                       " about TEXT NOT NULL DEFAULT '',"
                       " face_json TEXT,"
                       " policy_json TEXT,"
                       " invite TEXT UNIQUE,"
                       " created_by INTEGER NOT NULL REFERENCES users(id),"
                       " created_at INTEGER NOT NULL)"),
        // Current members only; the rowid keeps the join order.
        QStringLiteral("CREATE TABLE members ("
                       " chat_id INTEGER NOT NULL REFERENCES chats(id),"
                       " user_id INTEGER NOT NULL REFERENCES users(id),"
                       " role TEXT NOT NULL,"
                       " joined_at INTEGER NOT NULL,"
                       " silenced_until INTEGER NOT NULL DEFAULT 0,"
                       " muted_until INTEGER NOT NULL DEFAULT 0,"
                       " last_read_id INTEGER NOT NULL DEFAULT 0,"
                       " PRIMARY KEY (chat_id, user_id))"),
        QStringLiteral("CREATE INDEX members_user ON members(user_id)"),
        QStringLiteral("CREATE TABLE media ("
                       " id TEXT PRIMARY KEY,"
                       " chat_id INTEGER REFERENCES chats(id),"
                       " public INTEGER NOT NULL,"
                       " uploader_user INTEGER NOT NULL REFERENCES users(id),"
                       " uploader_device INTEGER NOT NULL REFERENCES devices(id),"
                       " size INTEGER NOT NULL,"
                       " sha256 TEXT NOT NULL,"
                       " created_at INTEGER NOT NULL,"
                       " state TEXT NOT NULL)"),
    };
}

// Conversations: messages with their per-device envelopes, per-user history
// records and reactions; read events, bans, gap-report marks and the media
// copies devices announce.
QStringList conversationsStep() {
    return {
        // Messages with an id above this mark are the ones a member may see.
        QStringLiteral("ALTER TABLE members ADD COLUMN seen_from INTEGER NOT NULL DEFAULT 0"),
        QStringLiteral("CREATE TABLE bans ("
                       " chat_id INTEGER NOT NULL REFERENCES chats(id),"
                       " user_id INTEGER NOT NULL REFERENCES users(id),"
                       " at INTEGER NOT NULL,"
                       " PRIMARY KEY (chat_id, user_id))"),
        QStringLiteral("CREATE TABLE read_events ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " chat_id INTEGER NOT NULL REFERENCES chats(id),"
                       " user_id INTEGER NOT NULL REFERENCES users(id),"
                       " up_to INTEGER NOT NULL,"
                       " at INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX read_events_reader ON read_events(chat_id, user_id, up_to)"),
        QStringLiteral("CREATE TABLE messages ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " chat_id INTEGER NOT NULL REFERENCES chats(id),"
                       " sender_id INTEGER NOT NULL REFERENCES users(id),"
                       " sender_device INTEGER NOT NULL REFERENCES devices(id),"
                       " client_id TEXT NOT NULL,"
                       " body BLOB,"
                       " created_at INTEGER NOT NULL,"
                       " edited_at INTEGER,"
                       " deleted INTEGER NOT NULL DEFAULT 0,"
                       " UNIQUE (chat_id, sender_id, client_id))"),
        QStringLiteral("CREATE INDEX messages_chat ON messages(chat_id, id)"),
        QStringLiteral("CREATE TABLE envelopes ("
                       " message_id INTEGER NOT NULL REFERENCES messages(id),"
                       " device_id INTEGER NOT NULL,"
                       " envelope BLOB NOT NULL,"
                       " PRIMARY KEY (message_id, device_id))"),
        QStringLiteral("CREATE TABLE history ("
                       " message_id INTEGER NOT NULL REFERENCES messages(id),"
                       " user_id INTEGER NOT NULL,"
                       " record BLOB NOT NULL,"
                       " PRIMARY KEY (message_id, user_id))"),
        QStringLiteral("CREATE TABLE reactions ("
                       " message_id INTEGER NOT NULL REFERENCES messages(id),"
                       " user_id INTEGER NOT NULL,"
                       " envelope BLOB NOT NULL,"
                       " at INTEGER NOT NULL,"
                       " PRIMARY KEY (message_id, user_id))"),
        QStringLiteral("CREATE TABLE reset_marks ("
                       " sender_device INTEGER NOT NULL,"
                       " target_device INTEGER NOT NULL,"
                       " at INTEGER NOT NULL,"
                       " PRIMARY KEY (sender_device, target_device))"),
        QStringLiteral("CREATE INDEX reset_marks_target ON reset_marks(target_device)"),
        QStringLiteral("CREATE TABLE replicas ("
                       " device_id INTEGER NOT NULL,"
                       " media_id TEXT NOT NULL,"
                       " hash TEXT NOT NULL,"
                       " size INTEGER NOT NULL,"
                       " at INTEGER NOT NULL,"
                       " PRIMARY KEY (device_id, media_id))"),
        QStringLiteral("CREATE INDEX replicas_media ON replicas(media_id)"),
        QStringLiteral("CREATE INDEX media_chat ON media(chat_id)"),
        QStringLiteral("CREATE INDEX media_created ON media(state, created_at)"),
    };
}

} // namespace

QList<QStringList> schemaSteps() {
    return {accountsStep(), conversationsStep()};
}

} // namespace tazu::server
