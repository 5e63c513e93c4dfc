#include "app/ui/kit/text_area.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>

namespace tazu {

namespace {

constexpr int kLabelTop = 10;
constexpr int kLabelHeight = 16;
constexpr int kAreaLabelGap = 2;
constexpr int kBottom = 10;

} // namespace

TextArea::TextArea(const QString &label, int maxLines, int maxLength, QWidget *parent)
    : QWidget(parent), _label(label), _maxLines(std::max(1, maxLines)), _maxLength(maxLength),
      _input(new QPlainTextEdit(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(_input);
    setCursor(Qt::IBeamCursor);
    _input->setFrameShape(QFrame::NoFrame);
    _input->setFont(kit::font(kit::kFieldTextPx));
    _input->setTabChangesFocus(true);
    _input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _input->document()->setDocumentMargin(0);
    // The field draws its own fill; the input stays clear over it.
    QPalette palette = _input->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    _input->setPalette(palette);
    _input->viewport()->setAutoFillBackground(false);
    _input->installEventFilter(this);
    connect(_input, &QPlainTextEdit::textChanged, this, [this] {
        _enforceLength();
        _fit();
        emit textChanged(_input->toPlainText());
    });
    _fit();
}

void TextArea::setText(const QString &text) {
    _input->setPlainText(text);
}

QString TextArea::text() const {
    return _input->toPlainText();
}

void TextArea::_enforceLength() {
    const QString text = _input->toPlainText();
    const qsizetype excess = text.size() - _maxLength;
    if (excess <= 0) {
        return;
    }
    QTextCursor cursor = _input->textCursor();
    const int end = cursor.position();
    int start = std::max(0, end - static_cast<int>(excess));
    // Never leave half of a surrogate pair behind.
    if (start > 0 && text.at(start - 1).isHighSurrogate()) {
        --start;
    }
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    _input->setTextCursor(cursor);
}

int TextArea::_lines() const {
    // Visual lines: wrapped paragraphs count as many lines as they take.
    int lines = 0;
    for (QTextBlock block = _input->document()->begin(); block.isValid(); block = block.next()) {
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    return std::max(1, lines);
}

int TextArea::_inputHeight() const {
    const int shown = std::min(_lines(), _maxLines);
    return shown * _input->fontMetrics().lineSpacing() + 2;
}

void TextArea::_fit() {
    // The width first: the lines are counted as the text wraps in it.
    const int top = kLabelTop + kLabelHeight + kAreaLabelGap;
    const int inner = std::max(0, width() - 2 * kit::kFieldPaddingH);
    _input->setGeometry(kit::kFieldPaddingH, top, inner, _input->height());
    _input->setVerticalScrollBarPolicy(_lines() > _maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    _input->setGeometry(kit::kFieldPaddingH, top, inner, _inputHeight());
    const int height = sizeHint().height();
    if (this->height() != height) {
        setFixedHeight(height);
    }
}

QSize TextArea::sizeHint() const {
    return {kit::kFieldPaddingH * 2 + QFontMetrics(kit::font(kit::kFieldTextPx)).horizontalAdvance(_label) + 64,
            kLabelTop + kLabelHeight + kAreaLabelGap + _inputHeight() + kBottom};
}

QSize TextArea::minimumSizeHint() const {
    return {kit::kFieldPaddingH * 4, sizeHint().height()};
}

void TextArea::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A new width wraps the text anew.
    _fit();
}

void TextArea::mousePressEvent(QMouseEvent *event) {
    _input->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

bool TextArea::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void TextArea::paintEvent(QPaintEvent *) {
    const ColorScheme &s = ThemeManager::of(this).scheme;
    const double opacity = isEnabled() ? 1 : kit::kDisabledOpacity;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kit::kFieldRadius, kit::kFieldRadius);
    painter.fillPath(shape, kit::colour(s.surfaceContainerLow, opacity));
    painter.setFont(kit::font(kit::kFieldLabelPx));
    painter.setPen(kit::colour(_input->hasFocus() ? s.primary : s.onSurfaceVariant, opacity));
    painter.drawText(QRectF(kit::kFieldPaddingH, kLabelTop, width() - 2 * kit::kFieldPaddingH, kLabelHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, _label);
}

} // namespace tazu
