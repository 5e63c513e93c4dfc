// The end-to-end engine's per-message costs with in-memory storage:
// sealing one message key for 100 peer devices over established sessions
// (device list, fan-out, saving the state, the request body), saving a
// device state with 100 sessions, and opening one message key.
//
// The server is the tests' in-memory key server; only message posts are
// answered at once by the bench's transport, so no server work is timed.

#include "crypto/bytes.h"
#include "e2e/device_state.h"
#include "e2e/e2e_engine.h"
#include "e2e/e2e_transport.h"
#include "fake_key_server.h"
#include "memory_storage.h"
#include "protocol/message_dto.h"
#include "support/run_sync.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>
#include "bench_main.h"

namespace {

using namespace tazu;
using namespace tazu::test;

// The product of these two is the number of envelopes in one sealed key: 20 × 5 = 100 with the
// first arguments, 2 × 2 = 4 with the second.
const int kPeerUsers = tazu::bench::sized(20, 2);
const int kDevicesPerPeer = tazu::bench::sized(5, 2);

// Forwards to the key server, except message posts, which it answers itself
// with the message as the server would store it, keeping the last request.
class BenchTransport final : public E2eTransport {
public:
    BenchTransport(std::shared_ptr<E2eTransport> server, qint64 userId, qint64 deviceId)
        : _server(std::move(server)), _userId(userId), _deviceId(deviceId) {}

    // While this is off, message posts go to the key server too and lastPost() stays null, so it
    // must be on before a send whose envelopes receivedBy is to read.
    void answerPostsHere(bool on) { _here = on; }
    [[nodiscard]] const Json &lastPost() const { return _lastPost; }

    QCoro::Task<J> get(QString path) override { co_return co_await _server->get(std::move(path)); }
    QCoro::Task<J> put(QString path, Json body) override {
        co_return co_await _server->put(std::move(path), std::move(body));
    }
    QCoro::Task<J> post(QString path, Json body) override {
        // Only paths ending in /messages are taken over, so all other posts still reach the key
        // server after the switch.
        if (!_here || !path.endsWith(QLatin1String("/messages"))) {
            co_return co_await _server->post(std::move(path), std::move(body));
        }
        // The copy is made on each send and so counts in the seal benchmark's time.
        _lastPost = body;
        Json reply = Json::object();
        reply["id"] = ++_nextId;
        // In a path shaped like /api/chats/77/messages the leading slash makes section 0 empty, so
        // section 3 is "77"; text that is no number would give 0.
        reply["chatId"] = path.section(QLatin1Char('/'), 3, 3).toLongLong();
        reply["senderId"] = _userId;
        reply["senderDevice"] = _deviceId;
        reply["clientId"] = body.at("clientId");
        reply["body"] = body.at("body");
        reply["history"] = body.at("history");
        reply["createdAt"] = _nextId;
        co_return J::of(std::move(reply));
    }

private:
    std::shared_ptr<E2eTransport> _server;
    qint64 _userId;
    qint64 _deviceId;
    bool _here = false;
    qint64 _nextId = 1000000;
    Json _lastPost;
};

// Copies share the same storage, transport and engine, so pushing a Device into a vector keeps one
// engine per signed-in device.
struct Device {
    qint64 userId = 0;
    qint64 deviceId = 0;
    std::shared_ptr<MemoryStorage> storage;
    std::shared_ptr<BenchTransport> transport;
    std::shared_ptr<E2eEngine> engine;
};

// Calling this again with the same user and vault gives that user a further device; Group relies
// on it for its several devices per peer. The returned Device keeps the storage and the transport
// next to the engine, so that the benchmarks can read what the engine saved and posted.
Device signIn(FakeKeyServer &server, qint64 userId, const AccountVault &vault) {
    const DeviceLogin login = server.signIn(userId);
    Device device{userId, login.deviceId, std::make_shared<MemoryStorage>(),
                  std::make_shared<BenchTransport>(login.transport, userId, login.deviceId), nullptr};
    // No flush during a measurement: the records are uploaded between runs.
    device.engine = E2eEngine::create(userId, {}, device.storage, device.transport, vault,
                                      E2eTimings{std::chrono::hours(1)});
    tazu::test::runSync(device.engine->start());
    return device;
}

// The message as `reader` gets it, made from the sender's last post.
MessageDto receivedBy(const Device &sender, const Device &reader, qint64 chatId) {
    // This refers to the transport's own record, which the sender's next message post overwrites,
    // so the call has to come after the send in question and before another one.
    const Json &post = sender.transport->lastPost();
    MessageDto message;
    // Each call numbers its message anew, so several readers of one post get different ids, none
    // of them the id that the sender's transport answered with.
    static qint64 nextId = 1;
    message.id = nextId++;
    message.chatId = chatId;
    message.senderId = sender.userId;
    message.senderDevice = sender.deviceId;
    message.clientId = QString::fromStdString(post.at("clientId").get<std::string>());
    message.body = b64d(QString::fromStdString(post.at("body").get<std::string>()), QStringLiteral("body"));
    // The post holds one base64 envelope per device under the decimal device id, so device 7 reads
    // keys["7"]. The lookup throws when the send made no envelope for this reader.
    message.key = b64d(QString::fromStdString(post.at("keys").at(std::to_string(reader.deviceId)).get<std::string>()),
                       QStringLiteral("keys"));
    return message;
}

// A sender in a group with 100 peer devices; every session has been
// answered, so the sender's envelopes are normal session messages.
struct Group {
    // Declared before the devices, so the server is built first and this reference to it is
    // released after theirs.
    std::shared_ptr<FakeKeyServer> server = std::make_shared<FakeKeyServer>();
    Device sender;
    std::vector<Device> peers;
    qint64 chatId = 0;

    // Goes through the handshake in a fixed order: users and chat exist before the sign-ins, all
    // devices sign in before the one "hello", and then each peer opens its envelope and answers.
    Group() {
        const AccountVault senderVault = AccountVault::generate();
        const qint64 senderUser = server->addUser(senderVault);
        QList<qint64> members{senderUser};
        std::vector<std::pair<qint64, AccountVault>> users;
        for (int u = 0; u < kPeerUsers; ++u) {
            AccountVault vault = AccountVault::generate();
            const qint64 id = server->addUser(vault);
            members.append(id);
            users.emplace_back(id, std::move(vault));
        }
        chatId = server->groupChat(members);
        sender = signIn(*server, senderUser, senderVault);
        for (const auto &[id, vault] : users) {
            for (int d = 0; d < kDevicesPerPeer; ++d) {
                peers.push_back(signIn(*server, id, vault));
            }
        }
        // Peer devices have to be signed in by now, because the loop below looks up an envelope
        // for each of them in this single post.
        sender.transport->answerPostsHere(true);
        (void)tazu::test::runSync(sender.engine->send(chatId, uuidV4(), {}, "hello"));
        for (const Device &peer : peers) {
            (void)tazu::test::runSync(peer.engine->messageKey(receivedBy(sender, peer, chatId)));
            // The answer is sealed for the sender's device alone and handed over in memory.
            // Opening it moves the sender's session past its pre-key stage.
            const auto reply =
                tazu::test::runSync(peer.engine->sealSignal(chatId, sender.deviceId, "ok", sender.userId));
            if (!tazu::test::runSync(
                    sender.engine->openSignal(peer.userId, peer.deviceId, reply.value(sender.deviceId)))) {
                // Going on would leave this session sending pre-key envelopes, and the seal
                // benchmark would time a different kind of message.
                qFatal("the peer's answer did not open");
            }
        }
    }
};

// Built on the first call, which both callers make before their timed loop, and then shared: the
// state that the save benchmark reads includes whatever earlier seal runs did to the sessions.
Group &group() {
    static Group made;
    return made;
}

// Two users in a direct chat whose sessions have been answered.
struct Pair {
    std::shared_ptr<FakeKeyServer> server = std::make_shared<FakeKeyServer>();
    Device sender;
    Device reader;
    qint64 chatId = 0;

    // The same handshake as in Group with one device on each side, so the messages timed later
    // travel over an answered session.
    Pair() {
        const AccountVault senderVault = AccountVault::generate();
        const AccountVault readerVault = AccountVault::generate();
        const qint64 senderUser = server->addUser(senderVault);
        const qint64 readerUser = server->addUser(readerVault);
        chatId = server->directChat(senderUser, readerUser);
        sender = signIn(*server, senderUser, senderVault);
        reader = signIn(*server, readerUser, readerVault);
        sender.transport->answerPostsHere(true);
        (void)tazu::test::runSync(sender.engine->send(chatId, uuidV4(), {}, "hello"));
        (void)tazu::test::runSync(reader.engine->messageKey(receivedBy(sender, reader, chatId)));
        const auto reply = tazu::test::runSync(reader.engine->sealSignal(chatId, sender.deviceId, "ok", senderUser));
        (void)tazu::test::runSync(sender.engine->openSignal(readerUser, reader.deviceId, reply.value(sender.deviceId)));
    }
};

// Returned by reference from one static, so repeated sends neither generate nor vary the 200
// bytes.
const QByteArray &body() {
    static const QByteArray bytes = randomBytes(200);
    return bytes;
}

void sealFor100Devices(benchmark::State &state) {
    Group &g = group();
    for (auto _ : state) {
        const MessageDto sent = tazu::test::runSync(g.sender.engine->send(g.chatId, uuidV4(), {}, body()));
        benchmark::DoNotOptimize(sent.id);
    }
    // Looks at the last send only, after the timing has ended, to show which kind of envelope was
    // measured.
    const Json &keys = g.sender.transport->lastPost().at("keys");
    int preKey = 0;
    for (const Json &envelope : keys) {
        // Eight base64 characters decode to six bytes, enough to reach the byte at index 3 without
        // decoding the whole envelope; a value of 2 there counts as a pre-key envelope. The size
        // test keeps at(3) in range for a shorter one.
        const QByteArray head = QByteArray::fromBase64(QByteArray::fromStdString(envelope.get<std::string>()).left(8));
        preKey += head.size() > 3 && head.at(3) == 2 ? 1 : 0;
    }
    state.counters["envelopes"] = static_cast<double>(keys.size());
    state.counters["preKeyEnvelopes"] = preKey;
}

void saveStateWith100Sessions(benchmark::State &state) {
    Group &g = group();
    // Parsed once from what the sender's engine last stored, so the loop times text() and save()
    // but not the parsing.
    const DeviceState device = DeviceState::fromJson(J::of(*g.sender.storage->stored()));
    MemoryStorage storage;
    for (auto _ : state) {
        // A QCoro task starts running when it is called, so the save proceeds here up to its first
        // suspension without an event loop. It goes to the local storage and leaves the sender's
        // own untouched.
        auto saving = storage.save(device.text());
        benchmark::DoNotOptimize(saving.isReady());
    }
    state.counters["sessions"] = static_cast<double>(device.sessions().size());
    state.counters["bytes"] = static_cast<double>(device.text().size());
}

void openOneKey(benchmark::State &state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the sessions then carry on instead of being set up again.
    static Pair pair;
    for (auto _ : state) {
        // Opening uses up a ratchet message key, so each iteration needs a newly sent message. The
        // send, the conversion and the flush stay outside the clock, which covers messageKey() and
        // the runSync around it.
        state.PauseTiming();
        (void)tazu::test::runSync(pair.sender.engine->send(pair.chatId, uuidV4(), {}, body()));
        const MessageDto message = receivedBy(pair.sender, pair.reader, pair.chatId);
        // Keeps the reader's queue of history records at one.
        tazu::test::runSync(pair.reader.engine->flushHistory());
        state.ResumeTiming();
        benchmark::DoNotOptimize(tazu::test::runSync(pair.reader.engine->messageKey(message)));
    }
}

} // namespace

BENCHMARK(sealFor100Devices)->Name("e2e_seal_message_key_for_100_devices")->Unit(benchmark::kMillisecond);
BENCHMARK(saveStateWith100Sessions)->Name("e2e_save_device_state_100_sessions")->Unit(benchmark::kMillisecond);
BENCHMARK(openOneKey)->Name("e2e_open_one_message_key")->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    return tazu::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
