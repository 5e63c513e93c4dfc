// Large history uploads as the in-memory server sees them: the batches.

#include "conversation.h"
#include "e2e_fake_world.h"

#include "crypto/bytes.h"
#include "crypto/history_crypto.h"

using namespace tazu;
using namespace tazu::test;

namespace {

// Checks that a single flush splits a chat's long queue of history records into several uploads of
// limited size.
const QString kHistory = QStringLiteral("/api/chats/*/history");

using E2eOpenFake = Conversation<E2eFakeWorld>;

TEST_F(E2eOpenFake, LargeQueueIsUploadedInBatchesOf500) {
    auto b1 = device(bob, kNoAutoFlush);
    DeviceState state = storedState(*b1);
    QList<DeviceState::QueuedHistory> records;
    for (qint64 id = 1; id <= 1200; ++id) {
        records.append({id, HistoryCrypto::seal(bob.vault.history(), randomBytes(32), {chat, 1, uuidV4()})});
    }
    // Puts the queue straight into the saved state; the restart then loads it, which spares
    // sending and opening 1200 messages.
    state.pendingHistory().insert(chat, records);
    b1->storage().setStored(state.toJson());
    b1->restart();
    control().clearLog();
    runSync(b1->engine().flushHistory());
    QList<qsizetype> sizes;
    for (const ServerLogEntry &put : matching(control().log(), QStringLiteral("PUT"), kHistory)) {
        sizes.append(static_cast<qsizetype>(put.body->at("items").size()));
    }
    // 1200 records give two full batches of 500 and a last one with the remaining 200.
    EXPECT_EQ(sizes, (QList<qsizetype>{500, 500, 200}));
    EXPECT_EQ(queued(*b1, chat), 0);
}

} // namespace
