/*
 * Connects two peers over loopback and uses the file channel between them: its announcement, a
 * large transfer, texts and bytes, and closing. Each test negotiates from side a first; the
 * channel tests then wait for open(), and only after that use files.local and files.remote.
 * Received data is gathered by signal handlers connected before the sending starts, and spin runs
 * the event loop until it has come.
 */
#include "rtc_test_util.h"

#include "app/rtc/rtc_sdp.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr qint64 kMiB = 1024 * 1024;

TEST(RtcConnect, CandidatesNameLoopbackAndTheirMidAndBothSidesConnect) {
    FilePair files;
    runSync(files.pair.negotiate(files.pair.a));
    ASSERT_TRUE(files.pair.waitConnected());
    for (RtcSide *side : {&files.pair.a, &files.pair.b}) {
        ASSERT_FALSE(side->sent.isEmpty());
        for (const Json &json : side->sent) {
            const RtcIceCandidate candidate = candidateOf(json);
            const QStringList fields = candidate.candidate.split(QLatin1Char(' '));
            // Split at spaces, a candidate has at least eight fields: foundation, component,
            // transport, priority, address, port, "typ" and the type. The address is therefore
            // field 4.
            ASSERT_GE(fields.size(), 8) << candidate.candidate.toStdString();
            EXPECT_EQ(fields[4], QStringLiteral("127.0.0.1"));
            ASSERT_TRUE(candidate.sdpMLineIndex.has_value());
            ASSERT_TRUE(candidate.sdpMid.has_value());
            EXPECT_FALSE(candidate.sdpMid->isEmpty());
        }
    }
    // The mid is that of the candidate's m-line in the offer that went out.
    const RtcSessionDescription offer = runSync(files.pair.a.pc->createOffer(RtcOfferOptions{}));
    // The offer is made anew after negotiation; its m-line at the candidate's index must carry the
    // mid that was sent with the candidate.
    const auto sdp = rtc::parseSdp(offer.sdp);
    const RtcIceCandidate first = candidateOf(files.pair.a.sent.first());
    EXPECT_EQ(rtc::midAt(*sdp, static_cast<guint>(*first.sdpMLineIndex)), first.sdpMid);
}

TEST(RtcDataChannel, FileChannelIsAnnouncedAndOpensOnBothSides) {
    FilePair files;
    runSync(files.pair.negotiate(files.pair.a));
    ASSERT_TRUE(files.open());
    EXPECT_EQ(files.remote->label(), QStringLiteral("file"));
    EXPECT_EQ(files.remote->protocol(), QStringLiteral("sctp"));
    // Without negotiation the engine picks the stream by its DTLS role.
    EXPECT_GE(files.local->id(), 0);
    EXPECT_EQ(files.remote->id(), files.local->id());
}

TEST(RtcDataChannel, SixteenMebibytesArriveInOrderAndIntact) {
    FilePair files;
    runSync(files.pair.negotiate(files.pair.a));
    ASSERT_TRUE(files.open());
    // 16 * 1048576 = 16777216 bytes.
    constexpr qint64 total = 16 * kMiB;
    QByteArray source(static_cast<qsizetype>(total), Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(47);
    // Fills whole 32-bit words: 16777216 / 4 = 4194304, with no remainder, so no byte of the
    // uninitialized array is left unset.
    random.fillRange(reinterpret_cast<quint32 *>(source.data()), source.size() / 4);
    // Fed piece by piece in order of arrival: a lost, changed or swapped piece gives another
    // digest, and no second copy of the data is kept.
    QCryptographicHash received(QCryptographicHash::Sha256);
    qint64 arrived = 0;
    QObject::connect(files.remote.get(), &RtcDataChannel::binaryMessage, files.remote.get(),
                     [&](const QByteArray &bytes) {
                         received.addData(bytes);
                         arrived += bytes.size();
                     });
    // The sender asks for each piece by offset and size. The lambda refers to source, which stays
    // alive as runSync waits for the sending to end.
    runSync(sendPaced(files.local, total, [&source](qint64 offset, qint64 size) {
        return source.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(size));
    }));
    // Waits for at least the total, so surplus bytes fail the exact comparison below instead of
    // running into the timeout.
    ASSERT_TRUE(spin([&] { return arrived >= total; }, 60000)) << arrived;
    EXPECT_EQ(arrived, total);
    EXPECT_EQ(received.result(), QCryptographicHash::hash(source, QCryptographicHash::Sha256));
}

TEST(RtcDataChannel, TextsArriveAsTextsAndBytesAsBytesAndEmptyOnesAreRefused) {
    FilePair files;
    runSync(files.pair.negotiate(files.pair.a));
    ASSERT_TRUE(files.open());
    // Two separate lists, so a text delivered as bytes, or the reverse, shows up in the wrong one.
    QStringList texts;
    QList<QByteArray> blobs;
    QObject::connect(files.remote.get(), &RtcDataChannel::textMessage, files.remote.get(),
                     [&](const QString &text) { texts.append(text); });
    QObject::connect(files.remote.get(), &RtcDataChannel::binaryMessage, files.remote.get(),
                     [&](const QByteArray &bytes) { blobs.append(bytes); });
    files.local->sendText(QStringLiteral("привет"));
    // The engine would fail an empty message and close the channel: refused
    // here, and the channel goes on.
    EXPECT_THROW(files.local->sendText(QString()), StateError);
    EXPECT_THROW(files.local->sendBinary(QByteArray()), StateError);
    // Starts with a zero byte: the literal keeps its length of 3, and a path that treated the data
    // as a C string would lose it.
    files.local->sendBinary(QByteArrayLiteral("\x00\x01\x02"));
    // Sent after both refusals, so its arrival shows that they left the channel working.
    files.local->sendText(QStringLiteral("{\"k\":\"fx-done\"}"));
    ASSERT_TRUE(spin([&] { return texts.size() == 2 && blobs.size() == 1; }))
        << texts.join(QLatin1Char('|')).toStdString() << " " << blobs.size();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("привет"), QStringLiteral("{\"k\":\"fx-done\"}")}));
    EXPECT_EQ(blobs, (QList<QByteArray>{QByteArrayLiteral("\x00\x01\x02")}));
    EXPECT_TRUE(files.local->isOpen());
    // And back.
    QStringList back;
    QObject::connect(files.local.get(), &RtcDataChannel::textMessage, files.local.get(),
                     [&](const QString &text) { back.append(text); });
    files.remote->sendText(QStringLiteral("ответ"));
    ASSERT_TRUE(spin([&] { return !back.isEmpty(); }));
    EXPECT_EQ(back.first(), QStringLiteral("ответ"));
}

TEST(RtcDataChannel, PeerSeesTheCloseAndLaterSendsFail) {
    FilePair files;
    runSync(files.pair.negotiate(files.pair.a));
    ASSERT_TRUE(files.open());
    // Set by the signal, which is connected before close() so that it cannot be missed.
    bool remoteClosed = false;
    QObject::connect(files.remote.get(), &RtcDataChannel::closed, files.remote.get(),
                     [&] { remoteClosed = true; });
    files.local->close();
    // The closing side refuses at once, before the event loop has run again.
    EXPECT_THROW(files.local->sendText(QStringLiteral("поздно")), StateError);
    // The other side learns of the close only through the event loop; from then on it must refuse
    // to send as well.
    ASSERT_TRUE(spin([&] { return remoteClosed; }));
    EXPECT_FALSE(files.remote->isOpen());
    EXPECT_THROW(files.remote->sendBinary(QByteArrayLiteral("x")), StateError);
}

} // namespace
} // namespace tazu::test
