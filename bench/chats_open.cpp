// The chats model's costs on the receiving side:
// - opening a page of 200 received messages as a history page is opened:
//   all 200 started together, each message key opened through the engine's
//   sessions, the body opened and the content read;
// - growing one thread to 10,000 messages through the thread store's
//   insert (duplicate check and ordered insertion), in server order and in
//   a shuffled order.
//
// The server is the tests' in-memory key server; message posts are answered
// by the bench's transport, so no server work is timed.

#include "app/data/chat_message.h"
#include "app/state/chat_thread.h"
#include "crypto/bytes.h"
#include "crypto/message_crypto.h"
#include "e2e/e2e_engine.h"
#include "e2e/e2e_transport.h"
#include "fake_key_server.h"
#include "memory_storage.h"
#include "protocol/message_dto.h"
#include "support/run_sync.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>
#include "bench_main.h"

namespace {

using namespace tazu;
using namespace tazu::test;

// The registered names spell out 200 and 10000, while the sizes come from sized; the "messages"
// counters report the number really used.
const int kPage = tazu::bench::sized(200, 10);
const int kThreadSize = tazu::bench::sized(10000, 200);

// Forwards to the key server, except message posts, which it answers itself
// and keeps for the bench to build the received copies from.
class PostKeeper final : public E2eTransport {
public:
    // Shares ownership of the wrapped transport, which therefore lives at least as long as this
    // object.
    explicit PostKeeper(std::shared_ptr<E2eTransport> server) : _server(std::move(server)) {}

    // Off at first, so every post reaches the key server until a caller turns this on.
    void keepPosts(bool on) { _keep = on; }
    // Refers to the stored body itself, which the next kept post overwrites; read it before
    // sending again.
    [[nodiscard]] const Json &lastPost() const { return _lastPost; }

    QCoro::Task<J> get(QString path) override { co_return co_await _server->get(std::move(path)); }
    QCoro::Task<J> put(QString path, Json body) override {
        co_return co_await _server->put(std::move(path), std::move(body));
    }
    QCoro::Task<J> post(QString path, Json body) override {
        // Both conditions must hold: with keeping on, posts to other paths still go to the server.
        if (!_keep || !path.endsWith(QLatin1String("/messages"))) {
            co_return co_await _server->post(std::move(path), std::move(body));
        }
        _lastPost = body;
        Json reply = Json::object();
        reply["id"] = ++_nextId;
        // The leading slash makes field 0 empty, so field 3 is the third path segment:
        // "/a/b/7/messages" gives 7.
        reply["chatId"] = path.section(QLatin1Char('/'), 3, 3).toLongLong();
        reply["senderId"] = 1;
        reply["clientId"] = body.at("clientId");
        reply["body"] = body.at("body");
        // The counter doubles as the time, so later replies carry later times without a clock.
        reply["createdAt"] = _nextId;
        co_return J::of(std::move(reply));
    }

private:
    std::shared_ptr<E2eTransport> _server;
    bool _keep = false;
    qint64 _nextId = 0;
    Json _lastPost;
};

struct Device {
    qint64 userId = 0;
    qint64 deviceId = 0;
    // Kept under its concrete type because keepPosts and lastPost are not part of the E2eTransport
    // interface.
    std::shared_ptr<PostKeeper> transport;
    std::shared_ptr<E2eEngine> engine;
};

// Makes a new device with its own empty in-memory storage. The engine is created last because it
// takes the transport wrapped here, and it is returned only after start has run to its end.
Device signIn(FakeKeyServer &server, qint64 userId, const AccountVault &vault) {
    const DeviceLogin login = server.signIn(userId);
    Device device{userId, login.deviceId, std::make_shared<PostKeeper>(login.transport), nullptr};
    device.engine = E2eEngine::create(userId, {}, std::make_shared<MemoryStorage>(), device.transport, vault,
                                      E2eTimings{std::chrono::hours(1)});
    runSync(device.engine->start());
    return device;
}

// Two users of a direct chat whose sessions have been answered.
struct Pair {
    // Declared before the devices, so it is destroyed after them.
    std::shared_ptr<FakeKeyServer> server = std::make_shared<FakeKeyServer>();
    Device sender;
    Device reader;
    qint64 chatId = 0;
    qint64 nextId = 1;

    // Both devices sign in before the first message, because sendOne looks up the reader's device
    // id among the posted keys. One message then goes to the reader and one signal back, so the
    // timed pages do not include this first exchange.
    Pair() {
        const AccountVault senderVault = AccountVault::generate();
        const AccountVault readerVault = AccountVault::generate();
        const qint64 senderUser = server->addUser(senderVault);
        const qint64 readerUser = server->addUser(readerVault);
        chatId = server->directChat(senderUser, readerUser);
        sender = signIn(*server, senderUser, senderVault);
        reader = signIn(*server, readerUser, readerVault);
        // Must come before the first sendOne, which reads the post this transport keeps.
        sender.transport->keepPosts(true);
        (void)runSync(reader.engine->messageKey(sendOne(QStringLiteral("привет"))));
        // The reply is sealed per device; the sender's entry is picked by device id and handed
        // straight to its engine.
        const auto reply = runSync(reader.engine->sealSignal(chatId, sender.deviceId, "ok", senderUser));
        (void)runSync(sender.engine->openSignal(readerUser, reader.deviceId, reply.value(sender.deviceId)));
    }

    // One text message sealed by the sender, as the reader receives it.
    MessageDto sendOne(const QString &text) {
        // The same id goes into the send and into the received copy, so both sides describe one
        // message.
        const QString clientId = uuidV4();
        (void)runSync(sender.engine->send(chatId, clientId, {}, MessageContent::text(text).toBytes()));
        const Json &post = sender.transport->lastPost();
        MessageDto message;
        // Numbered by the pair, not by the transport's reply. The constructor's greeting takes 1,
        // so the first page starts at 2.
        message.id = nextId++;
        message.chatId = chatId;
        message.senderId = sender.userId;
        message.senderDevice = sender.deviceId;
        message.clientId = clientId;
        message.body = b64d(QString::fromStdString(post.at("body").get<std::string>()), QStringLiteral("body"));
        // The post holds one key per device, and only the reader's is copied. A missing entry
        // makes at() throw instead of yielding an empty key.
        message.key = b64d(QString::fromStdString(post.at("keys").at(std::to_string(reader.deviceId)).get<std::string>()),
                           QStringLiteral("keys"));
        message.createdAt = message.id;
        return message;
    }
};

// The model's opening of one received message: key, body, content.
QCoro::Task<ChatThread::Message> openOne(std::shared_ptr<E2eEngine> engine, MessageDto dto) {
    auto message = std::make_shared<ChatMessage>(dto.chatId, dto.clientId, dto.createdAt, dto.id, dto.senderId);
    // The coroutine owns its engine pointer and dto by value, so both stay valid if it suspends
    // here after the caller's loop has moved on.
    const std::optional<QByteArray> key = co_await engine->messageKey(dto);
    if (!key) {
        // Aborts the run, since a page with unopened messages would give a misleadingly short
        // time.
        qFatal("a message did not open");
    }
    message->key = key;
    message->content = MessageContent::fromBytes(MessageCrypto::open(*key, dto.body, E2eEngine::contextOf(dto)));
    co_return message;
}

// QCoro tasks start running when they are called, so the first loop sets every opening going
// before the second awaits any. Awaiting them in sequence keeps the result in page order,
// whichever finishes first.
QCoro::Task<QList<ChatThread::Message>> openPage(std::shared_ptr<E2eEngine> engine, QList<MessageDto> page) {
    std::vector<QCoro::Task<ChatThread::Message>> openings;
    openings.reserve(page.size());
    for (MessageDto &dto : page) {
        openings.push_back(openOne(engine, std::move(dto)));
    }
    QList<ChatThread::Message> opened;
    for (auto &opening : openings) {
        opened.append(co_await std::move(opening));
    }
    co_return opened;
}

void openPageOf200(benchmark::State &state) {
    // The library may call this function several times while it settles the iteration count; the
    // static pair is set up once and its sessions carry on across those calls.
    static Pair pair;
    const QString text = QStringLiteral("Сообщение средней длины, какое обычно пишут в чате, с эмодзи 🙂");
    for (auto _ : state) {
        // Sealing the page is the sender's work and stays outside the timing. Each iteration needs
        // new messages, so that none is opened twice.
        state.PauseTiming();
        QList<MessageDto> page;
        for (int i = 0; i < kPage; ++i) {
            page.append(pair.sendOne(text));
        }
        // Run to its end while the clock is stopped, so this call's work is not charged to the
        // opening.
        runSync(pair.reader.engine->flushHistory());
        state.ResumeTiming();
        const QList<ChatThread::Message> opened = runSync(openPage(pair.reader.engine, std::move(page)));
        benchmark::DoNotOptimize(opened.size());
    }
    state.counters["messages"] = kPage;
}

// Ids run from 1 and equal the times, so the unshuffled list is already in order. Every message
// has its own id and client id, and the senders cycle through 2 to 6: i = 4 gives 6, i = 5 gives
// 2.
std::vector<ChatThread::Message> threadMessages(bool shuffled) {
    std::vector<ChatThread::Message> messages;
    messages.reserve(kThreadSize);
    for (int i = 1; i <= kThreadSize; ++i) {
        messages.push_back(std::make_shared<ChatMessage>(1, uuidV4(), i, i, 2 + i % 5));
    }
    if (shuffled) {
        // The fixed seed repeats the same shuffle, which keeps runs comparable.
        std::shuffle(messages.begin(), messages.end(), std::mt19937(42));
    }
    return messages;
}

void insertIntoThread(benchmark::State &state) {
    // Built once before the loop; the passes insert the same shared messages, so creating them is
    // not timed.
    const std::vector<ChatThread::Message> messages = threadMessages(state.range(0) != 0);
    for (auto _ : state) {
        // A fresh thread per pass, so insertion starts from empty; its destruction falls inside
        // the timing.
        ChatThread thread;
        for (const ChatThread::Message &m : messages) {
            thread.insert(m);
        }
        benchmark::DoNotOptimize(thread.messages.size());
    }
    state.counters["messages"] = kThreadSize;
}

} // namespace

BENCHMARK(openPageOf200)->Name("chats_open_page_of_200_received_messages")->Unit(benchmark::kMillisecond);
// Registers two runs, with shuffled 0 for server order and 1 for the shuffled one.
BENCHMARK(insertIntoThread)
    ->Name("chats_insert_10000_messages_into_a_thread")
    ->ArgName("shuffled")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    return tazu::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
