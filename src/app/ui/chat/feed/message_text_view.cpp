/*
 * Shows one message's text as a widget around a MessageText, which lays out, paints and tracks the
 * selection, while this class supplies width, style, mouse events and the clock for the noise over
 * hidden parts. Changes of text, look or motion setting go through _changed(), which asks for a
 * repaint and may stop the noise. Only a paint that drew hidden text starts it; each step then
 * stores a phase and repaints just those areas, and the next paint reads that phase.
 */
#include "app/ui/chat/feed/message_text_view.h"

#include "app/look/appearance.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QtMath>

#include <chrono>

namespace tazu {

namespace {

constexpr std::chrono::milliseconds kNoiseLoop{4000};
constexpr int kTextPreferredWidth = 560;

} // namespace

MessageTextView::MessageTextView(Appearance &appearance, Fields fields, QWidget *parent)
    : QWidget(parent), _appearance(appearance), _onSelection(std::move(fields.onSelection)),
      _noise(new Animation(this)) {
    MessageText::Callbacks callbacks;
    callbacks.onMentionTap = std::move(fields.onMentionTap);
    callbacks.isKnownMention = std::move(fields.isKnownMention);
    callbacks.repaint = [this] { _changed(); };
    _text = std::make_unique<MessageText>(MessageText::Style{}, QColor(), fields.trailing, std::move(callbacks));
    // The text was created with an empty style and colour, so the real ones are set before any
    // text goes in.
    _restyle();
    _text->setText(fields.text);
    setAccessibleName(_text->accessibleText());
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A new font or size can change the height, so the parent layout is told too; the motion
    // switch below affects only painting and the noise.
    connect(&_appearance, &Appearance::changed, this, [this] {
        _restyle();
        updateGeometry();
        _changed();
    });
    connect(&Animation::motionSwitch(), &MotionSwitch::changed, this, [this] { _changed(); });
}

MessageTextView::~MessageTextView() = default;

void MessageTextView::setText(const QString &text) {
    // Setting the same text again costs no new layout or repaint.
    if (text == _text->text()) {
        return;
    }
    _text->setText(text);
    updateGeometry();
    _changed();
}

// Both the chat's own setting and the global one must allow motion.
bool MessageTextView::_motion() const {
    return _appearance.chatStyle().animations && !Animation::reducedMotion();
}

void MessageTextView::_restyle() {
    const ChatStyle &chat = _appearance.chatStyle();
    const TazuColors &colours = ThemeManager::of(this).colors;
    MessageText::Style style;
    style.font.setFamily(chat.fontFamily());
    // Font pixel sizes are whole numbers, so a text size of 14.6 becomes 15.
    style.font.setPixelSize(qRound(chat.textSize));
    style.colour = QColor::fromRgba(colours.textIn);
    _text->setStyle(style, QColor::fromRgba(colours.link));
}

void MessageTextView::_changed() {
    setAccessibleName(_text->accessibleText());
    update();
    // Passing false can stop the noise but not start it; starting is left to the repaint asked for
    // above, which knows whether hidden text was really drawn.
    _syncNoise(false);
}

QSize MessageTextView::sizeHint() const {
    return QSize(kTextPreferredWidth, heightForWidth(kTextPreferredWidth));
}

int MessageTextView::heightForWidth(int width) const {
    // Rounded up so that the last line isn't cut: a layout 40.2 high asks for 41.
    return qCeil(_text->layout(width).height());
}

void MessageTextView::paintEvent(QPaintEvent *event) {
    // The theme may have changed since; the colours are read where painted.
    _restyle();
    // heightForWidth() and sizeHint() lay out the same MessageText at other widths, so it must be
    // laid out again at the real width before painting.
    _text->layout(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without motion the phase is fixed at 0 and the hidden parts are drawn still. The result
    // tells whether this paint drew any of them.
    const bool hiddenPainted = _text->paint(painter, QPointF(0, 0), event->rect(), _motion() ? _phase : 0);
    _syncNoise(hiddenPainted);
}

void MessageTextView::_syncNoise(bool hiddenPainted) {
    // Any one of these ends the loop and resets the phase, so a later start begins from 0.
    if (!_text->hasHidden() || !_motion() || !isVisible()) {
        _noise->stop();
        _phase = 0;
        return;
    }
    // A running loop is left alone; otherwise every frame's own repaint would restart it at the
    // beginning.
    if (!hiddenPainted || _noise->isRunning()) {
        return;
    }
    _noise->loop(kNoiseLoop, [this](double value) {
        if (!_noise->isRunning()) {
            return; // stepped while stopped
        }
        _phase = value;
        ++_frames;
        QRegion dust;
        for (const QRectF &rect : _text->hiddenRects()) {
            // Rounded outwards, so pixels that a hidden area only partly covers are repainted too.
            dust += rect.toAlignedRect();
        }
        update(dust);
    });
}

void MessageTextView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _text->press(event->position(), event->globalPosition().toPoint());
}

void MessageTextView::mouseMoveEvent(QMouseEvent *event) {
    if (event->buttons() & Qt::LeftButton) {
        _text->drag(event->position());
    }
    // Runs with no button held as well, since mouse tracking is on, so the cursor follows what
    // lies under it.
    setCursor(_text->cursorAt(event->position()));
}

void MessageTextView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The release is passed on first, so that the selection reported next is the final one.
    _text->release(event->position());
    _reportSelection();
}

void MessageTextView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    _text->doubleClick(event->position());
    _reportSelection();
}

void MessageTextView::_reportSelection() {
    const QString selected = _text->selectedText();
    // An empty selection isn't reported, so a plain click that selects nothing doesn't reach the
    // callback.
    if (!selected.isEmpty() && _onSelection) {
        _onSelection(selected);
    }
}

void MessageTextView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Once a widget has been hidden isVisible() is already false here, so this stops the noise; a
    // later paint of hidden text starts it again.
    _syncNoise(false);
}


} // namespace tazu
