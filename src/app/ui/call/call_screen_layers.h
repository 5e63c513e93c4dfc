#pragma once

#include "app/ui/kit/drawing_cache.h"
#include "app/ui/kit/icon.h"

#include <QRgb>
#include <QWidget>

#include <array>
#include <optional>

namespace tazu {

class Animation;
class CallVideoView;
class RtcVideoRenderer;

// The call's moving gradient: its colours slide back and forth for ever
// and cross-fade when the phase changes them. Still under reduced motion.
class CallBackdrop final : public QWidget {
    Q_OBJECT

public:
    using Colours = std::array<QRgb, 3>;

    explicit CallBackdrop(QWidget *parent = nullptr);

    void setColours(const Colours &colours);
    // The colours drawn now, mid-fade included.
    [[nodiscard]] Colours shown() const;
    [[nodiscard]] Animation &cycle() const { return *_cycle; }
    [[nodiscard]] Animation &fade() const { return *_fade; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _animate();

    Animation *_cycle;
    Animation *_fade;
    Colours _from{};
    Colours _to{};
    std::optional<Colours> _set;
    double _mix = 1;
    double _slide = 0;
};

// Darkening at the top and bottom of full-screen video, under the texts.
class CallScrims final : public QWidget {
    Q_OBJECT

public:
    explicit CallScrims(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The rings that grow round the avatar while the call rings.
class CallPulse final : public QWidget {
    Q_OBJECT

public:
    explicit CallPulse(QWidget *parent = nullptr);

    // The avatar in the middle; the pulse keeps it.
    void setAvatar(QWidget *avatar, int size);
    void setRinging(bool on);
    [[nodiscard]] Animation &rings() const { return *_rings; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _animate();

    Animation *_rings;
    QWidget *_avatar = nullptr;
    int _size = 0;
    bool _ringing = false;
    double _phase = 0;
};

// An icon and a short text on a dark rounded background.
class CallPill final : public QWidget {
    Q_OBJECT

public:
    CallPill(Icon icon, const QString &text, QWidget *parent = nullptr);

    [[nodiscard]] const QString &text() const { return _text; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _draw(QPainter &painter) const;

    Icon _icon;
    QString _text;
    // Still over the moving background.
    DrawingCache _drawing;
};

// The peer's video: covering the screen when its orientation matches,
// fitted otherwise; a double click turns to the other and keeps it.
class RemoteVideo final : public QWidget {
    Q_OBJECT

public:
    explicit RemoteVideo(RtcVideoRenderer &renderer, QWidget *parent = nullptr);

    void setSharedScreen(bool on);
    [[nodiscard]] CallVideoView &view() const { return *_view; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void _fit();

    CallVideoView *_view;
    bool _sharedScreen = false;
    std::optional<bool> _choice;
};

} // namespace tazu
