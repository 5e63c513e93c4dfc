/*
 * Remembers, per font family, which texts of a list can be drawn, as a small JSON file with a key
 * and a bit set. The same key and text list must go to save() and load(): the bits record
 * positions alone, and the key ties them to that list, the font and the Qt version. A file that is
 * absent, malformed or made under another key loads as nullopt, which tells the caller to check
 * again.
 */
#include "app/ui/widgets/emoji/emoji_check_store.h"

#include "app/media/local_files.h"
#include "app/media/sha256_hex.h"
#include "protocol/j.h"

#include <QCryptographicHash>
#include <QFont>
#include <QRawFont>
#include <QUuid>

namespace tazu {

namespace {

// Raised whenever the stored form or the way of checking changes.
constexpr int kCheckStoreVersion = 1;
constexpr qint64 kMaxCheckFile = 64 * 1024;
constexpr int kCheckFileMode = 0600;

// One bit per text, in the texts' order.
QByteArray bitsOf(const QStringList &texts, const QSet<QString> &drawable) {
    // Rounds up to whole bytes: 10 texts take 2 bytes, and the text at index 9 is bit 1 of the
    // second. load() reads the bits by the same rule.
    QByteArray bits((texts.size() + 7) / 8, '\0');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (drawable.contains(texts[i])) {
            bits[i / 8] = char(bits[i / 8] | (1 << (i % 8)));
        }
    }
    return bits;
}

} // namespace

EmojiCheckStore::EmojiCheckStore(QString folder) : _folder(std::move(folder)) {}

QByteArray EmojiCheckStore::keyOf(const QFont &font, const QStringList &texts) {
    const QRawFont raw = QRawFont::fromFont(font);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto part = [&hash](const QByteArray &bytes) {
        // Each part with its length, so that no two lists of parts hash alike.
        const QByteArray length = QByteArray::number(bytes.size());
        // The parts "ab", "c" go in as "2:ab1:c" and "a", "bc" as "1:a2:bc", although their plain
        // joins are equal.
        hash.addData(length);
        hash.addData(QByteArrayView(":"));
        hash.addData(bytes);
    };
    part(QByteArray::number(kCheckStoreVersion));
    // qVersion() is the version of the library running now, so a Qt update without a rebuild also
    // makes the stored result stale.
    part(QByteArray(qVersion()));
    part(font.families().join(u'\n').toUtf8());
    part(raw.familyName().toUtf8());
    part(raw.styleName().toUtf8());
    // The "head" table carries the font's revision and checksum, so a changed font file under the
    // same name gets a new key.
    part(raw.fontTable("head"));
    part(texts.join(u'\n').toUtf8());
    return hash.result().toHex();
}

QString EmojiCheckStore::pathOf(const QString &family) const {
    // Hashing turns any family name, even one with slashes, into a file name of fixed length.
    return _folder + QLatin1Char('/') + sha256Hex(family.toUtf8()) + QStringLiteral(".json");
}

std::optional<QSet<QString>> EmojiCheckStore::load(const QString &family, const QByteArray &key,
                                                   const QStringList &texts) const {
    const std::optional<QByteArray> text = files::readRegular(pathOf(family), files::Links::refuse, kMaxCheckFile);
    if (!text) {
        return std::nullopt;
    }
    // The last argument turns exceptions off: broken JSON gives a discarded value, which the
    // object test below refuses.
    const Json stored = Json::parse(text->constData(), text->constData() + text->size(), nullptr, false);
    if (!stored.is_object()) {
        return std::nullopt;
    }
    const auto storedKey = stored.find("key");
    const auto bitsText = stored.find("drawable");
    // The types are tested before get<std::string>(), which would throw on anything but a string.
    if (storedKey == stored.end() || !storedKey->is_string() || bitsText == stored.end() || !bitsText->is_string() ||
        QByteArray::fromStdString(storedKey->get<std::string>()) != key) {
        return std::nullopt;
    }
    const QByteArray::FromBase64Result bits =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(bitsText->get<std::string>()),
                                       QByteArray::AbortOnBase64DecodingErrors);
    // The length must fit the text list exactly, or the indexing below could run past the decoded
    // bytes.
    if (!bits || bits.decoded.size() != (texts.size() + 7) / 8) {
        return std::nullopt;
    }
    QSet<QString> drawable;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (bits.decoded[i / 8] & (1 << (i % 8))) {
            drawable.insert(texts[i]);
        }
    }
    return drawable;
}

void EmojiCheckStore::save(const QString &family, const QByteArray &key, const QStringList &texts,
                           const QSet<QString> &drawable) const {
    Json stored = Json::object();
    stored["key"] = key.toStdString();
    stored["drawable"] = bitsOf(texts, drawable).toBase64().toStdString();
    const QString path = pathOf(family);
    // Written beside and renamed over, so a reader sees the old file or the new one.
    const QString part = path + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128);
    try {
        files::makeFolder(_folder, true);
        files::writeFile(part, jsonText(stored), true, kCheckFileMode, files::Sync::none);
        files::renameReplacing(part, path);
    } catch (const std::exception &) {
        // The next run checks again; what was written goes.
        try {
            // Removal may fail too, for instance when the folder could not be made; its exception
            // is swallowed as well, since a failed save costs no more than another check.
            files::removeFile(part);
        } catch (const std::exception &) {
        }
    }
}

} // namespace tazu
