/*
 * Reads font files, registers them with Qt's font database and remembers which are done. A request
 * goes from ensure through one _load per weight to _register, which reads and registers without
 * suspending. The shared state is the hash of completers keyed by file path, where an entry means
 * the file is loaded or being loaded. That hash has no lock, so one ChatFonts object must stay on
 * one thread.
 */
#include "app/look/chat_fonts.h"

#include "app/app_config.h"
#include "util/error.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>

#include <cstdio>
#include <exception>
#include <vector>

namespace tazu {

namespace {

constexpr auto kFontFolder = "assets/fonts/extra/";
// The largest face file of the bundle is well under this.
constexpr qint64 kMaxFontBytes = 16 << 20;

std::optional<QByteArray> readFromDataFolder(const QString &path) {
    QFile file(AppConfig::dataFolder() + QLatin1Char('/') + path);
    // The size is tested before readAll so that an oversized file never reaches memory; a file of
    // exactly 16 << 20 = 16777216 bytes still passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFontBytes) {
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

ChatFonts::ChatFonts() : ChatFonts(readFromDataFolder) {}

ChatFonts::ChatFonts(Reader reader) : _reader(std::move(reader)) {}

ChatFonts &ChatFonts::bundle() {
    // Registered faces are process-wide in the text renderer, so is the record of them.
    static ChatFonts fonts;
    return fonts;
}

QList<ChatFont> ChatFonts::available() {
    return {ChatFont::roboto, ChatFont::system, ChatFont::inter, ChatFont::ptSans,
            ChatFont::nunito, ChatFont::lora,   ChatFont::mono};
}

ChatFontInfo ChatFonts::info(ChatFont font) {
    const QStringList three{QStringLiteral("Regular"), QStringLiteral("Medium"), QStringLiteral("Bold")};
    // An empty weight list, as for roboto and system, makes ensure finish without touching a file;
    // the fallback after the switch does the same for a value outside the enumeration.
    switch (font) {
    case ChatFont::roboto:
        return {QStringLiteral("Roboto"), familyOf(font), {}, {}};
    case ChatFont::system:
        return {QStringLiteral("Системный"), familyOf(font), {}, {}};
    case ChatFont::inter:
        return {QStringLiteral("Inter"), familyOf(font), QStringLiteral("Inter"), three};
    case ChatFont::ptSans:
        return {QStringLiteral("PT Sans"), familyOf(font), QStringLiteral("PTSans"),
                {QStringLiteral("Regular"), QStringLiteral("Bold")}};
    case ChatFont::nunito:
        return {QStringLiteral("Nunito"), familyOf(font), QStringLiteral("Nunito"), three};
    case ChatFont::lora:
        return {QStringLiteral("Lora"), familyOf(font), QStringLiteral("Lora"), three};
    case ChatFont::mono:
        return {QStringLiteral("JetBrains Mono"), familyOf(font), QStringLiteral("JetBrainsMono"), three};
    }
    return {};
}

// The path also serves as the key of _files. For inter and "Bold" it is
// "assets/fonts/extra/Inter-Bold.ttf".
QString ChatFonts::filePath(ChatFont font, const QString &weight) {
    return QLatin1String(kFontFolder) + info(font).filePrefix + QLatin1Char('-') + weight + QLatin1String(".ttf");
}

QCoro::Task<void> ChatFonts::ensure(ChatFont font) {
    // Every load starts before the first is awaited.
    std::vector<QCoro::Task<void>> loads;
    for (const QString &weight : info(font).weights) {
        loads.push_back(_load(font, weight));
    }
    for (auto &load : loads) {
        co_await std::move(load);
    }
}

// The weight is taken by value because a suspended coroutine can outlive the list that ensure
// iterates over.
QCoro::Task<void> ChatFonts::_load(ChatFont font, QString weight) {
    const QString path = filePath(font, weight);
    if (const auto it = _files.constFind(path); it != _files.cend()) {
        co_await it->future();
        co_return;
    }
    Completer<void> done;
    _files.insert(path, done);
    try {
        _register(path, info(font).family);
    } catch (const std::exception &e) {
        // The entry goes before done.complete() runs, so a waiter that wakes and asks again starts
        // a fresh load. Completion follows on failure too, otherwise waiters would hang.
        _files.remove(path);
        std::fprintf(stderr, "шрифт %s: %s\n", qUtf8Printable(path), e.what());
    }
    done.complete();
}

void ChatFonts::_register(const QString &path, const QString &family) {
    const std::optional<QByteArray> bytes = _reader(path);
    if (!bytes) {
        throw StateError(QStringLiteral("файл не читается"));
    }
    const int id = QFontDatabase::addApplicationFontFromData(*bytes);
    // Qt returns -1 for data it cannot use, so a negative id is turned into an empty list and
    // takes the same error path as a face without a family.
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        throw FormatError(QStringLiteral("это не шрифт"));
    }
    // The renderer names the face after the file's own family; message text
    // asks for the family of the table.
    if (!families.contains(family)) {
        QFont::insertSubstitution(family, families.first());
    }
}

} // namespace tazu
