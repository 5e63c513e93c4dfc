#include "app/sound/sounds.h"

#include "app/look/appearance/temp_data_home.h"
#include "app/sound/call_tones.h"
#include "app/look/wallpaper_store.h"
#include "support/run_sync.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

using Tone = const QByteArray &(*)();

const QString kWav = QStringLiteral("audio/wav");

ResolvedSound resolve(const QString &id, bool call) {
    return runSync(Sounds::resolve(id, call));
}

TEST(Sounds, BuiltInGivesEachIdsToneAndTheDingForAnyOther) {
    const struct {
        const char *id;
        Tone tone;
    } cases[] = {
        {"siren", &CallTones::siren},     {"drop", &CallTones::drop},       {"bell", &CallTones::bell},
        {"click", &CallTones::click},     {"melody", &CallTones::incoming}, {"classic", &CallTones::classic},
        {"soft", &CallTones::soft},       {"digital", &CallTones::digital}, {"ding", &CallTones::message},
        {"Melody", &CallTones::message},  {"", &CallTones::message},        {"file:a|b|c", &CallTones::message},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(&Sounds::builtIn(QString::fromUtf8(c.id)), &c.tone()) << c.id;
    }
    EXPECT_EQ(&Sounds::builtIn(QString()), &CallTones::message());
}

TEST(Sounds, ResolveKeepsAnIdOfItsKindAndGivesTheKindsDefaultOtherwise) {
    const struct {
        const char *id;
        bool call;
        Tone tone;
    } cases[] = {
        {"melody", true, &CallTones::incoming},
        {"classic", true, &CallTones::classic},
        {"soft", true, &CallTones::soft},
        {"digital", true, &CallTones::digital},
        {"ding", false, &CallTones::message},
        {"drop", false, &CallTones::drop},
        {"bell", false, &CallTones::bell},
        {"click", false, &CallTones::click},
        // "siren" belongs to both kinds.
        {"siren", true, &CallTones::siren},
        {"siren", false, &CallTones::siren},
        // An id of the other kind, or of none.
        {"melody", false, &CallTones::message},
        {"ding", true, &CallTones::incoming},
        {"bell", true, &CallTones::incoming},
        {"classic", false, &CallTones::message},
        {"", true, &CallTones::incoming},
        {"rock", false, &CallTones::message},
        // Malformed file choices are no file choices.
        {"file:|audio/ogg|song.ogg", true, &CallTones::incoming},
        {"file:0123456789abcdef01234567.jpg|audio/ogg", false, &CallTones::message},
        {"file:", true, &CallTones::incoming},
    };
    for (const auto &c : cases) {
        const ResolvedSound sound = resolve(QString::fromUtf8(c.id), c.call);
        EXPECT_EQ(sound.bytes, c.tone()) << c.id << (c.call ? " for calls" : " for messages");
        EXPECT_EQ(sound.mime, kWav) << c.id;
    }
    EXPECT_EQ(resolve(QString(), true).bytes, CallTones::incoming());
    EXPECT_EQ(resolve(QString(), false).bytes, CallTones::message());
}

TEST(Sounds, LabelsNameTheChoiceOrTheKindsDefault) {
    const struct {
        const char *id;
        bool call;
        const char *label;
    } cases[] = {
        {"melody", true, "Мелодия Tazu"},
        {"classic", true, "Классический"},
        {"soft", true, "Мягкий"},
        {"digital", true, "Цифровой"},
        {"ding", false, "Динь-динь"},
        {"drop", false, "Капля"},
        {"bell", false, "Колокольчик"},
        {"click", false, "Щелчок"},
        {"siren", true, "Сирена"},
        {"siren", false, "Сирена"},
        {"drop", true, "Мелодия Tazu"},
        {"soft", false, "Динь-динь"},
        {"", false, "Динь-динь"},
        {"file:0123456789abcdef01234567.jpg|audio/ogg|Песня.ogg", true, "Свой: Песня.ogg"},
        // Written by hand: everything after the second "|" is the name.
        {"file:0123456789abcdef01234567.jpg|audio/ogg|a|b.ogg", false, "Свой: a|b.ogg"},
        {"file:|audio/ogg|song.ogg", true, "Мелодия Tazu"},
        {"file:0123456789abcdef01234567.jpg|audio/ogg", false, "Динь-динь"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Sounds::label(QString::fromUtf8(c.id), c.call), QString::fromUtf8(c.label)) << c.id;
    }
    EXPECT_EQ(Sounds::label(QString(), true), QStringLiteral("Мелодия Tazu"));
    EXPECT_EQ(Sounds::label(QString(), false), QStringLiteral("Динь-динь"));
}

TEST(Sounds, AFileChoiceParsesBackWithItsBarsTurnedToSpaces) {
    const QString choice = Sounds::fileChoice(QStringLiteral("0123456789abcdef01234567.jpg"),
                                              QStringLiteral("audio/mpeg"), QStringLiteral("a|b||c.mp3"));
    EXPECT_EQ(choice, QStringLiteral("file:0123456789abcdef01234567.jpg|audio/mpeg|a b  c.mp3"));
    const std::optional<SoundFile> file = Sounds::file(choice);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->storedId, QStringLiteral("0123456789abcdef01234567.jpg"));
    EXPECT_EQ(file->mime, QStringLiteral("audio/mpeg"));
    EXPECT_EQ(file->name, QStringLiteral("a b  c.mp3"));
}

TEST(Sounds, OnlyWellFormedChoicesNameAFile) {
    const struct {
        const char *id;
        bool valid;
    } cases[] = {
        {"file:abc|audio/ogg|x.ogg", true},
        {"file:abc||", true},
        {"file:abc|audio/ogg|a|b", true},
        {"file:|audio/ogg|x.ogg", false},
        {"file:abc|audio/ogg", false},
        {"file:abc", false},
        {"file:", false},
        {"File:abc|audio/ogg|x.ogg", false},
        {" file:abc|audio/ogg|x.ogg", false},
        {"melody", false},
        {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Sounds::file(QString::fromUtf8(c.id)).has_value(), c.valid) << c.id;
    }
    EXPECT_FALSE(Sounds::file(QString()));
}

class SoundsStoreTest : public ::testing::Test {
protected:
    TempDataHome home;
};

TEST_F(SoundsStoreTest, AnOwnFileResolvesToItsBytesUntilItIsRemoved) {
    const QByteArray bytes("OggS own sound");
    const QString stored = runSync(WallpaperStore::save(bytes, QStringLiteral("audio/ogg")));
    const QString choice = Sounds::fileChoice(stored, QStringLiteral("audio/ogg"), QStringLiteral("мой.ogg"));
    for (const bool call : {true, false}) {
        const ResolvedSound sound = resolve(choice, call);
        EXPECT_EQ(sound.bytes, bytes);
        EXPECT_EQ(sound.mime, QStringLiteral("audio/ogg"));
    }

    runSync(WallpaperStore::remove(stored));
    ASSERT_FALSE(home.exists(stored));
    const ResolvedSound ring = resolve(choice, true);
    EXPECT_EQ(ring.bytes, CallTones::incoming());
    EXPECT_EQ(ring.mime, kWav);
    const ResolvedSound message = resolve(choice, false);
    EXPECT_EQ(message.bytes, CallTones::message());
    EXPECT_EQ(message.mime, kWav);
}

// The store reads nothing but names of its own form, so a choice written by
// hand cannot reach another file, not even one inside the store.
TEST_F(SoundsStoreTest, AStoredNameOfAnotherFormGivesTheDefault) {
    home.write(QStringLiteral("song.ogg"), QByteArray("inside the store"));
    const char *names[] = {"song.ogg", "../song.ogg", "/etc/hostname", "0123456789ABCDEF01234567.ogg",
                           "0123456789abcdef01234567.toolong"};
    for (const char *name : names) {
        const QString choice = Sounds::fileChoice(QString::fromUtf8(name), QStringLiteral("audio/ogg"),
                                                  QStringLiteral("x.ogg"));
        const ResolvedSound sound = resolve(choice, false);
        EXPECT_EQ(sound.bytes, CallTones::message()) << name;
        EXPECT_EQ(sound.mime, kWav) << name;
    }
}

} // namespace
} // namespace tazu::test
