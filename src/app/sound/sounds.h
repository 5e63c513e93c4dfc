#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tazu {

// A sound choice ready to play: its bytes and their MIME type (informational).
struct ResolvedSound final {
    QByteArray bytes;
    QString mime;
};

// The user's own sound file inside a choice.
struct SoundFile final {
    // The file's name in the media store; never empty.
    QString storedId;
    QString mime;
    // The picked file's name, as shown to the user.
    QString name;
};

// The catalogue of sound choices kept in the settings (the ring tone, the
// message sound, a keyword alarm's sound): a built-in id ("melody", "ding",
// "siren", …) or an own file, "file:" + stored id + "|" + MIME type + "|" +
// name. A null, unknown or malformed choice stands for its kind's default.
class Sounds final {
public:
    Sounds() = delete;

    // The built-in tone of an id; "ding" for any id that names none.
    [[nodiscard]] static const QByteArray &builtIn(const QString &id);
    // The built-in ids of calls (`call`) or of messages in the order the
    // settings offer them; the first is the default.
    [[nodiscard]] static QStringList builtInIds(bool call);
    // The Russian label of a choice of calls (`call`) or of messages.
    [[nodiscard]] static QString label(const QString &id, bool call);
    // The own file a choice names; none for any other choice.
    [[nodiscard]] static std::optional<SoundFile> file(const QString &id);
    // The choice of an own file; "|" in its name becomes a space.
    [[nodiscard]] static QString fileChoice(const QString &storedId, const QString &mime, const QString &name);
    // The bytes to play for a choice of calls (`call`) or of messages. An own
    // file that is gone or unreadable gives the kind's default.
    [[nodiscard]] static QCoro::Task<ResolvedSound> resolve(QString id, bool call);
};

} // namespace tazu
