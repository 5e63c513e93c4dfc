#pragma once

#include "app/ui/kit/drawing_cache.h"
#include "app/ui/kit/icon.h"
#include "app/ui/kit/pressable.h"

#include <QColor>
#include <QList>

#include <optional>

namespace tazu {

class Animation;
class CallViewHost;
struct CallSession;

// One round call button with its label underneath. It is announced as a
// button named by its label and is never disabled.
class CallButton final : public Pressable {
    Q_OBJECT

public:
    struct Look {
        Icon icon;
        QString label;
        // Its own colour (hang up, answer); none: white when highlighted, else faint.
        std::optional<QColor> fill;
        bool highlighted = false;
        bool pulsing = false;
        // The red "!" of a missing microphone.
        bool badge = false;
    };

    explicit CallButton(QWidget *parent = nullptr);

    void setLook(Look look);
    [[nodiscard]] const Look &look() const { return _look; }
    // The pulse's scale of the circle now, 1..1.08.
    [[nodiscard]] double scale() const { return _scale; }
    [[nodiscard]] Animation &pulse() const { return *_pulse; }

    [[nodiscard]] QSize sizeHint() const override;
    // The height of every button, so that an empty row keeps its place.
    [[nodiscard]] static int rowHeight();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // What a drawing depends on besides the look.
    struct State {
        bool down = false;
        bool hovered = false;
        bool focused = false;
        QRgb ring = 0;
        double scale = 1;
        bool operator==(const State &) const = default;
    };

    void _animate();
    [[nodiscard]] State _state() const;
    void _draw(QPainter &painter) const;

    Look _look;
    Animation *_pulse;
    double _scale = 1;
    // The call screen's background moves under the buttons all the time.
    DrawingCache _drawing;
    State _drawn;
};

// A round 40 px button with a white icon, for the dark call surfaces; its
// tooltip names it.
class CallIconButton final : public Pressable {
    Q_OBJECT

public:
    CallIconButton(Icon icon, const QString &name, QWidget *parent = nullptr);

    void setIcon(Icon icon);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Icon _icon;
};

// The buttons of the call's phase, each calling the host's operation.
class CallControls final : public QWidget {
    Q_OBJECT

public:
    explicit CallControls(CallViewHost &host, QWidget *parent = nullptr);

    void setSession(const CallSession &session);
    // The buttons on show, in order.
    [[nodiscard]] QList<CallButton *> buttons() const;
    [[nodiscard]] CallButton *button(const QString &name) const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

signals:
    // The screen button: the owner runs the sharing flow.
    void screenAsked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Places the buttons in `width` when `apply`; gives the height used.
    int _arrange(int width, bool apply) const;
    CallButton *_make(const char *name);

    CallViewHost &_host;
    bool _incoming = false;
    CallButton *_decline;
    CallButton *_noVideo;
    CallButton *_answer;
    CallButton *_camera;
    CallButton *_flip;
    CallButton *_screen;
    CallButton *_mic;
    CallButton *_devices;
    CallButton *_hangup;
};

} // namespace tazu
