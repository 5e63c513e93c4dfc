#include "app/ui/root/start_up_marks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace tazu::startUpMarks {

namespace {

// Watches the whole program's events until one paints the screen or a part
// of it: opaque children cover a screen, so it may never paint itself.
class FirstPaint final : public QObject {
public:
    FirstPaint(QWidget &screen, const char *name, qint64 launchedNs)
        : QObject(&screen), _screen(screen), _name(name), _launchedNs(launchedNs) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && (watched == &_screen || _screen.isAncestorOf(static_cast<QWidget *>(watched)))) {
            const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
            std::fprintf(stderr, "start-up mark: %s %.1f\n", _name, double(now - _launchedNs) / 1e6);
            std::fflush(stderr);
            QCoreApplication::instance()->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QWidget &_screen;
    const char *_name;
    qint64 _launchedNs;
};

} // namespace

void watch(QWidget &screen, const char *name) {
    bool ok = false;
    const qint64 launchedNs = qgetenv(kVariable).toLongLong(&ok);
    if (ok && launchedNs > 0) {
        new FirstPaint(screen, name, launchedNs);
    }
}

} // namespace tazu::startUpMarks
