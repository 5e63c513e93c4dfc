/*
 * Feeds text and bytes cut at awkward places to the log's filters and checks that the password
 * comes out as bullets and characters come out whole. Bytes go through the decoder first and its
 * text through the scrubber; each may hold back a tail, so both are flushed at the end, the
 * decoder first. HostLogSink puts the scrubbing before a buffer of limited length, from which the
 * ready address is read. The last test covers the texts shown for a failed connection.
 */
#include "app/host/host_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace tazu::test {
namespace {

// The same four bullets for a password of one character or of six, so its length does not show.
const QString kScrubbedHidden = QStringLiteral("••••");

// What a scrubber lets out of `pieces`, flushed at the end.
QString scrubbed(const QString &password, const QStringList &pieces, QStringList *out = nullptr) {
    Scrubber scrubber(password);
    QString all;
    for (const QString &piece : pieces) {
        const QString passed = scrubber.take(piece);
        // Each return value is kept apart so that a test can see when text is let out, not only
        // what comes out in the end.
        if (out) {
            out->append(passed);
        }
        all += passed;
    }
    // Without the flush a held tail would be lost: "tail ab" would end after "tail ".
    return all + scrubber.flush();
}

// What a stream decoder makes of byte pieces, flushed at the end.
QString decoded(const std::vector<QByteArray> &pieces) {
    StreamDecoder decoder;
    QString all;
    for (const QByteArray &piece : pieces) {
        all += decoder.decode(piece);
    }
    // Bytes of a character that never became complete come out here as a replacement character.
    return all + decoder.flush();
}

TEST(HostScrubber, NoCompletePasswordLeavesWhateverThePieces) {
    struct Case {
        const char *name;
        QString password;
        QStringList pieces;
        QString expected;
    };
    // With abXab the last "ab" completes the password and could also begin another one. The
    // complete match wins: "x abX", "ab" and " y" give "x ", the bullets and " y". A beginning
    // that is never completed is ordinary text and comes out in full.
    const std::vector<Case> cases = {
        {"split over two pieces", QStringLiteral("s3cret"), {QStringLiteral("pass: s3c"), QStringLiteral("ret ok")},
         QStringLiteral("pass: ") + kScrubbedHidden + QStringLiteral(" ok")},
        {"ends with its own beginning, at a piece end", QStringLiteral("abXab"),
         {QStringLiteral("x abX"), QStringLiteral("ab"), QStringLiteral(" y")}, QStringLiteral("x ") + kScrubbedHidden + " y"},
        {"its own beginning, then the rest", QStringLiteral("abXab"), {QStringLiteral("x ab"), QStringLiteral("Xab")},
         QStringLiteral("x ") + kScrubbedHidden},
        {"its beginning left at the very end", QStringLiteral("abXab"), {QStringLiteral("tail ab")},
         QStringLiteral("tail ab")},
        {"one character", QStringLiteral("z"), {QStringLiteral("zaz"), QStringLiteral("z")},
         kScrubbedHidden + QStringLiteral("a") + kScrubbedHidden + kScrubbedHidden},
        {"Cyrillic, split", QStringLiteral("пароль"), {QStringLiteral("ваш па"), QStringLiteral("роль.")},
         QStringLiteral("ваш ") + kScrubbedHidden + QStringLiteral(".")},
        {"no password", QString(), {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("ab")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(scrubbed(c.password, c.pieces), c.expected) << c.name;
    }
}

TEST(HostScrubber, HoldsBackOnlyAPossibleBeginning) {
    // Holds what each take returned; the text let out by the final flush is not in it.
    QStringList out;
    (void)scrubbed(QStringLiteral("abXab"), {QStringLiteral("x ab"), QStringLiteral("Q")}, &out);
    // "ab" may begin the password: held until "Q" says it does not.
    EXPECT_EQ(out, (QStringList{QStringLiteral("x "), QStringLiteral("abQ")}));
    // The helper appends, so the first scrubber's pieces have to go before the list is used again.
    out.clear();
    (void)scrubbed(QStringLiteral("z"), {QStringLiteral("az")}, &out);
    // A password of one character has no shorter beginning to wait for, so "az" leaves in a single
    // step.
    EXPECT_EQ(out, QStringList{QStringLiteral("a") + kScrubbedHidden}) << "one character holds nothing back";
}

TEST(HostScrubber, DecodesCharactersSplitBetweenPieces) {
    const QByteArray word = QStringLiteral("Устанавливаю Docker…").toUtf8();
    // Tries each cut from after the first byte to before the last. Cyrillic letters take two bytes
    // and the ellipsis three, so cuts fall both between characters and inside them.
    for (qsizetype cut = 1; cut < word.size(); ++cut) {
        EXPECT_EQ(decoded({word.left(cut), word.mid(cut)}), QString::fromUtf8(word)) << cut;
    }
    // A Cyrillic password printed across a read boundary still meets the scrubber whole.
    const QByteArray line = QStringLiteral("пароль: секрет\n").toUtf8();
    // indexOf finds the first byte of "е" and adding one lands between its two bytes. The cut thus
    // splits a character and the password at once.
    const qsizetype inside = line.indexOf(QStringLiteral("екр").toUtf8()) + 1;
    StreamDecoder decoder;
    Scrubber scrubber(QStringLiteral("секрет"));
    QString log = scrubber.take(decoder.decode(line.left(inside)));
    log += scrubber.take(decoder.decode(line.mid(inside)));
    // What the decoder still holds has to pass the scrubber too, so the decoder is flushed into it
    // before the scrubber's own flush.
    log += scrubber.take(decoder.flush()) + scrubber.flush();
    EXPECT_EQ(log, QStringLiteral("пароль: ") + kScrubbedHidden + QStringLiteral("\n"));
}

TEST(HostScrubber, InvalidUtf8BecomesReplacementCharacters) {
    const QString r(QChar::ReplacementCharacter);
    struct Case {
        const char *name;
        std::vector<QByteArray> pieces;
        QString expected;
    };
    // A line feed or a whole letter after an unfinished character must survive: only the broken
    // bytes are replaced. Two bytes of a three-byte character give one replacement, not two. The
    // first literal is split before "b" because a hex escape would take that letter as a further
    // digit.
    const std::vector<Case> cases = {
        {"a stray byte", {QByteArray("a\xff" "b")}, QStringLiteral("a") + r + QStringLiteral("b")},
        {"an unfinished character before a line end", {QByteArray("a\xd0"), QByteArray("\nb")},
         QStringLiteral("a") + r + QStringLiteral("\nb")},
        {"an unfinished character before a whole one", {QByteArray("\xd0"), QByteArray("\xd0\xb0")},
         r + QStringLiteral("а")},
        {"an unfinished character at the end", {QByteArray("ok\xe2\x80")}, QStringLiteral("ok") + r},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decoded(c.pieces), c.expected) << c.name;
    }
}

TEST(HostScrubber, ReadyUrlIsTheLastReadyLine) {
    struct Case {
        const char *name;
        QString log;
        std::optional<QString> url;
    };
    // The marker has to begin its line and the https address has to follow on the same line. A
    // command that merely mentions it, as in a trace of the script, does not count.
    const std::vector<Case> cases = {
        {"two lines", QStringLiteral("TAZU_READY https://a.example\nmore\nTAZU_READY https://b.example:8443\n"),
         QStringLiteral("https://b.example:8443")},
        {"trailing blanks", QStringLiteral("x\nTAZU_READY   https://a.example \t\n"), QStringLiteral("https://a.example")},
        {"http", QStringLiteral("TAZU_READY http://a.example\n"), std::nullopt},
        {"inside a line", QStringLiteral("echo TAZU_READY https://a.example\n"), std::nullopt},
        {"split over lines", QStringLiteral("TAZU_READY\nhttps://a.example\n"), std::nullopt},
        {"none", QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(_readyUrl(c.log), c.url) << c.name;
    }
}

TEST(HostScrubber, TheLogKeepsTheLastCharactersAndItsMarker) {
    QStringList seen;
    HostLogSink sink({}, [&seen](const QString &piece) { seen << piece; });
    const QString block(1000, QLatin1Char('x'));
    // 300 pieces of 1000 characters run past the limit, so the sink has to drop text from the
    // front.
    for (int i = 0; i < 300; ++i) {
        sink.emitText(block);
    }
    sink.emitText(QStringLiteral("\nTAZU_READY https://a.example\n"));
    EXPECT_EQ(sink.buffer().size(), kHostLogLimit);
    EXPECT_TRUE(sink.buffer().endsWith(QStringLiteral("\nTAZU_READY https://a.example\n")));
    EXPECT_EQ(_readyUrl(sink.buffer()), QStringLiteral("https://a.example"));
    // 300 blocks and the ready line make 301 calls: trimming the buffer takes nothing from the
    // reader.
    EXPECT_EQ(seen.size(), 301) << "every piece still goes to the log's reader";

    // The emoji takes two UTF-16 units, so the text is two units too long. Cutting just those two
    // would leave the emoji's second half in front; it goes as well, which leaves one unit less
    // than the limit.
    QString log = QStringLiteral("a😀") + QString(kHostLogLimit - 1, QLatin1Char('b'));
    _trim(log);
    EXPECT_EQ(log, QString(kHostLogLimit - 1, QLatin1Char('b'))) << "no half character at the start";
}

TEST(HostScrubber, APasswordSplitOnOneStreamIsHiddenWhileTheOtherInterleaves) {
    HostLogSink sink(QStringLiteral("секрет"), [](const QString &) {});
    // "се" may begin the password, so it is held while "пароль: " goes out.
    sink.emitText(QStringLiteral("пароль: се"), HostStream::err);
    // The other stream has its own scrubber state: its text passes at once and does not break the
    // match waiting on the first. With one state for both, "се" and "крет" would never meet.
    sink.emitText(QStringLiteral("шаг 2\n"), HostStream::out);
    sink.emitText(QStringLiteral("крет\n"), HostStream::err);
    sink.flush();
    // The bullets stand where the password was completed, after the other stream's line.
    EXPECT_EQ(sink.buffer(), QStringLiteral("пароль: шаг 2\n") + kScrubbedHidden + QStringLiteral("\n"));
}

TEST(HostScrubber, HumanTextsNeverShowThePassword) {
    using Kind = HostRunError::Kind;
    const QString password = QStringLiteral("hunter2");
    // For all kinds but the last the detail is left out of the text. `other` does show it, so
    // there the password has to be scrubbed.
    const std::vector<std::pair<Kind, QString>> cases = {
        {Kind::keyRefused, QStringLiteral("Ключ сервера не принят")},
        {Kind::authentication, QStringLiteral("Сервер не принял пользователя или пароль")},
        {Kind::timeout, QStringLiteral("Сервер не ответил по SSH")},
        {Kind::handshake, QStringLiteral("Не удалось подключиться по SSH")},
        {Kind::socket, QStringLiteral("Не удалось подключиться по SSH")},
        {Kind::other, QStringLiteral("Не удалось подключиться по SSH: bad ") + kScrubbedHidden + QStringLiteral(" here")},
    };
    for (const auto &[kind, text] : cases) {
        EXPECT_EQ(_human(HostRunError(kind, QStringLiteral("bad hunter2 here")), password), text);
    }
    // An empty password matches nothing, and the text stays as it is.
    EXPECT_EQ(_scrubWhole(QStringLiteral("a hunter2"), {}), QStringLiteral("a hunter2"));
}

} // namespace
} // namespace tazu::test
