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
// once per process, on a worker thread, and the answer shared.
class EmojiDrawability final : public QObject {
    Q_OBJECT

public:
    struct Result {
        // Every drawable text: bases and variants.
        QSet<QString> drawable;
        std::chrono::milliseconds took{0};
        bool onGuiThread = false;
    };

    ~EmojiDrawability() override;

    // The check of `family`, started on the first ask.
    [[nodiscard]] static EmojiDrawability &of(const QString &family);
    // How many checks this process has started.
    [[nodiscard]] static int checksStarted();
    // The font emoji are checked and drawn with: `family` alone, since
    // merging in fallback fonts splits joined sequences and picks
    // text-style glyphs.
    [[nodiscard]] static QFont font(const QString &family, int pixelSize);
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
