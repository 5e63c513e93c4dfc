/*
 * Turns the sound choices kept in the settings into labels and playable bytes. `file` decides
 * whether a choice names the user's own file, in the format `fileChoice` writes; `label` and
 * `resolve` ask it first and otherwise fall back to `ofKind`, which has an answer for any string.
 * Built-in sounds sit in one table per kind, with the siren apart because both kinds accept it.
 */
#include "app/sound/sounds.h"

#include "app/sound/call_tones.h"
#include "app/look/wallpaper_store.h"

#include <array>

namespace tazu {

namespace {

// Holds the tone's function rather than its bytes, so the tables can be constants and a tone is
// synthesised only when asked for.
struct BuiltIn final {
    const char *id;
    const char *label;
    const QByteArray &(*tone)();
};

// In the order the settings offer them; the first is the kind's default.
constexpr std::array kCallSounds = {
    BuiltIn{"melody", "Мелодия Tazu", &CallTones::incoming},
    BuiltIn{"classic", "Классический", &CallTones::classic},
    BuiltIn{"soft", "Мягкий", &CallTones::soft},
    BuiltIn{"digital", "Цифровой", &CallTones::digital},
};
constexpr std::array kMessageSounds = {
    BuiltIn{"ding", "Динь-динь", &CallTones::message},
    BuiltIn{"drop", "Капля", &CallTones::drop},
    BuiltIn{"bell", "Колокольчик", &CallTones::bell},
    BuiltIn{"click", "Щелчок", &CallTones::click},
};
// Belongs to neither kind and is taken by both.
constexpr BuiltIn kSiren{"siren", "Сирена", &CallTones::siren};

constexpr auto kFilePrefix = QLatin1String("file:");
constexpr QChar kFileSeparator = QLatin1Char('|');
const QString kFileLabel = QStringLiteral("Свой: ");
const QString kWavMime = QStringLiteral("audio/wav");

// Gives a pointer into the static table, or null when the id is not there.
const BuiltIn *find(const auto &table, const QString &id) {
    for (const BuiltIn &sound : table) {
        if (id == QLatin1String(sound.id)) {
            return &sound;
        }
    }
    return nullptr;
}

// The built-in sound a choice stands for within a kind: its own when the
// kind takes it, else the kind's default.
const BuiltIn &ofKind(const QString &id, bool call) {
    if (id == QLatin1String(kSiren.id)) {
        return kSiren;
    }
    // Only the kind's own table is searched: "ding" chosen for calls is not found and becomes
    // "melody".
    const BuiltIn *sound = call ? find(kCallSounds, id) : find(kMessageSounds, id);
    if (sound) {
        return *sound;
    }
    return call ? kCallSounds.front() : kMessageSounds.front();
}

} // namespace

// No kind is given, so both tables are searched, calls first. Ids must therefore differ between
// the tables, or the message sound would be hidden here.
const QByteArray &Sounds::builtIn(const QString &id) {
    if (id == QLatin1String(kSiren.id)) {
        return kSiren.tone();
    }
    const BuiltIn *sound = find(kCallSounds, id);
    if (!sound) {
        sound = find(kMessageSounds, id);
    }
    return sound ? sound->tone() : CallTones::message();
}

// The siren is not listed, though `label` and `resolve` accept it for either kind.
QStringList Sounds::builtInIds(bool call) {
    QStringList ids;
    const auto add = [&ids](const auto &table) {
        for (const BuiltIn &sound : table) {
            ids.append(QLatin1String(sound.id));
        }
    };
    if (call) {
        add(kCallSounds);
    } else {
        add(kMessageSounds);
    }
    return ids;
}

QString Sounds::label(const QString &id, bool call) {
    if (const std::optional<SoundFile> own = file(id)) {
        return kFileLabel + own->name;
    }
    return QString::fromUtf8(ofKind(id, call).label);
}

std::optional<SoundFile> Sounds::file(const QString &id) {
    if (!id.startsWith(kFilePrefix)) {
        return std::nullopt;
    }
    // "file:ab|audio/ogg|a|b.ogg" splits into four parts and gives the id "ab" and the name
    // "a|b.ogg". Fewer than three parts or an empty id is no file; an empty type or name is let
    // through.
    const QStringList parts = id.mid(kFilePrefix.size()).split(kFileSeparator);
    if (parts.size() < 3 || parts[0].isEmpty()) {
        return std::nullopt;
    }
    // The name keeps any "|" of a choice written by hand.
    return SoundFile{.storedId = parts[0], .mime = parts[1], .name = parts.mid(2).join(kFileSeparator)};
}

// `storedId` and `mime` go in unchanged and must hold no "|", which would shift the fields when
// `file` splits the choice.
QString Sounds::fileChoice(const QString &storedId, const QString &mime, const QString &name) {
    QString shown = name;
    shown.replace(kFileSeparator, QLatin1Char(' '));
    return kFilePrefix + storedId + kFileSeparator + mime + kFileSeparator + shown;
}

// Takes `id` by value because the coroutine still needs it after the wait, when a caller's string
// may be gone.
QCoro::Task<ResolvedSound> Sounds::resolve(QString id, bool call) {
    if (const std::optional<SoundFile> own = file(id)) {
        // The store looks up nothing but names of its own form.
        if (std::optional<QByteArray> bytes = co_await WallpaperStore::load(own->storedId)) {
            co_return ResolvedSound{.bytes = std::move(*bytes), .mime = own->mime};
        }
    }
    // Also reached when the own file did not load: a "file:" choice matches no built-in id, so
    // `ofKind` gives the default.
    co_return ResolvedSound{.bytes = ofKind(id, call).tone(), .mime = kWavMime};
}

} // namespace tazu
