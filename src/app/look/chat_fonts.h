#pragma once

#include "app/look/chat_font.h"
#include "util/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tazu {

// What the program shows and loads for one chat font.
struct ChatFontInfo final {
    // Shown to the user.
    QString label;
    // Given to the text renderer; empty for the desktop's own font.
    QString family;
    // Start of its weight files' names; empty when it needs no files.
    QString filePrefix;
    // The weights whose files make up the family.
    QStringList weights;
};

// Registers the chat fonts that come as files of the asset bundle with the
// text renderer. Each weight file is loaded once per process; a failed load
// is forgotten so that the next request tries again.
class ChatFonts final {
public:
    // Gives the bytes of one bundle file by its path inside the bundle
    // ("assets/fonts/extra/..."), or none when it cannot be read.
    using Reader = std::function<std::optional<QByteArray>(const QString &path)>;

    // Reads the bundle from the program's data folder.
    ChatFonts();
    explicit ChatFonts(Reader reader);

    // The loader of the running program's bundle.
    [[nodiscard]] static ChatFonts &bundle();

    // All fonts in the order the font strip shows them.
    [[nodiscard]] static QList<ChatFont> available();
    [[nodiscard]] static ChatFontInfo info(ChatFont font);
    // "assets/fonts/extra/<prefix>-<weight>.ttf".
    [[nodiscard]] static QString filePath(ChatFont font, const QString &weight);

    // Loads every weight file of `font`; completes when all have, and never fails.
    QCoro::Task<void> ensure(ChatFont font);
    // Loads one weight file of `font`; never fails.
    QCoro::Task<void> _load(ChatFont font, QString weight);

private:
    void _register(const QString &path, const QString &family);

    Reader _reader;
    QHash<QString, Completer<void>> _files;
};

} // namespace tazu
