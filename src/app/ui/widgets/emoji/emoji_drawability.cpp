/*
 * Finds out which emoji a font family draws as one glyph and shares a single answer per family
 * across the process. The first of() for a family builds an object whose constructor takes an
 * earlier run's answer from the store or else runs check() on a worker thread, which saves a whole
 * answer before handing it back. The result then arrives on the object's own thread, followed by
 * ready(). The map of families, the counter and the folder setting are statics without a lock, so
 * they belong to the GUI thread.
 */
#include "app/ui/widgets/emoji/emoji_drawability.h"

#include "app/ui/widgets/emoji/emoji_check_store.h"
#include "app/ui/widgets/emoji/emoji_table.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QStandardPaths>
#include <QTextLayout>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace tazu {

namespace {

int gChecksStarted = 0;

std::optional<QString> &storeFolderSetting() {
    static std::optional<QString> folder;
    return folder;
}

constexpr int kCheckPx = 28;

// The family alone must give one real glyph: per-code-point lookups cannot
// judge sequences.
bool oneGlyph(const QFont &font, const QString &text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1) {
        return false;
    }
    const QList<quint32> glyphs = runs.front().glyphIndexes();
    // Glyph 0 is the font's missing-glyph mark. A joined sequence the font does not know comes out
    // as several glyphs and is refused, even if each part could be drawn.
    return glyphs.size() == 1 && glyphs.front() != 0;
}

} // namespace

QStringList EmojiDrawability::texts() {
    QStringList texts;
    for (const Emoji &emoji : EmojiTable::instance().all()) {
        texts.append(emoji.text);
        texts.append(emoji.variants);
    }
    return texts;
}

QByteArray EmojiDrawability::storeKey(const QString &family, const QStringList &texts) {
    return EmojiCheckStore::keyOf(font(family, kCheckPx), texts);
}

QFont EmojiDrawability::font(const QString &family, int pixelSize) {
    QFont font;
    font.setFamilies({family});
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

EmojiDrawability::Result EmojiDrawability::check(const QString &family, const QStringList &texts,
                                                 const std::function<bool()> &stop) {
    QElapsedTimer clock;
    clock.start();
    const QFont font = EmojiDrawability::font(family, kCheckPx);
    Result result;
    for (const QString &text : texts) {
        // Asked before each text, so a cancelled check shapes at most the text in hand; the result
        // it returns is then incomplete.
        if (stop && stop()) {
            break;
        }
        if (oneGlyph(font, text)) {
            result.drawable.insert(text);
        }
    }
    result.took = std::chrono::milliseconds(clock.elapsed());
    // At exit the application may be gone while a check winds down.
    result.onGuiThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    return result;
}

EmojiDrawability &EmojiDrawability::of(const QString &family) {
    static QHash<QString, QPointer<EmojiDrawability>> checks;
    QPointer<EmojiDrawability> &slot = checks[family];
    // The object is a child of the application, so the pointer turns null once that is destroyed
    // and a later ask makes a new object.
    if (!slot) {
        slot = new EmojiDrawability(family);
    }
    return *slot;
}

int EmojiDrawability::checksStarted() {
    return gChecksStarted;
}

void EmojiDrawability::setStoreFolder(const QString &folder) {
    storeFolderSetting() = folder.isEmpty() ? std::nullopt : std::optional(folder);
}

QString EmojiDrawability::storeFolder() {
    // Read on each ask: the cache folder follows the environment of the moment.
    return storeFolderSetting().value_or(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                         QStringLiteral("/emoji-check"));
}

EmojiDrawability::EmojiDrawability(const QString &family) : QObject(QCoreApplication::instance()) {
    // Counted before the store is asked, so a family answered from it counts as well.
    ++gChecksStarted;
    QElapsedTimer clock;
    clock.start();
    // The table is built here, on the GUI thread, before the worker reads it.
    const QStringList texts = EmojiDrawability::texts();
    const EmojiCheckStore store(storeFolder());
    const QByteArray key = storeKey(family, texts);
    // A stored answer makes the object ready inside its constructor and emits nothing, so callers
    // must test isReady() before waiting for ready().
    if (std::optional<QSet<QString>> stored = store.load(family, key, texts)) {
        _result.drawable = std::move(*stored);
        _result.took = std::chrono::milliseconds(clock.elapsed());
        _result.stored = true;
        _ready = true;
        return;
    }
    connect(&_watcher, &QFutureWatcher<Result>::finished, this, [this] {
        _result = _watcher.result();
        _ready = true;
        emit ready();
    });
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &EmojiDrawability::_stop);
    // The lambda captures nothing and works on copies of its arguments, so the worker does not
    // touch this object.
    _watcher.setFuture(QtConcurrent::run(
        [](QPromise<Result> &promise, const QString &family, const QStringList &texts, const EmojiCheckStore &store,
           const QByteArray &key) {
            const auto cancelled = [&promise] { return promise.isCanceled(); };
            Result result = check(family, texts, cancelled);
            // Only a whole answer is kept.
            if (!cancelled()) {
                store.save(family, key, texts, result.drawable);
            }
            promise.addResult(std::move(result));
        },
        family, texts, store, key));
}

EmojiDrawability::~EmojiDrawability() {
    _stop();
}

void EmojiDrawability::_stop() {
    // Disconnected first, since a cancelled future finishes too and the handler would ask for a
    // result that may not be there. The wait then keeps the worker from outliving the application.
    _watcher.disconnect(this);
    _watcher.cancel();
    _watcher.waitForFinished();
}

} // namespace tazu
