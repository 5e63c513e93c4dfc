#pragma once

#include "app/data/media_ref.h"

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QWidget>

#include <optional>

class QPainter;

namespace tazu {

class ProgressRing;
class Providers;
class VoicePlayback;
struct ChatMessage;

// The bars of a voice note's waveform: 48 bars of a peer's levels (any
// number of them, each held to 0..31), the played share in the accent.
namespace WavePainter {
inline constexpr int kBars = 48;
inline constexpr int kTop = 31;
// The level bar `i` shows: the levels stretched over the bars, 4 without any.
[[nodiscard]] int levelOf(const QByteArray &wave, int i);
void paint(QPainter &painter, const QRectF &area, const QByteArray &wave, double progress, const QColor &accent,
           const QColor &muted);
} // namespace WavePainter

// A voice note in its bubble: the play button, the waveform (a touch
// seeks), the time and, on the playing note, the speed chip. It keeps no
// state of its own: the one VoicePlayback holds it.
class VoiceAttachment final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kButton = 44;
    static constexpr QSizeF kWave{170, 26};

    VoiceAttachment(Providers &providers, const ChatMessage &message, const MediaRef &ref, bool mine,
                    QWidget *parent = nullptr);

    // Where the parts lie, for the views' users and tests.
    [[nodiscard]] QRectF buttonRect() const;
    [[nodiscard]] QRectF waveRect() const;
    // Empty while the chip is hidden.
    [[nodiscard]] QRectF chipRect() const;
    [[nodiscard]] QString timeText() const;
    [[nodiscard]] bool timeIsError() const;
    [[nodiscard]] QString chipText() const;
    // The upload ring or the loading spinner, when one shows.
    [[nodiscard]] ProgressRing *ring() const { return _ring; }

    // "1×", "1,5×", "2×".
    [[nodiscard]] static QString rateText(double rate);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _sync();
    [[nodiscard]] bool _current() const;

    VoicePlayback &_playback;
    MediaRef _ref;
    bool _mine;
    std::optional<double> _uploading;
    ProgressRing *_ring = nullptr;
    bool _pressedButton = false;
    bool _pressedChip = false;
};

} // namespace tazu
