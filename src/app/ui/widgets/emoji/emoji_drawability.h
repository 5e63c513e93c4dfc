#pragma once

#include <QFont>
#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace tazu {

// Which emoji of the table a font family draws as one glyph of its own.
// Shaping every emoji takes a second or more, so each family is checked
// once, on a worker thread, and the answer shared and kept for later runs
// (EmojiCheckStore): while the font stays the same, a later run has it at once.
class EmojiDrawability final : public QObject {
    Q_OBJECT

public:
    struct Result {
        // Every drawable text: bases and variants.
        QSet<QString> drawable;
        std::chrono::milliseconds took{0};
        bool onGuiThread = false;
        // Read from an earlier run's answer instead of checked.
        bool stored = false;
    };

    ~EmojiDrawability() override;

    // The check of `family`, started on the first ask unless an earlier
    // run's answer still holds.
    [[nodiscard]] static EmojiDrawability &of(const QString &family);
    // Where answers are kept between runs; the program's cache folder unless
    // set (an empty folder sets it back). Applies to the checks asked for from then on.
    static void setStoreFolder(const QString &folder);
    [[nodiscard]] static QString storeFolder();
    // How many checks this process has started.
    [[nodiscard]] static int checksStarted();
    // The font emoji are checked and drawn with: `family` alone, since
    // merging in fallback fonts splits joined sequences and picks
    // text-style glyphs.
    [[nodiscard]] static QFont font(const QString &family, int pixelSize);
    // Every text the check covers: each emoji of the table and its variants.
    [[nodiscard]] static QStringList texts();
    // What an answer for `family` over `texts` is kept under.
    [[nodiscard]] static QByteArray storeKey(const QString &family, const QStringList &texts);
    // Shapes every text in `family` on the calling thread; `stop` ends it early.
    [[nodiscard]] static Result check(const QString &family, const QStringList &texts,
                                      const std::function<bool()> &stop = {});

    [[nodiscard]] bool isReady() const { return _ready; }
    // Only once ready.
    [[nodiscard]] const Result &result() const { return _result; }
    [[nodiscard]] bool drawable(const QString &text) const { return _result.drawable.contains(text); }

signals:
    void ready();

private:
    explicit EmojiDrawability(const QString &family);
    // Fonts must not be shaped while the application goes down.
    void _stop();

    QFutureWatcher<Result> _watcher;
    Result _result;
    bool _ready = false;
};

} // namespace tazu
