/*
 * Signs accounts in and waits for their lists, and plays the part of another device by writing
 * sealed documents straight to the server. account() must come first for a client: it registers
 * the change counter that folderChanges() reads and leaves the session whose token store() uses.
 * puts() then counts saves from the server's log.
 */
#include "blob_world.h"

#include "app/data/session_store.h"
#include "app/state/chat_folders_model.h"
#include "app/state/stickers_model.h"
#include "app/state/vault_model.h"
#include "support/run_sync.h"

namespace tazu::test {

TazuClient &BlobWorld::account(ClientSlot &slot, const QString &name, bool again) {
    TazuClient &client = open(slot);
    // Shared between the map and the signal handler, so both see the same count.
    auto changes = std::make_shared<int>(0);
    _changes.insert(&client, changes);
    // Clearing happens with nobody signed in; a load ends with the user known.
    QObject::connect(&client.folders(), &ChatFoldersModel::changed, &client, [&client, changes] {
        if (client.me()) {
            ++*changes;
        }
    });
    const QString password = name + QStringLiteral("-password");
    if (again) {
        EXPECT_FALSE(runSync(client.login(url(), name, password)));
    } else {
        runSync(client.registerAccount(url(), name, name, password));
    }
    EXPECT_TRUE(spinUntil([&] { return *changes > 0 && client.stickers().loaded(); }));
    return client;
}

void BlobWorld::store(TazuClient &client, const QString &name, const Json &document) {
    const QString token = runSync(client.sessionStore().load())->token;
    const QString path = QStringLiteral("/api/me/blobs/") + name;
    // The PUT must carry the version now stored, so it is fetched first. A change saved in between
    // would make the version stale and fail the assertion on the PUT.
    const Response current = http().call(QStringLiteral("GET"), path, std::nullopt, token);
    ASSERT_EQ(current.status, 200) << current.raw.toStdString();
    const QByteArray sealed = client.vault().sealBlob(name, document);
    const Response put = http().call(
        QStringLiteral("PUT"), path,
        Json{{"version", current.body["version"]}, {"blob", sealed.toBase64().toStdString()}}, token);
    ASSERT_EQ(put.status, 200) << put.raw.toStdString();
}

int BlobWorld::puts(const QString &name) {
    return count(log(), QStringLiteral("PUT"), QStringLiteral("/api/me/blobs/") + name);
}

} // namespace tazu::test
