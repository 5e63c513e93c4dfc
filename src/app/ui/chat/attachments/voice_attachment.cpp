/*
 * Draws a voice note and turns presses on it into commands to a shared playback object, which
 * holds the position, speed, loading state and error. Each change it signals runs the sync step,
 * which adds or removes the ring over the button and asks for a repaint; painting then reads the
 * playback afresh. The same rectangle methods serve drawing and hit testing, so a part is pressed
 * where it is drawn.
 */
#include "app/ui/chat/attachments/voice_attachment.h"

#include "app/data/chat_message.h"
#include "app/data/media_format.h"
#include "app/media/voice_playback.h"
#include "app/ui/chat/attachments/attachment_pieces.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/providers.h"
#include "util/detached.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

constexpr double kVoiceGap = 10;
constexpr double kUnderWave = 3;
constexpr double kIcon = 28;
constexpr double kTimePx = 12.5;
constexpr double kChipGap = 8;
constexpr int kChipPx = 12;
constexpr double kChipPadX = 6;
constexpr double kChipPadY = 1;
constexpr double kChipRadius = 8;
constexpr double kChipFill = 0.18;
constexpr double kMutedOpacity = 0.55;
constexpr int kEmptyLevel = 4;
constexpr double kBarShare = 0.55;
constexpr double kThinnest = 1.5;
constexpr double kLowest = 3;

QFont timeFont() {
    QFont font = kit::font(13);
    // 12.5 px: the kit's fonts come in whole pixels.
    font.setPointSizeF(kTimePx * 72.0 / 96.0);
    return font;
}

} // namespace

int WavePainter::levelOf(const QByteArray &wave, int i) {
    const qsizetype n = wave.size();
    // Without levels the clamp below would get an upper bound of −1, under its lower one.
    if (n == 0) {
        return kEmptyLevel;
    }
    // Multiplying before dividing spreads any count over the 48 bars: with 96 levels bar 1 shows
    // level 2, with 24 levels bars 0 and 1 both show level 0.
    const qsizetype at = std::clamp<qsizetype>(n * i / kBars, 0, n - 1);
    // Through `unsigned char`, a byte above 127 is held to 31; as a signed char it would turn
    // negative and end as 0.
    return std::clamp(int(static_cast<unsigned char>(wave[at])), 0, kTop);
}

void WavePainter::paint(QPainter &painter, const QRectF &area, const QByteArray &wave, double progress,
                        const QColor &accent, const QColor &muted) {
    const double column = area.width() / kBars;
    // A wave 170 wide gives columns of about 3.54 and strokes of about 1.95.
    const double stroke = std::max(kBarShare * column, kThinnest);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < kBars; ++i) {
        // In an area 26 high, level 31 fills it, level 4 gives about 3.35 and level 1 is raised to
        // 3. The outer minimum keeps bars inside an area lower than 3.
        const double height = std::min(std::max(levelOf(wave, i) * area.height() / kTop, kLowest), area.height());
        // A bar turns to the accent once progress reaches its middle: at 0.5 bars 0 to 23 are
        // coloured.
        QPen pen(progress >= (i + 0.5) / kBars ? accent : muted, stroke, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const double x = area.left() + column * (i + 0.5);
        // The round ends stay inside the bar's height.
        const double cap = std::min(stroke / 2, height / 2);
        painter.drawLine(QPointF(x, area.bottom() - cap), QPointF(x, area.bottom() - height + cap));
    }
    painter.restore();
}

VoiceAttachment::VoiceAttachment(Providers &providers, const ChatMessage &message, const MediaRef &ref, bool mine,
                                 QWidget *parent)
    : QWidget(parent), _playback(providers.voicePlayback()), _ref(ref), _mine(mine), _uploading(message.progress) {
    setAccessibleName(QStringLiteral("Голосовое сообщение"));
    // The playback is shared, so this also runs when another note takes over and this one has to
    // drop its playing look.
    connect(&_playback, &VoicePlayback::changed, this, &VoiceAttachment::_sync);
    _sync();
}

QString VoiceAttachment::rateText(double rate) {
    // Whole rates are printed as integers, since three significant digits would turn 1000 into an
    // exponent. The finite test guards the cast. Others lose trailing zeros: 1.25 gives "1,25×".
    const bool whole = std::isfinite(rate) && rate == std::floor(rate);
    QString number = whole ? QString::number(qint64(rate)) : QString::number(rate, 'g', 3);
    number.replace(QLatin1Char('.'), QLatin1Char(','));
    return number + QStringLiteral("×");
}

bool VoiceAttachment::_current() const {
    return _playback.isCurrent(_ref);
}

QRectF VoiceAttachment::buttonRect() const {
    return {0, (height() - kButton) / 2, kButton, kButton};
}

QRectF VoiceAttachment::waveRect() const {
    // The wave, the gap and the time line are centred together as one block.
    const double column = kWave.height() + kUnderWave + QFontMetricsF(timeFont()).height();
    return {QPointF(kButton + kVoiceGap, (height() - column) / 2), kWave};
}

QString VoiceAttachment::chipText() const {
    // A paused note keeps its chip while the speed differs from 1, so the changed speed stays
    // visible.
    const bool shown = _current() && (_playback.playing() || _playback.rate() != 1.0);
    return shown ? rateText(_playback.rate()) : QString();
}

QRectF VoiceAttachment::chipRect() const {
    const QString chip = chipText();
    if (chip.isEmpty()) {
        return {};
    }
    const QFontMetricsF chipMetrics(kit::font(kChipPx, QFont::DemiBold));
    const QFontMetricsF timeMetrics(timeFont());
    const QRectF wave = waveRect();
    // The chip follows the time text, whose width counts up to the wave's, so a long error cannot
    // push it further right.
    const double timeWidth = std::min(timeMetrics.horizontalAdvance(timeText()), wave.width());
    const double w = chipMetrics.horizontalAdvance(chip) + 2 * kChipPadX;
    const double h = chipMetrics.height() + 2 * kChipPadY;
    const double top = wave.bottom() + kUnderWave + (timeMetrics.height() - h) / 2;
    return {wave.left() + timeWidth + kChipGap, top, w, h};
}

bool VoiceAttachment::timeIsError() const {
    return _current() && _playback.error().has_value();
}

QString VoiceAttachment::timeText() const {
    if (timeIsError()) {
        return *_playback.error();
    }
    // Both from one length, so a playing note never counts past its label.
    if (_current() && _playback.playing()) {
        return formatDuration(_playback.elapsedOf(_ref));
    }
    // The length is in milliseconds, the formatter takes seconds.
    return formatDuration(double(_playback.lengthMsOf(_ref)) / 1000.0);
}

void VoiceAttachment::_sync() {
    const bool loading = _current() && _playback.loading();
    // Loading has no known share, so the ring gets no value then; an upload passes its own.
    const std::optional<double> value = _uploading ? _uploading : std::nullopt;
    if (_uploading || loading) {
        if (!_ring) {
            _ring = new ProgressRing(int(kButton), value, std::nullopt, this);
            _ring->setShaded(false);
            // Presses go through the ring to the button below, so a loading note can still be
            // toggled.
            _ring->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        _ring->setValue(value);
        _ring->setGeometry(buttonRect().toRect());
        _ring->show();
    } else if (_ring) {
        delete _ring;
        // Painting tells by this pointer whether the button shows its icon, so it must be null
        // once the ring is gone.
        _ring = nullptr;
    }
    update();
}

void VoiceAttachment::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    const QColor accent = kit::colour(_mine ? theme.colors.checks : theme.scheme.primary);
    const QRgb timeRgb = _mine ? theme.colors.timeOut : theme.colors.timeIn;
    const QColor muted = kit::colour(timeRgb, kMutedOpacity);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF button = buttonRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(button);
    if (!_ring) {
        const Icon icon = _current() && _playback.playing() ? Glyphs::pause() : Glyphs::play();
        icon.paint(painter, QRectF(button.center() - QPointF(kIcon / 2, kIcon / 2), QSizeF(kIcon, kIcon)), Qt::white);
    }

    const QRectF wave = waveRect();
    WavePainter::paint(painter, wave, _ref.wave.value_or(QByteArray()), _playback.progressOf(_ref), accent, muted);

    const QFont font = timeFont();
    const QFontMetricsF metrics(font);
    const QRectF chip = chipRect();
    // With a chip the text ends 8 before it, otherwise at the widget's right edge; longer text is
    // elided.
    const double room = (chip.isEmpty() ? width() : chip.left() - kChipGap) - wave.left();
    const QRectF line(wave.left(), wave.bottom() + kUnderWave, std::max(0.0, room), metrics.height());
    painter.setFont(font);
    painter.setPen(timeIsError() ? kit::colour(theme.scheme.error) : kit::colour(timeRgb));
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(timeText(), Qt::ElideRight, line.width()));

    if (!chip.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kit::colour(accent.rgba(), kChipFill));
        painter.drawRoundedRect(chip, kChipRadius, kChipRadius);
        painter.setFont(kit::font(kChipPx, QFont::DemiBold));
        painter.setPen(accent);
        painter.drawText(chip, Qt::AlignCenter, chipText());
    }
}

void VoiceAttachment::mousePressEvent(QMouseEvent *event) {
    const QPointF at = event->position();
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Nothing can be toggled without an id or during an upload; the press is then left to the
    // parent unless it hit another part.
    _pressedButton = buttonRect().contains(at) && !_ref.id.isEmpty() && !_uploading;
    _pressedChip = chipRect().contains(at);
    if (waveRect().contains(at)) {
        // The seek happens as the finger goes down.
        _playback.seek(_ref, (at.x() - waveRect().left()) / kWave.width());
        return;
    }
    if (!_pressedButton && !_pressedChip) {
        event->ignore();
    }
}

void VoiceAttachment::mouseReleaseEvent(QMouseEvent *event) {
    const QPointF at = event->position();
    // The release must land on the part that was pressed, so sliding off cancels. The chip's place
    // is computed anew; if it has vanished, its empty rectangle contains no point.
    if (_pressedButton && buttonRect().contains(at)) {
        startDetached(_playback.toggle(_ref), QStringLiteral("голосовое"));
    } else if (_pressedChip && chipRect().contains(at)) {
        _playback.nextRate();
    }
    _pressedButton = false;
    _pressedChip = false;
}

} // namespace tazu
