/*
 * Collects log text and shows its newest part. `append` fills `_pending` and queues `_flush`,
 * which moves the text into the document, cuts the oldest characters and sets `_jumpPending`; the
 * next paint of the viewport then queues the jump to the end. `text` flushes early to return
 * everything added so far, which is why `_flush` is const and the fields it changes are mutable.
 */
#include "app/ui/settings/host_log_box.h"

#include "app/host/host_log.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kTextPx = 12;
constexpr int kMaxHeight = 240;
constexpr int kPadding = 8;
constexpr double kRadius = 8;

} // namespace

HostLogBox::HostLogBox(QWidget *parent) : QWidget(parent), _edit(new QPlainTextEdit(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding / 2, kPadding);
    layout->addWidget(_edit);
    setMaximumHeight(kMaxHeight);
    _edit->setReadOnly(true);
    _edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _edit->setFrameShape(QFrame::NoFrame);
    _edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // An undo history would go on holding the text that `_flush` cuts away.
    _edit->setUndoRedoEnabled(false);
    QFont font(QStringLiteral("JetBrains Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(kTextPx);
    _edit->setFont(font);
    // A scroll area paints through its viewport, so the paint events have to be watched there and
    // not on the editor.
    _edit->viewport()->installEventFilter(this);
}

void HostLogBox::append(const QString &text) {
    if (text.isEmpty()) {
        return;
    }
    // Text already waiting means a flush is queued. After `clear` or `text` an older one may still
    // arrive; it finds the buffer empty and returns, or simply moves newer text sooner.
    if (_pending.isEmpty()) {
        QMetaObject::invokeMethod(this, [this] { _flush(); }, Qt::QueuedConnection);
    }
    _pending += text;
    _trim(_pending);
}

void HostLogBox::_flush() const {
    if (_pending.isEmpty()) {
        return;
    }
    QTextDocument *document = _edit->document();
    QTextCursor cursor(document);
    if (_pending.size() >= kHostLogLimit) {
        // All that was shown is older than what the box keeps.
        _edit->clear();
    }
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(_pending);
    _pending.clear();
    // The document counts one more character than the text holds.
    const int excess = document->characterCount() - 1 - static_cast<int>(kHostLogLimit);
    // Ten characters over the limit make `excess` 10, and positions 0 to 10 are removed, the
    // oldest text.
    if (excess > 0) {
        cursor.setPosition(0);
        cursor.setPosition(excess, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    _jumpPending = true;
    // The jump waits for a paint, and text added below the visible part might not cause one.
    _edit->viewport()->update();
}

void HostLogBox::clear() {
    _pending.clear();
    _edit->clear();
    _jumpPending = false;
}

QString HostLogBox::text() const {
    _flush();
    return _edit->toPlainText();
}

// Looks at both places, so waiting text counts without forcing a flush.
bool HostLogBox::isEmpty() const {
    return _pending.isEmpty() && _edit->document()->isEmpty();
}

bool HostLogBox::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _edit->viewport() && event->type() == QEvent::Paint && _jumpPending) {
        // Reset first, or the paint that follows the jump would queue another. The filter runs
        // before the viewport paints, so the jump is queued to come after it.
        _jumpPending = false;
        QMetaObject::invokeMethod(this, &HostLogBox::_jumpToEnd, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void HostLogBox::_jumpToEnd() {
    QScrollBar *bar = _edit->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void HostLogBox::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPalette palette = _edit->palette();
    const QColor text = kit::colour(theme.scheme.onSurface);
    const QColor base = kit::colour(theme.scheme.surfaceContainerLow);
    // Setting a palette asks for a new paint. Doing so only when the colours differ keeps this
    // from repainting without end, and still follows a change of theme.
    if (palette.color(QPalette::Text) != text || palette.color(QPalette::Base) != base) {
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Window, base);
        palette.setColor(QPalette::Highlight, kit::colour(theme.scheme.primaryContainer));
        palette.setColor(QPalette::HighlightedText, kit::colour(theme.scheme.onPrimaryContainer));
        _edit->setPalette(palette);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, the 1 px outline covers whole pixels: centred on 0.5 it fills 0 to 1.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(base);
    painter.setPen(QPen(kit::colour(theme.scheme.outlineVariant), 1));
    painter.drawRoundedRect(box, kRadius, kRadius);
}

} // namespace tazu
