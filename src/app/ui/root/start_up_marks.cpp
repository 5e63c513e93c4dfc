#include "app/ui/root/start_up_marks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <cstdio>

namespace tazu::startUpMarks {

namespace {

// Watches the whole program's events until one paints the screen or a
// counted part of it (opaque children cover a screen, so it may never paint
// itself), then runs `then` once that frame is out.
class FirstPaint final : public QObject {
public:
    FirstPaint(QWidget &screen, Counts counts, std::function<void()> then)
        : QObject(&screen), _screen(screen), _counts(std::move(counts)), _then(std::move(then)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (_seen || event->type() != QEvent::Paint || !watched->isWidgetType()) {
            return false;
        }
        const auto *widget = static_cast<QWidget *>(watched);
        if ((widget == &_screen || _screen.isAncestorOf(widget)) && (!_counts || _counts(*widget))) {
            _seen = true;
            QCoreApplication::instance()->removeEventFilter(this);
            // After this paint and the rest of its frame.
            QTimer::singleShot(0, this, [this] {
                _then();
                deleteLater();
            });
        }
        return false;
    }

private:
    QWidget &_screen;
    Counts _counts;
    std::function<void()> _then;
    bool _seen = false;
};

} // namespace

void watch(QWidget &screen, const char *name, Counts counts) {
    bool ok = false;
    const qint64 launchedNs = qgetenv(kVariable).toLongLong(&ok);
    if (!ok || launchedNs <= 0) {
        return;
    }
    // Owned by the screen: gone with it when it goes before painting.
    new FirstPaint(screen, std::move(counts), [name, launchedNs] {
        const qint64 now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        std::fprintf(stderr, "start-up mark: %s %.1f\n", name, double(now - launchedNs) / 1e6);
        std::fflush(stderr);
    });
}

} // namespace tazu::startUpMarks
