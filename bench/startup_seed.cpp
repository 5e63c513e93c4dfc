// Prepares the account that bench/startup signs in with, on the stand-in
// server at the address given as the only argument. Run it with the HOME,
// XDG folders and session bus (holding an unlocked secure store) of the
// program's runs: the account registers there as the program would, so its
// session lands in the secure store and its device state in the data folder.
// Then 70 other accounts give it 100 chats: 69 direct chats (each peer with
// a picture, three messages, every other chat left unread), 30 groups with
// pictures, and last a direct chat of 10,000 messages, sealed by the real
// engines both ways, which becomes the top of the list. Prints "seeded" at
// the end; any failure ends it with code 1.

#include "smoke_run.h"

#include "app/data/fake_secure_store.h"
#include "app/data/message_content.h"
#include "app/media/media_service.h"
#include "app/prefs.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/groups_model.h"
#include "app/state/tazu_client.h"
#include "crypto/login_keys.h"
#include "e2e/e2e_engine.h"
#include "protocol/chat_dto.h"
#include "server/support/test_socket.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace tazu;
using namespace tazu::test;

const int kPeers = tazu::bench::sized(69, 3);
const int kGroups = tazu::bench::sized(30, 1);
constexpr int kGroupSize = 3;
const int kLongChat = tazu::bench::sized(10000, 20);
const int kBatch = tazu::bench::sized(100, 10);
constexpr int kWaitMs = 120000;

bool spinUntil(const std::function<bool()> &done) {
    return waitUntil(done, kWaitMs);
}

void require(bool held, const char *what) {
    if (!held) {
        throw std::runtime_error(what);
    }
}

// Tasks start as they are made: this waits for every one of them.
template<typename T>
QCoro::Task<std::vector<T>> allOf(std::vector<QCoro::Task<T>> tasks) {
    std::vector<T> results;
    results.reserve(tasks.size());
    for (QCoro::Task<T> &task : tasks) {
        results.push_back(co_await std::move(task));
    }
    co_return results;
}

QCoro::Task<int> finished(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return 0;
}

// A picture of its own colour for each index, as PNG bytes.
QByteArray picture(int index) {
    QImage image(160, 160, QImage::Format_RGB32);
    const QColor colour = QColor::fromHsv((index * 47) % 360, 160, 220);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 160, 160);
    gradient.setColorAt(0, colour);
    gradient.setColorAt(1, colour.darker(160));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ClientTimings timings() {
    ClientTimings made;
    made.registrationIterations = LoginKeys::minIterations;
    made.e2e.historyFlush = std::chrono::milliseconds(50);
    return made;
}

bool ready(const TazuClient &client) {
    return client.e2e().ready() && client.chats().loaded() && client.connection() == RealtimeState::online;
}

QCoro::Task<void> withPicture(TazuClient &client, int index) {
    const QString id = co_await client.media().uploadPublic(picture(index));
    Json pictures = Json::object();
    pictures["avatar"] = id.toStdString();
    co_await client.setPictures(std::move(pictures));
}

QCoro::Task<MessageDto> post(TazuClient &from, qint64 chatId, QString text) {
    const QString clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray body = MessageContent::text(std::move(text)).toBytes();
    co_return co_await from.e2e().engine()->send(chatId, clientId, {}, body);
}

QCoro::Task<qint64> groupOf(TazuClient &owner, int index, QList<UserPublic> members) {
    const qint64 chatId = co_await owner.groups().create(QStringLiteral("Группа %1").arg(index + 1), members);
    const QString id = co_await owner.media().uploadPublic(picture(1000 + index));
    Json face = Json::object();
    face["avatar"] = id.toStdString();
    Json changes = Json::object();
    changes["face"] = std::move(face);
    co_await owner.groups().configure(chatId, std::move(changes));
    co_return chatId;
}

QString line(int index) {
    static const QStringList words{QStringLiteral("Привет, как дела?"),
                                   QStringLiteral("Завтра в десять у входа, не опаздывай."),
                                   QStringLiteral("Посмотри, что я нашёл: очень похоже на то, о чём мы говорили вчера "
                                                  "вечером, только короче и понятнее."),
                                   QStringLiteral("Ок 👍"),
                                   QStringLiteral("Отправил файлы, проверь почту, пожалуйста.")};
    return QStringLiteral("%1 (%2)").arg(words[index % words.size()]).arg(index + 1);
}

// One account of the seed: its settings and secure store, and its client.
struct Peer {
    std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
    std::unique_ptr<TazuClient> client;
};

void seed(const QString &server) {
    QElapsedTimer clock;
    clock.start();
    // The program's own settings and secure store.
    TazuClient main(Prefs::open(), std::nullopt, nullptr, timings());
    runSync(main.registerAccount(server, QStringLiteral("bench"), QStringLiteral("Тестовый Пользователь"),
                                 QStringLiteral("bench-password")));
    require(spinUntil([&] { return ready(main); }), "the account did not come online");
    const UserPublic me = main.me()->user;

    std::vector<Peer> peers(kPeers + 1);
    std::vector<QCoro::Task<int>> registering;
    for (int i = 0; i < int(peers.size()); ++i) {
        Peer &peer = peers[size_t(i)];
        auto prefs = std::make_unique<Prefs>(std::make_unique<QSettings>(
            peer.dir->filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
        peer.client = std::make_unique<TazuClient>(std::move(prefs), std::nullopt,
                                                   std::make_unique<FakeSecureStore>(), timings());
        const QString name = QStringLiteral("peer%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        registering.push_back(finished(peer.client->registerAccount(
            server, name, QStringLiteral("Собеседник %1").arg(i + 1), name + QStringLiteral("-password"))));
    }
    runSync(allOf(std::move(registering)));
    require(spinUntil([&] {
                return std::all_of(peers.begin(), peers.end(), [](const Peer &p) { return ready(*p.client); });
            }),
            "the peers did not come online");
    std::fprintf(stderr, "seed: %d accounts in %lld ms\n", int(peers.size()) + 1, clock.elapsed());

    std::vector<QCoro::Task<int>> pictures;
    std::vector<QCoro::Task<qint64>> opening;
    for (int i = 0; i < int(peers.size()); ++i) {
        pictures.push_back(finished(withPicture(*peers[size_t(i)].client, i)));
        opening.push_back(peers[size_t(i)].client->chats().openDirect(me));
    }
    runSync(allOf(std::move(pictures)));
    const std::vector<qint64> directs = runSync(allOf(std::move(opening)));

    // Three messages from each of the first peers; the long chat's peer is the last.
    std::vector<QCoro::Task<MessageDto>> posting;
    for (int i = 0; i < kPeers; ++i) {
        for (int n = 0; n < 3; ++n) {
            posting.push_back(post(*peers[size_t(i)].client, directs[size_t(i)], line(i * 3 + n)));
        }
    }
    runSync(allOf(std::move(posting)));
    posting.clear();

    std::vector<QCoro::Task<qint64>> grouping;
    for (int g = 0; g < kGroups; ++g) {
        QList<UserPublic> members;
        for (int m = 0; m < kGroupSize; ++m) {
            members.append(peers[size_t((g * kGroupSize + m) % kPeers)].client->me()->user);
        }
        grouping.push_back(groupOf(main, g, members));
    }
    const std::vector<qint64> groups = runSync(allOf(std::move(grouping)));
    require(spinUntil([&] {
                for (int g = 0; g < kGroups; ++g) {
                    if (!peers[size_t((g * kGroupSize) % kPeers)].client->chats().byId(groups[size_t(g)])) {
                        return false;
                    }
                }
                return true;
            }),
            "the groups did not reach their members");
    for (int g = 0; g < kGroups; ++g) {
        posting.push_back(post(*peers[size_t((g * kGroupSize) % kPeers)].client, groups[size_t(g)], line(g)));
    }
    runSync(allOf(std::move(posting)));
    posting.clear();
    std::fprintf(stderr, "seed: %d chats in %lld ms\n", kPeers + kGroups, clock.elapsed());

    // The long chat, both ways, in batches sent at once.
    TazuClient &other = *peers.back().client;
    const qint64 longChat = directs.back();
    require(spinUntil([&] { return main.chats().byId(longChat).has_value(); }), "the long chat did not open");
    qint64 lastId = 0;
    for (int sent = 0; sent < kLongChat; sent += kBatch) {
        TazuClient &from = (sent / kBatch) % 2 == 0 ? other : main;
        for (int n = sent; n < sent + kBatch; ++n) {
            posting.push_back(post(from, longChat, line(n)));
        }
        for (const MessageDto &dto : runSync(allOf(std::move(posting)))) {
            lastId = std::max(lastId, dto.id);
        }
        posting.clear();
    }
    std::fprintf(stderr, "seed: %d messages in %lld ms\n", kLongChat, clock.elapsed());

    // Everything received and opened on the account's device, half the
    // direct chats and the long one read, and its history flushed.
    require(spinUntil([&] {
                const std::optional<ChatDto> chat = main.chats().byId(longChat);
                return chat && chat->lastMessage && chat->lastMessage->id == lastId;
            }),
            "the long chat did not arrive");
    std::vector<QCoro::Task<int>> reading;
    for (int i = 0; i < kPeers; i += 2) {
        reading.push_back(finished(main.chats().markRead(directs[size_t(i)])));
    }
    reading.push_back(finished(main.chats().markRead(longChat)));
    runSync(allOf(std::move(reading)));
    runSync(main.e2e().flushHistory());
    (void)waitUntil([] { return false; }, 1000);
    std::fprintf(stderr, "seed: done in %lld ms\n", clock.elapsed());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The program's names: its settings and data folders follow them.
    QCoreApplication::setOrganizationName(QStringLiteral("Tazu"));
    QCoreApplication::setApplicationName(QStringLiteral("Tazu"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: startup_seed <server address>\n");
        return 2;
    }
    try {
        seed(QString::fromLocal8Bit(argv[1]));
    } catch (const TazuError &error) {
        std::fprintf(stderr, "seed: %s\n", qUtf8Printable(error.message()));
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "seed: %s\n", error.what());
        return 1;
    }
    std::printf("seeded\n");
    return 0;
}
