#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

class QWidget;

namespace tazu {

class Animation;

// Shows short messages floating over the bottom of a host widget, one at a
// time in the order they came, each for four seconds in sight (time spent
// hidden does not count) or until its action is pressed.
class SnackBarHost final : public QObject {
    Q_OBJECT

public:
    struct Timings {
        std::chrono::milliseconds visible;
    };
    static constexpr Timings kTimings{std::chrono::milliseconds(4000)};

    explicit SnackBarHost(QWidget &host, Timings timings = kTimings);
    // The host over the window of `place`, made there on first use.
    [[nodiscard]] static SnackBarHost &of(QWidget &place);
    ~SnackBarHost() override;

    // `action` is the label of an optional text button that calls `onAction`.
    void show(const QString &message, const QString &action = {}, std::function<void()> onAction = {});
    // Drops the bar on screen and every one waiting, at once.
    void clear();
    // The bar on screen, if any.
    [[nodiscard]] QWidget *current() const { return _bar; }
    [[nodiscard]] qsizetype queued() const { return _queue.size(); }

private:
    struct Message {
        QString text;
        QString action;
        std::function<void()> onAction;
    };

    void _next();
    void _close();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPointer<QWidget> _host;
    Timings _timings;
    QList<Message> _queue;
    QPointer<QWidget> _bar;
};

} // namespace tazu
