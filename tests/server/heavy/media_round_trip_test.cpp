/*
 * Sends one file of the largest size through a running server and back, and checks that it returns
 * unchanged while the server's memory stays within a bound. The file goes up into a direct chat
 * and comes down for the other side, with a hash standing in for the original so that the test
 * need not hold two copies. At the end the same file shows who may read it and what is left after
 * deletion.
 */
#include "server/support/conversation_test.h"

#include "crypto/bytes.h"

#include <QCryptographicHash>
#include <QFile>

namespace tazu::test {
namespace {

// The sealed form of the largest file the client sends: 200 MiB of content,
// 9 bytes of header and 16 per 64 KiB slice.
constexpr qint64 kFileSize = 209766409;

// The peak resident memory of a process, in bytes (VmHWM).
qint64 peakMemory(qint64 pid) {
    // The wanted line reads like "VmHWM:   5120 kB": the text after the six-character label is
    // trimmed, cut at the space and multiplied by 1024, giving 5242880. The result is -1 if the
    // process or the line is not found.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

// Cheap to make and different in every slice, so that a misplaced slice shows.
QByteArray largeFile(qint64 size) {
    // One random MiB is reused behind a running 8-byte number. A round is thus 8 bytes longer than
    // sixteen 64 KiB slices, which shifts the block against the slice borders each time. For
    // kFileSize it takes 201 rounds, the last one cut short.
    const QByteArray block = randomBytes(1024 * 1024);
    QByteArray bytes;
    bytes.reserve(size);
    for (qint64 i = 0; bytes.size() < size; ++i) {
        bytes += u64be(i) + block;
    }
    bytes.truncate(size);
    return bytes;
}

class MediaRoundTripTest : public ConversationTest {};

TEST_F(MediaRoundTripTest, TheLargestFileGoesThereAndBackInBoundedMemory) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    const qint64 chat = directChat(alice, bob);
    QByteArray bytes = largeFile(kFileSize);
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    const qint64 before = peakMemory(serverPid());

    const auto stored = http().upload(QStringLiteral("/api/media?chatId=%1").arg(chat), bytes, alice.token);
    ASSERT_EQ(stored.status, 200) << stored.raw.toStdString();
    bytes.clear();
    bytes.squeeze();
    const QString id = QString::fromStdString(stored.body["id"].get<std::string>());

    auto got = call(QStringLiteral("GET"), QStringLiteral("/api/media/%1?cache=2").arg(id), bob);
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.headers.value("content-length"), QByteArray::number(kFileSize));
    EXPECT_EQ(got.raw.size(), kFileSize);
    EXPECT_EQ(QCryptographicHash::hash(got.raw, QCryptographicHash::Sha256), hash);
    // Lets go of the downloaded body, about 200 MiB, once its hash has been compared.
    got = Response{};

    // The mark never falls during the life of a process, so one reading here covers both the
    // upload and the download.
    const qint64 peak = peakMemory(serverPid());
    std::printf("server peak memory: %.1f MiB before, %.1f MiB after a %.1f MiB round trip\n",
                static_cast<double>(before) / (1 << 20), static_cast<double>(peak) / (1 << 20),
                static_cast<double>(kFileSize) / (1 << 20));
    // Without this a failed reading of -1 would pass the upper bound.
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 3 * kFileSize);

    // Carol is not in the chat, so knowing the id does not help her. After the deletion Bob gets
    // 410 and not 404: the server still knows that the file existed.
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/api/media/%1").arg(id), carol).status, 403);
    ASSERT_EQ(call(QStringLiteral("DELETE"), QStringLiteral("/api/media/%1").arg(id), alice).status, 200);
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/api/media/%1").arg(id), bob).status, 410);
}

} // namespace
} // namespace tazu::test
