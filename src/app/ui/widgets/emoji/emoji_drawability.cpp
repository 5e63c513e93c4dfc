#include "app/ui/widgets/emoji/emoji_drawability.h"

#include "app/ui/widgets/emoji/emoji_table.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTextLayout>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace tazu {

namespace {

int gChecksStarted = 0;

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
    return glyphs.size() == 1 && glyphs.front() != 0;
}

QStringList allTexts() {
    QStringList texts;
    for (const Emoji &emoji : EmojiTable::instance().all()) {
        texts.append(emoji.text);
        texts.append(emoji.variants);
    }
    return texts;
}

} // namespace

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
    if (!slot) {
        slot = new EmojiDrawability(family);
    }
    return *slot;
}

int EmojiDrawability::checksStarted() {
    return gChecksStarted;
}

EmojiDrawability::EmojiDrawability(const QString &family) : QObject(QCoreApplication::instance()) {
    ++gChecksStarted;
    connect(&_watcher, &QFutureWatcher<Result>::finished, this, [this] {
        _result = _watcher.result();
        _ready = true;
        emit ready();
    });
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &EmojiDrawability::_stop);
    // The table is built here, on the GUI thread, before the worker reads it.
    _watcher.setFuture(QtConcurrent::run(
        [](QPromise<Result> &promise, const QString &family, const QStringList &texts) {
            promise.addResult(check(family, texts, [&promise] { return promise.isCanceled(); }));
        },
        family, allTexts()));
}

EmojiDrawability::~EmojiDrawability() {
    _stop();
}

void EmojiDrawability::_stop() {
    _watcher.disconnect(this);
    _watcher.cancel();
    _watcher.waitForFinished();
}

} // namespace tazu
