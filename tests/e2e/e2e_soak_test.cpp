// A seeded random life of three users with six devices in two chats: sends,
// edits, reads in random order, restarts, re-registrations and replies that
// come back in reverse order. At the end every device must read every
// message meant for its account that was sealed after the device registered
// or whose history record for its account holds the key.

#include "e2e_world.h"

#include "crypto/history_crypto.h"
#include "crypto/message_crypto.h"

#include <QProcessEnvironment>

#include <algorithm>
#include <random>

using namespace tazu;
using namespace tazu::test;

namespace {

struct Chat final {
    qint64 id = 0;
    QList<qint64> members;
};

struct Sent final {
    qint64 chatId = 0;
    qint64 id = 0;
    qint64 senderId = 0;
    QString text;
    // When its latest version was sealed, on the soak's own clock.
    qint64 sealedAt = 0;
};

struct Phone final {
    std::unique_ptr<TestDevice> device;
    // When its current server device finished registering, on the soak's clock.
    qint64 registeredAt = 0;
};

class E2eSoak : public E2eWorld {
protected:
    void run(quint32 seed, int steps) {
        _rng.seed(seed);
        for (int u = 0; u < 3; ++u) {
            _accounts.append(account());
        }
        _chats.append(Chat{server().groupChat({_accounts[0].userId, _accounts[1].userId, _accounts[2].userId}),
                           {_accounts[0].userId, _accounts[1].userId, _accounts[2].userId}});
        _chats.append(Chat{server().directChat(_accounts[0].userId, _accounts[1].userId),
                           {_accounts[0].userId, _accounts[1].userId}});
        for (int i = 0; i < 6; ++i) {
            Phone phone;
            phone.device = device(_accounts[i % 3]);
            phone.registeredAt = ++_clock;
            _phones.push_back(std::move(phone));
        }
        for (int step = 0; step < steps; ++step) {
            const int roll = pick(100);
            if (roll < 35) {
                sendOne();
            } else if (roll < 45) {
                editOne();
            } else if (roll < 75) {
                readSome(false);
            } else if (roll < 83) {
                pickPhone().device->restart();
            } else if (roll < 88) {
                Phone &phone = pickPhone();
                phone.device->reRegister();
                phone.registeredAt = ++_clock;
            } else {
                sendTwoAnsweredInReverse();
            }
            if (pick(4) == 0) {
                spinFor(15);
            }
        }
        // Let every device read what it can and upload its records, then check.
        for (Phone &phone : _phones) {
            readSome(true, &phone);
        }
        for (Phone &phone : _phones) {
            runSync(phone.device->engine().flushHistory());
        }
        for (Phone &phone : _phones) {
            check(phone);
        }
        EXPECT_GT(_sent.size(), static_cast<qsizetype>(steps / 4));
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_rng); }
    Phone &pickPhone() { return _phones[static_cast<size_t>(pick(static_cast<int>(_phones.size())))]; }

    QList<Chat> chatsOf(qint64 userId) const {
        QList<Chat> out;
        for (const Chat &chat : _chats) {
            if (chat.members.contains(userId)) {
                out.append(chat);
            }
        }
        return out;
    }

    void sendOne() {
        Phone &phone = pickPhone();
        const QList<Chat> chats = chatsOf(phone.device->userId());
        const Chat &chat = chats[pick(static_cast<int>(chats.size()))];
        const QString text = QStringLiteral("сообщение %1").arg(_sent.size());
        const qint64 at = ++_clock;
        const MessageDto sent = phone.device->send(chat.id, text);
        _sent.append(Sent{chat.id, sent.id, sent.senderId, text, at});
    }

    void editOne() {
        if (_sent.isEmpty()) {
            return;
        }
        Sent &target = _sent[pick(static_cast<int>(_sent.size()))];
        std::vector<Phone *> own;
        for (Phone &phone : _phones) {
            if (phone.device->userId() == target.senderId) {
                own.push_back(&phone);
            }
        }
        TestDevice &editor = *own[static_cast<size_t>(pick(static_cast<int>(own.size())))]->device;
        target.text = QStringLiteral("%1, правка %2").arg(target.text).arg(_clock);
        target.sealedAt = ++_clock;
        (void)editor.edit(message(editor, target.chatId, target.id), target.text);
    }

    // Reads messages of the device's chats in random order; mid-run a
    // message may be unreadable (sent before the device registered).
    void readSome(bool all, Phone *only = nullptr) {
        Phone &phone = only ? *only : pickPhone();
        QList<MessageDto> inbox;
        for (const Chat &chat : chatsOf(phone.device->userId())) {
            inbox.append(phone.device->messages(chat.id));
        }
        std::shuffle(inbox.begin(), inbox.end(), _rng);
        const qsizetype count = all ? inbox.size() : std::min<qsizetype>(inbox.size(), 1 + pick(6));
        for (qsizetype i = 0; i < count; ++i) {
            try {
                (void)phone.device->read(inbox[i]);
            } catch (const std::exception &) {
            }
        }
    }

    void sendTwoAnsweredInReverse() {
        Phone &phone = pickPhone();
        TestDevice &sender = *phone.device;
        const QList<Chat> chats = chatsOf(sender.userId());
        const Chat &chat = chats[pick(static_cast<int>(chats.size()))];
        const QString firstText = QStringLiteral("пара %1 а").arg(_clock);
        const QString secondText = QStringLiteral("пара %1 б").arg(_clock);
        const auto where = pick(2) == 0 ? GatedTransport::Hold::beforeServer : GatedTransport::Hold::afterServer;
        sender.gate().hold(QStringLiteral("POST"), QStringLiteral("/api/chats/*/messages"), where);
        const qint64 firstAt = ++_clock;
        auto first = sender.engine().send(chat.id, QStringLiteral("p%1a").arg(firstAt), {}, firstText.toUtf8());
        const qint64 secondAt = ++_clock;
        auto second = sender.engine().send(chat.id, QStringLiteral("p%1b").arg(secondAt), {}, secondText.toUtf8());
        ASSERT_TRUE(spinUntil([&] { return sender.gate().held() == 2; }));
        sender.gate().stopHolding();
        sender.gate().release(1);
        const MessageDto two = runSync(std::move(second));
        sender.gate().release(0);
        const MessageDto one = runSync(std::move(first));
        _sent.append(Sent{chat.id, one.id, one.senderId, firstText, firstAt});
        _sent.append(Sent{chat.id, two.id, two.senderId, secondText, secondAt});
    }

    // Whether the account's record on the server holds the key of this version.
    static bool recordOpens(const MessageDto &message, const AccountVault &vault) {
        if (!message.history) {
            return false;
        }
        try {
            const MessageContext context = E2eEngine::contextOf(message);
            (void)MessageCrypto::open(HistoryCrypto::open(vault.history(), *message.history, context),
                                      message.body, context);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }

    void check(Phone &phone) {
        TestDevice &reader = *phone.device;
        QHash<qint64, MessageDto> inbox;
        for (const Chat &chat : chatsOf(reader.userId())) {
            for (const MessageDto &m : reader.messages(chat.id)) {
                inbox.insert(m.id, m);
            }
        }
        for (const Sent &sent : _sent) {
            if (!inbox.contains(sent.id)) {
                continue;
            }
            const MessageDto got = inbox.value(sent.id);
            if (sent.sealedAt < phone.registeredAt && !recordOpens(got, reader.vault())) {
                continue;
            }
            SCOPED_TRACE(QStringLiteral("device %1 message %2").arg(reader.deviceId()).arg(sent.id).toStdString());
            try {
                EXPECT_EQ(reader.read(got), sent.text);
            } catch (const std::exception &e) {
                ADD_FAILURE() << e.what() << " (from device " << got.senderDevice.value_or(0) << ", sealed at "
                              << sent.sealedAt << ", registered at " << phone.registeredAt << ")";
            }
        }
    }

    std::mt19937 _rng;
    qint64 _clock = 0;
    QList<ScenarioAccount> _accounts;
    QList<Chat> _chats;
    std::vector<Phone> _phones;
    QList<Sent> _sent;
};

TEST_F(E2eSoak, SeededRandomLifeLeavesEveryMessageReadable) {
    // TAZU_SOAK_SEED replays one seed; TAZU_SOAK_STEPS makes the run longer.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const quint32 seed = env.value(QStringLiteral("TAZU_SOAK_SEED"), QStringLiteral("20240521")).toUInt();
    const int steps = env.value(QStringLiteral("TAZU_SOAK_STEPS"), QStringLiteral("160")).toInt();
    SCOPED_TRACE(QStringLiteral("seed %1").arg(seed).toStdString());
    run(seed, steps);
}

} // namespace
