/*
 * Checks the generated call tones byte by byte, from the WAV header through segment lengths and
 * silences to a digest of the whole file. Most tests walk a table of functions that return a
 * reference to finished WAV bytes, and read numbers out of them with small little-endian helpers.
 * The header test establishes the layout that the sample helpers take for granted. The structural
 * tests tell what went wrong in a tone, while the digests catch changes too small for them to
 * notice.
 */
#include "app/sound/call_tones.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>

namespace tazu::test {
namespace {

using Tone = const QByteArray &(*)();

// Pairs a tone with the name that labels failures and looks up its digest.
struct NamedTone {
    const char *name;
    Tone tone;
};

// A new tone needs a row here and one in the digest table, under the same name; the digest test
// compares the two sizes.
const NamedTone kTones[] = {
    {"ringback", &CallTones::ringback}, {"busy", &CallTones::busy},         {"message", &CallTones::message},
    {"digital", &CallTones::digital},   {"soft", &CallTones::soft},         {"classic", &CallTones::classic},
    {"incoming", &CallTones::incoming}, {"click", &CallTones::click},       {"bell", &CallTones::bell},
    {"drop", &CallTones::drop},         {"siren", &CallTones::siren},
};

// The RIFF header takes 12 bytes, the fmt chunk 8 + 16 and the head of the data chunk 8, which
// makes 44.
constexpr qsizetype kHeader = 44;

// Reads straight from the buffer with no bounds check, so the caller must know that four bytes
// exist at this offset. The address need not be aligned.
quint32 u32(const QByteArray &wav, qsizetype at) {
    return qFromLittleEndian<quint32>(wav.constData() + at);
}

quint16 u16(const QByteArray &wav, qsizetype at) {
    return qFromLittleEndian<quint16>(wav.constData() + at);
}

// Counts in samples, not bytes: index 1 is read from offset 44 + 2 = 46. An index past the last
// sample would read outside the buffer.
qint16 sample(const QByteArray &wav, qsizetype index) {
    return qFromLittleEndian<qint16>(wav.constData() + kHeader + 2 * index);
}

// Holds for 16-bit mono only, where one sample is two bytes.
qsizetype sampleCount(const QByteArray &wav) {
    return (wav.size() - kHeader) / 2;
}

TEST(CallTones, EveryToneIsOneMonoPcmWavOfTwoChunks) {
    for (const auto &[name, tone] : kTones) {
        SCOPED_TRACE(name);
        const QByteArray &wav = tone();
        // Stops the test here if the file is too short, because the reads below go to fixed
        // offsets inside the header.
        ASSERT_GT(wav.size(), kHeader);
        const quint32 dataSize = u32(wav, 40);
        EXPECT_EQ(wav.first(4), "RIFF");
        // The RIFF size leaves out its own first 8 bytes, so it is the data plus 44 - 8 = 36.
        EXPECT_EQ(u32(wav, 4), dataSize + 36);
        EXPECT_EQ(wav.sliced(8, 4), "WAVE");
        EXPECT_EQ(wav.sliced(12, 4), "fmt ");
        EXPECT_EQ(u32(wav, 16), 16u);
        EXPECT_EQ(u16(wav, 20), 1u);
        EXPECT_EQ(u16(wav, 22), 1u);
        EXPECT_EQ(u32(wav, 24), 22050u);
        // Bytes per second: 22050 samples of one channel at 2 bytes each.
        EXPECT_EQ(u32(wav, 28), 44100u);
        EXPECT_EQ(u16(wav, 32), 2u);
        EXPECT_EQ(u16(wav, 34), 16u);
        EXPECT_EQ(wav.sliced(36, 4), "data");
        EXPECT_EQ(wav.size(), qsizetype(dataSize) + kHeader);
        EXPECT_EQ(dataSize % 2, 0u);
    }
}

// Each segment is rounded by itself before the lengths are added, so rounding the total duration
// instead can give another count. For message the parts are 1544 + 662 + 2426 = 4632 samples, and
// 4632 * 2 + 44 = 9308 bytes.
TEST(CallTones, SegmentLengthsRoundHalfAwayFromZeroInDoublePrecision) {
    const struct {
        const char *name;
        Tone tone;
        qsizetype samples;
        qsizetype bytes;
    } cases[] = {
        // 0.35 × 22050 falls just below 7717.5: six segments of 7717.
        {"busy", &CallTones::busy, 6 * 7717, 6 * 7717 * 2 + kHeader},
        // 0.07 s and 0.03 s round up to 1544 and 662, 0.11 s to 2426.
        {"message", &CallTones::message, 4632, 9308},
        {"click", &CallTones::click, 662, 662 * 2 + kHeader},
        // Exactly 5 s.
        {"ringback", &CallTones::ringback, 5 * 22050, 5 * 22050 * 2 + kHeader},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sampleCount(c.tone()), c.samples);
        EXPECT_EQ(c.tone().size(), c.bytes);
    }
}

// Where each segment begins: a sounding one starts at phase 0 with its fade
// at 0 (so its first sample is 0 and its second is not); a silent one is all 0.
TEST(CallTones, SoundingSegmentsStartFromZeroAndSilencesAreSilent) {
    // Positions are in samples, and each start is the sum of the lengths before it: the third part
    // of message begins at 1544 + 662 = 2206.
    struct Segment {
        qsizetype start;
        qsizetype length;
        bool sounding;
    };
    const struct {
        const char *name;
        Tone tone;
        QList<Segment> segments;
    } cases[] = {
        {"busy",
         &CallTones::busy,
         {{0, 7717, true}, {7717, 7717, false}, {15434, 7717, true}, {23151, 7717, false}, {30868, 7717, true},
          {38585, 7717, false}}},
        {"message", &CallTones::message, {{0, 1544, true}, {1544, 662, false}, {2206, 2426, true}}},
        {"ringback", &CallTones::ringback, {{0, 22050, true}, {22050, 88200, false}}},
        {"siren", &CallTones::siren, {{0, 12128, true}, {12128, 12128, true}, {24256, 12128, true}}},
    };
    for (const auto &c : cases) {
        const QByteArray &wav = c.tone();
        for (const Segment &segment : c.segments) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(segment.start));
            if (segment.sounding) {
                EXPECT_EQ(sample(wav, segment.start), 0);
                EXPECT_NE(sample(wav, segment.start + 1), 0);
            } else {
                for (qsizetype i = segment.start; i < segment.start + segment.length; ++i) {
                    // A fatal check, so a silence that is not silent reports its first bad sample
                    // instead of thousands of them.
                    ASSERT_EQ(sample(wav, i), 0) << i;
                }
            }
        }
    }
}

// A qint16 goes down to -32768, but a wave scaled evenly around zero ends at -32767. Reaching both
// limits shows the full scale is used, and the missing -32768 that the negative side is not scaled
// or clipped further than the positive one.
TEST(CallTones, TheSirenReachesBothLimitsButNeverTheLowestValue) {
    const QByteArray &wav = CallTones::siren();
    qint16 high = 0;
    qint16 low = 0;
    for (qsizetype i = 0; i < sampleCount(wav); ++i) {
        high = std::max(high, sample(wav, i));
        low = std::min(low, sample(wav, i));
    }
    EXPECT_EQ(high, 32767);
    EXPECT_EQ(low, -32767);
}

// The digests come from tone_hashes.py beside this file, which follows the
// tones' recipe on its own: a changed rounding, order or fade shows here.
TEST(CallTones, EveryToneHasItsKnownDigest) {
    const QHash<QString, QByteArray> digests = {
        {"ringback", "bd710a3768865de52fd0bf927e040d2ad9d04bc63f81b9fa9a9e261f433504fa"},
        {"busy", "059755963c28349eb52afe5afc2440272cfddfeb9fa73334dbe138e6c1bdf5d1"},
        {"message", "ba8903aabbfecab3d5c9363c4bd8c05ebcb240cf18b7b4c6e1c094128ffc3180"},
        {"digital", "4de0f977aa9933b2dbcc334cca07d70a6500961aa55b3c421c55877200daca3f"},
        {"soft", "10f6c083c6564d33b9734f9bda57598f3e6ce6aed712429aa188ef2f81853cc3"},
        {"classic", "43ec77277bf087fadc31c628743ae64a1f61eef1a4eecfb154ecf4dd40c6edaf"},
        {"incoming", "3300211cda4919d517cc2022818458a4e2d8f6f2c59f707f4144f9546b02c5f4"},
        {"click", "2b4946d9fa44c29663c933d879316bdfe536a49905498c3c59686260d831d39a"},
        {"bell", "4eac6d644b3d8d57611b422ae68c4da6fa48fa7e30f9f494214f1ce7e322274f"},
        {"drop", "ba73f567160a2e9cd3b2e6f5b07a0bc3bf160d07868cf931661524ad5efa54e9"},
        {"siren", "db90483da96e90690679e34265c2c70eab0e0396b071bff2f3836c53e4e6b2fc"},
    };
    // A QHash keeps one entry per name, so a name listed twice shows up here as a missing entry. A
    // misspelt one passes this check but finds an empty digest below and fails there.
    ASSERT_EQ(digests.size(), std::size(kTones));
    for (const auto &[name, tone] : kTones) {
        EXPECT_EQ(QCryptographicHash::hash(tone(), QCryptographicHash::Sha256).toHex(),
                  digests.value(QString::fromLatin1(name)))
            << name;
    }
}

TEST(CallTones, ASecondReadGivesTheKeptBytes) {
    for (const auto &[name, tone] : kTones) {
        const QByteArray &first = tone();
        const QByteArray &second = tone();
        // The same address means both calls return one stored object, not equal copies. The next
        // check compares the buffers; constData does not detach, so reading it cannot itself cause
        // a difference.
        EXPECT_EQ(&first, &second) << name;
        EXPECT_EQ(first.constData(), second.constData()) << name;
    }
}

} // namespace
} // namespace tazu::test
