// The local-network link: the listener's certificate read back by OpenSSL,
// the offer's JSON form, the listener and the connector over 127.0.0.1 with
// short timers, and which interface addresses are offered.

#include "app/data/qstring_print.h"
#include "app/p2p/support/lan_test_support.h"
#include "app/p2p/support/transfer_test_support.h"

#include <QElapsedTimer>
#include <QSslKey>
#include <QThread>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace tazu::test {
namespace {

// The BIO only reads from pem's own memory, so it is freed here while pem is still alive. The
// certificate belongs to the caller, who releases it with X509_free; text that does not parse
// gives null.
X509 *certificateOf(const QByteArray &pem) {
    BIO *bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return certificate;
}

// Works as certificateOf does, for a private key without a passphrase; the caller releases the
// result with EVP_PKEY_free.
EVP_PKEY *keyOf(const QByteArray &pem) {
    BIO *bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

// The name must hold one entry, a common name stored as UTF8String. The string type is checked
// apart from the bytes, since "Tazu" has the same bytes in other ASN.1 string types. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void expectTazuName(const X509_NAME *name) {
    ASSERT_EQ(X509_NAME_entry_count(name), 1);
    const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, 0);
    EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), NID_commonName);
    const ASN1_STRING *value = X509_NAME_ENTRY_get_data(entry);
    EXPECT_EQ(ASN1_STRING_type(value), V_ASN1_UTF8STRING);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value)),
        "Tazu");
}

// PEM text: 64-character lines and a final line feed.
void expectPemLines(const QByteArray &pem, const QByteArray &label) {
    EXPECT_TRUE(pem.startsWith("-----BEGIN " + label + "-----\n"));
    EXPECT_TRUE(pem.endsWith("-----END " + label + "-----\n"));
    const QList<QByteArray> lines = pem.trimmed().split('\n');
    for (qsizetype i = 1; i + 2 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), 64) << "line " << i;
    }
    EXPECT_LE(lines[lines.size() - 2].size(), 64);
}

// TearDown also runs when a failed ASSERT ended the test early, so settle() is called after those
// tests too.
class LanLink : public ::testing::Test {
protected:
    void TearDown() override { settle(); }
};

TEST_F(LanLink, TimingsOfProduction) {
    // Built by default, unlike the shortTimings() of the other tests. count() gives bare ticks, so
    // a field changed from milliseconds to seconds fails here even if it lasts as long as before.
    const TransferTimings timings;
    EXPECT_EQ(timings.bufferPoll.count(), 50);
    EXPECT_EQ(timings.listenerLife.count(), 60'000);
    EXPECT_EQ(timings.helloLimit.count(), 15'000);
    EXPECT_EQ(timings.connectLimit.count(), 5'000);
}

TEST_F(LanLink, IdentityAsOpenSslReadsIt) {
    const LanIdentity identity = LanIdentity::generate();
    expectPemLines(identity.certificatePem, "CERTIFICATE");
    expectPemLines(identity.keyPem, "EC PRIVATE KEY");

    X509 *certificate = certificateOf(identity.certificatePem);
    ASSERT_TRUE(certificate);
    EXPECT_EQ(X509_get_version(certificate), X509_VERSION_3);
    EXPECT_EQ(X509_get_ext_count(certificate), 0);
    expectTazuName(X509_get_issuer_name(certificate));
    expectTazuName(X509_get_subject_name(certificate));

    // The get0 calls lend pointers into the certificate; they are not freed here and must not be
    // used after X509_free below.
    const X509_ALGOR *algorithm = nullptr;
    X509_get0_signature(nullptr, &algorithm, certificate);
    const ASN1_OBJECT *oid = nullptr;
    int parameterType = 0;
    X509_ALGOR_get0(&oid, &parameterType, nullptr, algorithm);
    EXPECT_EQ(OBJ_obj2nid(oid), NID_ecdsa_with_SHA256);
    // V_ASN1_UNDEF means the parameter field is absent; an explicit ASN.1 NULL would give another
    // type and fail.
    EXPECT_EQ(parameterType, V_ASN1_UNDEF) << "no parameters";
    EXPECT_EQ(X509_get_signature_nid(certificate), NID_ecdsa_with_SHA256);

    const ASN1_TIME *notBefore = X509_get0_notBefore(certificate);
    const ASN1_TIME *notAfter = X509_get0_notAfter(certificate);
    EXPECT_EQ(ASN1_STRING_type(notBefore), V_ASN1_UTCTIME);
    EXPECT_EQ(ASN1_STRING_type(notAfter), V_ASN1_UTCTIME);
    // Seconds from now, whole: a second that passes since the certificate was made turns "2 days" into
    // "1 day and 86,399 seconds".
    const auto fromNow = [](const ASN1_TIME *time) {
        // A null start time makes ASN1_TIME_diff count from now. Days and seconds carry the same
        // sign, so they can simply be added up.
        int days = 0;
        int seconds = 0;
        EXPECT_EQ(ASN1_TIME_diff(&days, &seconds, nullptr, time), 1);
        return qint64(days) * 86400 + seconds;
    };
    // The certificate is valid from one day ago until two days ahead. fromNow(notBefore) is
    // therefore about -86,400 and the sum about 0; the 60 seconds allow for the time since
    // generate() ran.
    EXPECT_LE(std::abs(fromNow(notBefore) + 86400), 60);
    EXPECT_LE(std::abs(fromNow(notAfter) - 2 * 86400), 60);

    // With null as its second argument the call allocates a new BIGNUM, which this test must free.
    BIGNUM *serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
    ASSERT_TRUE(serial);
    EXPECT_FALSE(BN_is_negative(serial));
    EXPECT_FALSE(BN_is_zero(serial));
    // 16 bytes are 128 bits, and a clear top bit leaves at most 127. It also keeps the DER integer
    // positive without an extra leading zero byte.
    EXPECT_LE(BN_num_bits(serial), 127) << "16 bytes with the top bit cleared";
    BN_free(serial);

    // The public key is borrowed from the certificate, so all comparisons with it come before
    // X509_free.
    EVP_PKEY *publicKey = X509_get0_pubkey(certificate);
    ASSERT_TRUE(publicKey);
    char group[64] = {};
    ASSERT_EQ(EVP_PKEY_get_group_name(publicKey, group, sizeof group, nullptr), 1);
    EXPECT_STREQ(group, "prime256v1");
    const ASN1_BIT_STRING *point = X509_get0_pubkey_bitstr(certificate);
    // An uncompressed P-256 point is one format byte and two 32-byte coordinates: 1 + 32 + 32 =
    // 65.
    ASSERT_EQ(ASN1_STRING_length(point), 65);
    EXPECT_EQ(ASN1_STRING_get0_data(point)[0], 0x04) << "uncompressed";
    // Verifying with the certificate's own public key shows that it is self-signed.
    EXPECT_EQ(X509_verify(certificate, publicKey), 1);

    EVP_PKEY *key = keyOf(identity.keyPem);
    ASSERT_TRUE(key);
    // The private key must belong to the certificate's public key, or a TLS handshake with the
    // pair would fail.
    EXPECT_EQ(EVP_PKEY_eq(key, publicKey), 1);
    EVP_PKEY_free(key);
    // SEC1: version 1, a 32-byte scalar, the curve and the public point.
    const QByteArray keyDer = QByteArray::fromBase64(identity.keyPem.split('\n').mid(1, 2).join());
    // The first two body lines, 128 Base64 characters, decode to 96 bytes, more than enough for
    // this prefix: a sequence of 119 bytes, the integer 1 and the header of a 32-byte octet
    // string.
    EXPECT_TRUE(keyDer.startsWith(QByteArray::fromHex("30770201010420")));

    // Given a null pointer, i2d_X509 allocates the buffer itself. The QByteArray copies the bytes,
    // so the buffer can go back through OPENSSL_free before they are hashed.
    unsigned char *der = nullptr;
    const int derSize = i2d_X509(certificate, &der);
    ASSERT_GT(derSize, 0);
    const QByteArray certificateDer(reinterpret_cast<const char *>(der), derSize);
    OPENSSL_free(der);
    X509_free(certificate);
    // The fingerprint is the hash of the DER bytes, not of the PEM text, so line breaks in the PEM
    // do not affect it.
    EXPECT_EQ(identity.fingerprint, sha256(certificateDer));
    EXPECT_EQ(LanIdentity::fingerprintOf(certificateDer), identity.fingerprint);

    // Qt has to read the same PEM texts as OpenSSL and arrive at the same fingerprint.
    const QSslCertificate qtCertificate(identity.certificatePem, QSsl::Pem);
    EXPECT_FALSE(qtCertificate.isNull());
    EXPECT_EQ(qtCertificate.digest(QCryptographicHash::Sha256), identity.fingerprint);
    EXPECT_FALSE(QSslKey(identity.keyPem, QSsl::Ec, QSsl::Pem).isNull());
}

TEST_F(LanLink, OfferJson) {
    const LanOffer offer{{QStringLiteral("192.168.1.5"), QStringLiteral("2001:db8::1")}, 4433, QByteArray(32, 'f'),
        QByteArray(32, 't')};
    const Json json = offer.toJson();
    // Comparing the whole text fixes the short key names and their order, which is not
    // alphabetical: "p" stands before "fp".
    EXPECT_EQ(json.dump(), R"({"a":["192.168.1.5","2001:db8::1"],"p":4433,"fp":")" + offer.fingerprint.toBase64().toStdString() +
                               R"(","t":")" + offer.token.toBase64().toStdString() + R"("})");
    const auto back = LanOffer::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->addresses, offer.addresses);
    EXPECT_EQ(back->port, 4433);
    EXPECT_EQ(back->fingerprint, offer.fingerprint);
    EXPECT_EQ(back->token, offer.token);

    // Each row replaces one field of an otherwise valid offer, so a refusal can only come from
    // that field. Port 65,536 would wrap to 0 if cut to 16 bits. The 32-byte fingerprint takes 44
    // Base64 characters with its padding, and the row without it has 43.
    const struct {
        const char *name;
        const char *key;
        Json value;
    } refused[] = {
        {"port as text", "p", "4433"},
        {"port 0", "p", 0},
        {"port 65536", "p", 65'536},
        {"port 2^63", "p", Json::parse("9223372036854775808")},
        {"port beyond 64 bits", "p", Json::parse("123456789012345678901234567890")},
        {"negative port", "p", -443},
        {"address as number", "a", Json::parse(R"(["10.0.0.1", 7])")},
        {"addresses not a list", "a", "10.0.0.1"},
        {"unpadded fingerprint", "fp", QByteArray(32, 'f').toBase64(QByteArray::OmitTrailingEquals).toStdString()},
        {"token not base64", "t", "*not base64*"},
        {"fingerprint as number", "fp", 5},
    };
    for (const auto &test : refused) {
        SCOPED_TRACE(test.name);
        // A fresh copy for each row keeps one bad value from hiding whether the next is refused.
        Json changed = json;
        changed[test.key] = test.value;
        EXPECT_FALSE(LanOffer::fromJson(changed));
    }
    Json missing = json;
    missing.erase("t");
    EXPECT_FALSE(LanOffer::fromJson(missing));
    // Valid JSON that is not an object must give no offer either.
    EXPECT_FALSE(LanOffer::fromJson(Json::array()));
}

TEST_F(LanLink, OfferedAddresses) {
    const auto addresses = [](const QStringList &texts) {
        QList<QHostAddress> list;
        for (const QString &text : texts) {
            list.append(QHostAddress(text));
        }
        return lanAddresses(list);
    };
    // Loopback and link-local addresses are left out for both IPv4 and IPv6; a list of nothing
    // else comes out empty.
    EXPECT_TRUE(addresses({"127.0.0.1", "::1", "169.254.10.2", "fe80::1"}).isEmpty());
    // The remaining addresses keep the order they were given in.
    EXPECT_EQ(addresses({"127.0.0.1", "192.168.1.5", "fe80::1", "2001:db8::1", "10.0.0.2"}),
        (QStringList{"192.168.1.5", "2001:db8::1", "10.0.0.2"}));
    const AddressSource nothing = [] { return QStringList(); };
    EXPECT_FALSE(runSync(LanServer::start(nothing, shortTimings()))) << "no address, no offer";
}

TEST_F(LanLink, PinnedLinkCarriesMessagesBothWays) {
    auto server = startServer();
    ASSERT_TRUE(server);
    LanOffer offer = server->offer();
    // Names are never looked up; only the address is tried.
    offer.addresses.prepend(QStringLiteral("nowhere.invalid"));
    const auto fetching = runSync(lanConnect(offer, shortTimings(), LanTargets::loopbackToo));
    ASSERT_TRUE(fetching);
    const auto serving = runSync(acceptedBy(server));
    ASSERT_TRUE(serving);
    runSync(fetching->sendText(QStringLiteral("{\"t\":\"get\"}")));
    EXPECT_EQ(nextOf(*serving), TransferMessage(QStringLiteral("{\"t\":\"get\"}"))) << "the hello is not delivered";
    runSync(serving->sendBytes(QByteArray("block")));
    EXPECT_EQ(nextOf(*fetching), TransferMessage(QByteArray("block")));
    runSync(fetching->close());
    // After the peer closes, the next read ends with no message instead of waiting on.
    EXPECT_FALSE(nextOf(*serving));
    runSync(serving->close());
}

TEST_F(LanLink, ForeignFingerprintGivesNone) {
    auto server = startServer();
    ASSERT_TRUE(server);
    // One fingerprint has the right length and wrong bytes, the other is the true one short of its
    // last byte: a matching prefix must not be enough.
    for (const QByteArray &fingerprint : {QByteArray(32, 'x'), server->offer().fingerprint.left(31)}) {
        LanOffer offer = server->offer();
        offer.fingerprint = fingerprint;
        EXPECT_FALSE(runSync(lanConnect(offer, shortTimings(), LanTargets::loopbackToo)));
    }
    // No hello was accepted, so the listener is closed here rather than left to run until its life
    // ends.
    runSync(server->close());
}

TEST_F(LanLink, FirstValidHelloWins) {
    auto server = startServer();
    ASSERT_TRUE(server);
    RawClient first(server->offer());
    RawClient second(server->offer());
    ASSERT_TRUE(first.encrypted && second.encrypted);
    // The hello and a message go out in one write, so bytes that arrive together with the hello
    // must still reach the channel.
    first.socket.write(helloFrame(server->offer().token) + frame(0, "first"));
    second.socket.write(helloFrame(server->offer().token) + frame(0, "second"));
    const auto channel = runSync(acceptedBy(server));
    ASSERT_TRUE(channel);
    const auto message = nextOf(*channel);
    ASSERT_TRUE(message);
    // Either client may win. The text that came through tells which one did, and the other must
    // see its connection closed.
    RawClient &loser = *message == TransferMessage(QStringLiteral("first")) ? second : first;
    EXPECT_TRUE(loser.waitClosed());
    runSync(channel->close());
}

TEST_F(LanLink, SilentConnectionClosedAtTheHelloLimit) {
    TransferTimings timings = shortTimings();
    timings.helloLimit = std::chrono::milliseconds(300);
    auto server = startServer(timings);
    ASSERT_TRUE(server);
    QElapsedTimer clock;
    // The clock starts before the client connects, so the measured time includes the handshake.
    // The bound of 250 lies a little below the limit of 300 to allow for coarse timers.
    clock.start();
    RawClient silent(server->offer());
    ASSERT_TRUE(silent.encrypted);
    EXPECT_TRUE(silent.waitClosed());
    EXPECT_GE(clock.elapsed(), 250);
    // The listener keeps waiting for a proper connection.
    const auto fetching = runSync(lanConnect(server->offer(), timings, LanTargets::loopbackToo));
    ASSERT_TRUE(fetching);
    const auto serving = runSync(acceptedBy(server));
    EXPECT_TRUE(serving);
    runSync(fetching->close());
    runSync(serving->close());
}

TEST_F(LanLink, BeforeItsHelloAConnectionAnnouncesNoFrameOverAKilobyte) {
    auto server = startServer();
    ASSERT_TRUE(server);
    // One header announces a single byte more than a hello may have, the other the largest payload
    // of the channel: before the hello the smaller limit applies to both kinds of frame.
    for (const QByteArray &bytes : {frameHeader(0, SocketChannel::maxHello + 1),
                                    frameHeader(1, static_cast<quint32>(SocketChannel::maxPayload))}) {
        RawClient client(server->offer());
        ASSERT_TRUE(client.encrypted);
        // The header alone: the listener drops the connection instead of
        // waiting, with room for the frame, until the hello's time is up.
        client.socket.write(bytes);
        EXPECT_TRUE(client.waitClosed(5'000));
    }
    runSync(server->close());
}

TEST_F(LanLink, OnlyAFewConnectionsWaitForTheirHello) {
    auto server = startServer();
    ASSERT_TRUE(server);
    std::vector<std::unique_ptr<RawClient>> silent;
    // The loop includes maxGreeting itself and so opens one connection more than may wait. The
    // vector keeps every client alive, since a destroyed one would give its place back.
    for (int i = 0; i <= LanServer::maxGreeting; ++i) {
        silent.push_back(std::make_unique<RawClient>(server->offer()));
        ASSERT_TRUE(silent.back()->encrypted) << "connection " << i;
    }
    // One past the cap is dropped at once, long before the hello limit;
    // which one depends on the order the listener took them in.
    const auto closed = [&] {
        return std::count_if(silent.begin(), silent.end(), [](const auto &client) {
            return client->socket.state() == QAbstractSocket::UnconnectedState;
        });
    };
    EXPECT_TRUE(waitUntil([&] { return closed() > 0; }, 5'000));
    (void)waitUntil([] { return false; }, 200);
    // The 200 ms pause after the first drop gives a wrongly dropped second connection time to
    // show.
    EXPECT_EQ(closed(), 1);
    runSync(server->close());
}

TEST_F(LanLink, TheListenerTakesConnectionsOnlyOnTheOfferedAddress) {
    auto server = startServer();
    ASSERT_TRUE(server);
    EXPECT_EQ(server->offer().addresses, QStringList{QStringLiteral("127.0.0.1")});
    // Another address of this machine reaches no listener.
    LanOffer elsewhere = server->offer();
    elsewhere.addresses = {QStringLiteral("127.0.0.2")};
    EXPECT_FALSE(runSync(lanConnect(elsewhere, shortTimings(), LanTargets::loopbackToo)));
    runSync(server->close());
}

TEST_F(LanLink, ADownloaderConnectsToNoLoopbackUnspecifiedOrMulticastAddress) {
    auto server = startServer();
    ASSERT_TRUE(server);
    for (const char *address : {"127.0.0.1", "0.0.0.0", "::", "::1", "224.0.0.1", "ff02::1", "255.255.255.255"}) {
        SCOPED_TRACE(address);
        LanOffer offer = server->offer();
        offer.addresses = {QString::fromLatin1(address)};
        EXPECT_FALSE(runSync(lanConnect(offer, shortTimings())));
    }
    runSync(server->close());
}

TEST_F(LanLink, HelloAcceptedAsItsTimeRunsOutKeepsTheChannel) {
    TransferTimings timings = shortTimings();
    // The limit leaves time for the handshake and the 100 ms pause below, so the incomplete hello
    // is with the listener well before it runs out.
    timings.helloLimit = std::chrono::milliseconds(1'000);
    auto server = startServer(timings);
    ASSERT_TRUE(server);
    RawClient client(server->offer());
    ASSERT_TRUE(client.encrypted);
    // The listener takes the connection and waits for the hello's last byte.
    const QByteArray hello = helloFrame(server->offer().token);
    client.socket.write(hello.chopped(1));
    (void)waitUntil([] { return false; }, 100);
    client.socket.write(hello.right(1));
    // The event loop does not turn during the sleep that follows, so the last byte must be handed
    // to the system now.
    client.socket.flush();
    // Nothing runs until the limit is past: the next turn of the event loop
    // reads the last byte, accepts the hello and then fires the limit.
    QThread::msleep(static_cast<unsigned long>(timings.helloLimit.count()) + 300);
    const auto channel = runSync(acceptedBy(server));
    ASSERT_TRUE(channel);
    // A limit that still fired on the accepted connection would close it; a further message and
    // the connected state show that it did not.
    client.socket.write(frame(0, "after the hello"));
    EXPECT_EQ(nextOf(*channel), TransferMessage(QStringLiteral("after the hello")));
    EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState);
    runSync(channel->close());
}

TEST_F(LanLink, ListenerEndsAtItsLife) {
    TransferTimings timings = shortTimings();
    timings.listenerLife = std::chrono::milliseconds(300);
    auto server = startServer(timings);
    ASSERT_TRUE(server);
    // Nobody connects, so the wait for a channel ends with none once the 300 ms of life are over.
    // The same offer, valid until then, must now lead nowhere.
    EXPECT_FALSE(runSync(acceptedBy(server)));
    EXPECT_FALSE(runSync(lanConnect(server->offer(), timings, LanTargets::loopbackToo))) << "nobody listens any more";
}

} // namespace
} // namespace tazu::test
