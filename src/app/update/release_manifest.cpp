/*
 * Turns the bytes of a release list into a ReleaseManifest and compares version numbers. Parsing
 * checks the encoding and the app name first, then reads the texts and the known platforms,
 * throwing at the first broken rule so that no half-read manifest is returned. Version comparison
 * stands apart from it and works on the text of a version against the running program's.
 */
#include "app/update/release_manifest.h"

#include "app/app_config.h"
#include "protocol/j.h"
#include "util/error.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <array>

namespace tazu {

namespace {

const QString kNotOurs = QStringLiteral("это не список версий Tazu");
const QString kOddFile = QStringLiteral("в списке версий странное имя файла");
const QString kNoDigest = QStringLiteral("в списке версий нет отпечатка файла");
const QString kNotUtf8 = QStringLiteral("список версий не в UTF-8");
const QString kHugeSize = QStringLiteral("в списке версий размер файла вне допустимого");

// Read in this order; the other keys of the manifest are not platforms.
constexpr std::array kPlatforms{"android", "windows", "linux", "linux-deb", "linux-rpm", "linux-arch"};

constexpr int kVersionParts = 3;

// A key that is there but holds another JSON type than its own.
TazuError wrongType(const J &reader, std::string_view key) {
    return TazuError(QStringLiteral("в списке версий у «%1» не тот тип значения").arg(reader.keyPath(key)));
}

// The value at `key`; a null counts as absent, as everywhere on the wire.
std::optional<Json> present(const J &reader, std::string_view key) {
    std::optional<Json> value = reader.raw(key);
    return value && !value->is_null() ? value : std::nullopt;
}

// The text at `key`, empty when absent.
QString text(const J &reader, std::string_view key) {
    const std::optional<Json> value = present(reader, key);
    if (!value) {
        return {};
    }
    if (!value->is_string()) {
        throw wrongType(reader, key);
    }
    return jsonString(value->get<std::string>());
}

ReleaseFile readFile(const J &entry) {
    static const QRegularExpression fileName(QStringLiteral("^[A-Za-z0-9._-]+$"));
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    ReleaseFile file;
    file.file = text(entry, "file");
    // The pattern admits no slash, and the test for a leading dot turns down names such as "..",
    // which the pattern alone would let through.
    if (!fileName.match(file.file).hasMatch() || file.file.startsWith(QLatin1Char('.'))) {
        throw FormatError(kOddFile);
    }
    // Lowered before the check, so a digest written in capitals is accepted and stored in the one
    // form.
    file.sha256 = text(entry, "sha256").toLower();
    if (!digest.match(file.sha256).hasMatch()) {
        throw FormatError(kNoDigest);
    }
    file.version = text(entry, "version");
    // The size is optional: absent or null leaves it at 0, while a number without a usable whole
    // part fails the manifest.
    if (const std::optional<Json> size = present(entry, "size")) {
        if (!size->is_number()) {
            throw wrongType(entry, "size");
        }
        const std::optional<qint64> whole = jsonWholePart(*size);
        if (!whole) {
            throw FormatError(kHugeSize);
        }
        file.size = *whole;
    }
    return file;
}

// "1.4.2+7" gives 1, 4, 2 and "2.0" gives 2, 0, 0, as missing parts stay 0. toLongLong() returns 0
// for a part such as "3-beta".
std::array<qint64, kVersionParts> partsOf(const QString &version) {
    const QStringList parts = version.section(QLatin1Char('+'), 0, 0).split(QLatin1Char('.'));
    std::array<qint64, kVersionParts> numbers{};
    for (int i = 0; i < kVersionParts && i < parts.size(); ++i) {
        numbers[i] = parts[i].toLongLong();
    }
    return numbers;
}

} // namespace

std::optional<ReleaseFile> ReleaseManifest::forPlatform(const QString &platform) const {
    const auto it = platforms.constFind(platform);
    return it == platforms.constEnd() ? std::nullopt : std::optional<ReleaseFile>(*it);
}

ReleaseManifest ReleaseManifest::parse(const QByteArray &bytes) {
    // Decoded only to learn whether the bytes are valid; the text is dropped and the JSON is read
    // from the original bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8.decode(bytes));
    if (utf8.hasError()) {
        throw FormatError(kNotUtf8);
    }
    const J root = J::decode(bytes);
    // A missing name reads as empty text and is refused here too.
    if (text(root, "app") != QLatin1String("tazu")) {
        throw FormatError(kNotOurs);
    }
    ReleaseManifest manifest;
    manifest.version = text(root, "version");
    manifest.title = text(root, "title");
    manifest.notes = text(root, "notes");
    (void)text(root, "date");
    for (const char *platform : kPlatforms) {
        const std::optional<Json> entry = present(root, platform);
        // A platform that is absent or not an object is skipped, but a faulty object throws and
        // fails the whole manifest.
        if (entry && entry->is_object()) {
            manifest.platforms.insert(QString::fromLatin1(platform), readFile(root.obj(platform)));
        }
    }
    return manifest;
}

bool isNewerVersion(const QString &version) {
    const auto given = partsOf(version);
    const auto running = partsOf(AppConfig::version());
    // The first differing part decides, as a number: against a running 1.4.2, "1.10.0" is newer
    // because 10 > 4, and "1.4.2+9" is equal, so not newer.
    for (int i = 0; i < kVersionParts; ++i) {
        if (given[i] != running[i]) {
            return given[i] > running[i];
        }
    }
    return false;
}

} // namespace tazu
