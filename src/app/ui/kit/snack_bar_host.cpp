#include "app/ui/kit/snack_bar_host.h"

#include "app/ui/kit/animation.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/theme_manager.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tazu {

namespace {

constexpr int kSnackMaxWidth = 560;
constexpr int kActionPaddingH = 8;
constexpr int kActionHeight = 36;
constexpr int kActionGap = 8;
constexpr int kActionRight = 8;
constexpr int kPaddingV = 14;

// The action of a bar, in the inverse primary colour over the dark bar.
class SnackAction final : public Pressable {
public:
    SnackAction(const QString &label, QWidget *parent) : Pressable(parent) {
        setText(label);
        setFixedSize(sizeHint());
    }
    [[nodiscard]] QSize sizeHint() const override {
        const int w = QFontMetrics(kit::font(kit::kSnackTextPx, QFont::Medium)).horizontalAdvance(text());
        return {(w + 2 * kActionPaddingH + 3) / 4 * 4, kActionHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const QColor content = kit::colour(ThemeManager::of(this).scheme.inversePrimary);
        QPainter painter(this);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kit::kSnackRadius, kit::kSnackRadius);
        ink().paint(painter, shape, content);
        painter.setFont(kit::font(kit::kSnackTextPx, QFont::Medium));
        painter.setPen(content);
        painter.drawText(rect(), Qt::AlignCenter, text());
        paintFocus(painter, shape);
    }
};

class SnackBar final : public QWidget {
public:
    SnackBar(QString text, const QString &action, std::chrono::milliseconds visible, QWidget *host)
        : QWidget(host), _text(std::move(text)), _animation(new Animation(this)), _timer(new QTimer(this)),
          _left(visible) {
        if (!action.isEmpty()) {
            _action = new SnackAction(action, this);
        }
        _timer->setSingleShot(true);
    }

    [[nodiscard]] SnackAction *action() const { return _action; }
    // Its time ran out; the time counts only while it is in sight.
    [[nodiscard]] QTimer &timer() const { return *_timer; }

    void place(double shown) {
        const QWidget *host = parentWidget();
        const int w = std::min(host->width() - 2 * kit::kSnackMargin, kSnackMaxWidth);
        const int textRoom = w - 2 * kit::kSnackPaddingH - (_action ? _action->width() + kActionGap : 0);
        const QRect textBox =
            QFontMetrics(kit::font(kit::kSnackTextPx))
                .boundingRect(QRect(0, 0, std::max(1, textRoom), 10000), Qt::TextWordWrap, _text);
        const int h = std::max(kit::kSnackMinHeight, textBox.height() + 2 * kPaddingV);
        const int rest = host->height() - kit::kSnackMargin - h;
        const int y = static_cast<int>(std::lround(host->height() + (rest - host->height()) * shown));
        setGeometry((host->width() - w) / 2, y, w, h);
        if (_action) {
            _action->move(w - kActionRight - _action->width(), (h - _action->height()) / 2);
        }
        raise();
    }

    void slide(double to, Animation::Done done = {}) {
        _animation->start(_shown, to, kit::kMedium, to > _shown ? Curve::decelerate : Curve::accelerate,
                          [this](double shown) {
                              _shown = shown;
                              place(shown);
                          },
                          std::move(done));
    }

protected:
    void showEvent(QShowEvent *event) override {
        QWidget::showEvent(event);
        _timer->start(_left);
    }
    void hideEvent(QHideEvent *event) override {
        // A bar nobody could read waits with the rest of its time.
        if (_timer->isActive()) {
            _left = std::chrono::milliseconds(std::max(0, _timer->remainingTime()));
            _timer->stop();
        }
        QWidget::hideEvent(event);
    }
    void paintEvent(QPaintEvent *) override {
        const ColorScheme &s = ThemeManager::of(this).scheme;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kit::kSnackRadius, kit::kSnackRadius);
        painter.fillPath(shape, kit::colour(s.inverseSurface));
        painter.setFont(kit::font(kit::kSnackTextPx));
        painter.setPen(kit::colour(s.inverseOnSurface));
        const int right = _action ? _action->geometry().left() - kActionGap : width() - kit::kSnackPaddingH;
        painter.drawText(QRect(kit::kSnackPaddingH, 0, right - kit::kSnackPaddingH, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, _text);
    }

private:
    QString _text;
    SnackAction *_action = nullptr;
    Animation *_animation;
    QTimer *_timer;
    std::chrono::milliseconds _left;
    double _shown = 0;
};

} // namespace

SnackBarHost::SnackBarHost(QWidget &host, Timings timings) : QObject(&host), _host(&host), _timings(timings) {
    host.installEventFilter(this);
}

SnackBarHost &SnackBarHost::of(QWidget &place) {
    QWidget *window = place.window();
    if (auto *existing = window->findChild<SnackBarHost *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new SnackBarHost(*window);
}

SnackBarHost::~SnackBarHost() {
    delete _bar;
}

void SnackBarHost::show(const QString &message, const QString &action, std::function<void()> onAction) {
    _queue.append({message, action, std::move(onAction)});
    if (!_bar) {
        _next();
    }
}

void SnackBarHost::clear() {
    _queue.clear();
    if (QWidget *bar = std::exchange(_bar, nullptr)) {
        bar->hide();
        bar->deleteLater();
    }
}

void SnackBarHost::_next() {
    if (_queue.isEmpty() || !_host) {
        return;
    }
    const Message message = _queue.takeFirst();
    auto *bar = new SnackBar(message.text, message.action, _timings.visible, _host);
    _bar = bar;
    if (SnackAction *action = bar->action()) {
        connect(action, &SnackAction::clicked, this, [this, bar, onAction = message.onAction] {
            if (_bar != bar) {
                return;
            }
            _close();
            if (onAction) {
                onAction();
            }
        });
    }
    connect(&bar->timer(), &QTimer::timeout, this, [this, bar] {
        if (_bar == bar) {
            _close();
        }
    });
    bar->place(0);
    bar->show();
    bar->slide(1);
}

void SnackBarHost::_close() {
    auto *bar = static_cast<SnackBar *>(_bar.data());
    if (!bar) {
        return;
    }
    _bar = nullptr;
    // Gone from the pointer's way at once, then off the screen.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar->slide(0, [this, bar] {
        bar->deleteLater();
        _next();
    });
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _host && event->type() == QEvent::Resize && _bar) {
        static_cast<SnackBar *>(_bar.data())->place(1);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tazu
