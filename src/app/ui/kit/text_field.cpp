#include "app/ui/kit/text_field.h"

#include "app/ui/kit/animation.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QValidator>
#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

// The input's own box is the text line plus its inner margins.
constexpr int kInputHeight = 24;
constexpr int kInputInnerMargin = 2;
constexpr int kFloatingLabelTop = 10;
constexpr int kFloatingLabelHeight = 16;
constexpr int kSupportGap = 4;
constexpr int kSupportHeight = 16;
constexpr int kLabelledBox = 64;
constexpr int kPlainBox = 48;

// Drops a high surrogate left without its pair, as a length cut may leave one.
class WholeCharacters final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override {
        for (qsizetype i = 0; i < input.size(); ++i) {
            const bool lone = input.at(i).isHighSurrogate() &&
                              (i + 1 == input.size() || !input.at(i + 1).isLowSurrogate());
            if (lone) {
                input.remove(i, 1);
                pos = static_cast<int>(std::min<qsizetype>(pos, input.size()));
                --i;
            }
        }
        return Acceptable;
    }
};

} // namespace

TextField::TextField(const QString &label, QWidget *parent)
    : QWidget(parent), _label(label), _input(new QLineEdit(this)), _animation(new Animation(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(_input);
    setCursor(Qt::IBeamCursor);
    _input->setFrame(false);
    _input->setFont(kit::font(kit::kFieldTextPx));
    // The field draws its own fill; the input stays clear over it.
    QPalette palette = _input->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    _input->setPalette(palette);
    _input->installEventFilter(this);
    connect(_input, &QLineEdit::textChanged, this, [this](const QString &text) {
        _updateLabel();
        emit textChanged(text);
    });
    connect(_input, &QLineEdit::returnPressed, this, &TextField::submitted);
    _lift = _label.isEmpty() ? 1 : 0;
    _liftTarget = _lift;
    _updateLabel();
}

void TextField::setHint(const QString &hint) {
    _hint = hint;
    _updateLabel();
}

void TextField::setMaxLength(int max, bool counter) {
    _input->setMaxLength(max);
    if (!_input->validator()) {
        _input->setValidator(new WholeCharacters(_input));
    }
    _counter = counter;
    updateGeometry();
    update();
}

void TextField::setText(const QString &text) {
    _input->setText(text);
}

QString TextField::text() const {
    return _input->text();
}

void TextField::setError(const QString &error) {
    _error = error;
    updateGeometry();
    update();
}

int TextField::_boxHeight() const {
    return _label.isEmpty() ? kPlainBox : kLabelledBox;
}

QSize TextField::sizeHint() const {
    const int support = _error.isEmpty() && !_counter ? 0 : kSupportGap + kSupportHeight;
    return {kit::kFieldPaddingH * 2 + QFontMetrics(kit::font(kit::kFieldTextPx)).horizontalAdvance(_label) + 64,
            _boxHeight() + support};
}

QSize TextField::minimumSizeHint() const {
    return {kit::kFieldPaddingH * 4, sizeHint().height()};
}

void TextField::_updateLabel() {
    const bool floating = _label.isEmpty() || _input->hasFocus() || !_input->text().isEmpty();
    // The hint stands where the text will be, so only once the label has left that place.
    _input->setPlaceholderText(floating ? _hint : QString());
    const double target = floating ? 1 : 0;
    // Against where the label is going, not where it stands: focus that comes
    // back while the label is still falling sends it up again.
    if (target != _liftTarget) {
        _liftTarget = target;
        _animation->start(_lift, target, kit::kQuick, Curve::standard, [this](double lift) {
            _lift = lift;
            update();
        });
    }
    update();
}

void TextField::_layoutInput() {
    const int top = _label.isEmpty() ? kit::kFieldPaddingV - kInputInnerMargin
                                     : _boxHeight() - kit::kFieldPaddingV - kInputHeight + kInputInnerMargin;
    _input->setGeometry(kit::kFieldPaddingH, top, std::max(0, width() - 2 * kit::kFieldPaddingH), kInputHeight);
}

void TextField::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _layoutInput();
}

void TextField::mousePressEvent(QMouseEvent *event) {
    _input->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

bool TextField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        _updateLabel();
    }
    return QWidget::eventFilter(watched, event);
}

void TextField::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    const ColorScheme &s = theme.scheme;
    const double opacity = isEnabled() ? 1 : kit::kDisabledOpacity;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width(), _boxHeight());
    QPainterPath shape;
    shape.addRoundedRect(box, kit::kFieldRadius, kit::kFieldRadius);
    painter.fillPath(shape, kit::colour(s.surfaceContainerLow, opacity));

    if (!_label.isEmpty()) {
        // Resting: centred at text size; floating: small, above the text.
        const double px = kit::kFieldTextPx + (kit::kFieldLabelPx - kit::kFieldTextPx) * _lift;
        QFont font = kit::font(kit::kFieldTextPx);
        font.setPixelSize(static_cast<int>(std::lround(px)));
        const double restingTop = (box.height() - kInputHeight) / 2;
        const double top = restingTop + (kFloatingLabelTop - restingTop) * _lift;
        const double lineHeight = kInputHeight + (kFloatingLabelHeight - kInputHeight) * _lift;
        QRgb colour = s.onSurfaceVariant;
        if (!_error.isEmpty()) {
            colour = s.error;
        } else if (_input->hasFocus() && _lift > 0.5) {
            colour = s.primary;
        }
        painter.setFont(font);
        painter.setPen(kit::colour(colour, opacity));
        painter.drawText(QRectF(kit::kFieldPaddingH, top, width() - 2 * kit::kFieldPaddingH, lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, _label);
    }
    if (_counter) {
        painter.setFont(kit::font(kit::kFieldSupportPx));
        painter.setPen(kit::colour(s.onSurfaceVariant, opacity));
        painter.drawText(QRectF(kit::kFieldPaddingH, box.bottom() + kSupportGap, width() - 2 * kit::kFieldPaddingH,
                                kSupportHeight),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1/%2").arg(_input->text().size()).arg(_input->maxLength()));
    }
    if (!_error.isEmpty()) {
        painter.setFont(kit::font(kit::kFieldSupportPx));
        painter.setPen(kit::colour(s.error, opacity));
        painter.drawText(QRectF(kit::kFieldPaddingH, box.bottom() + kSupportGap, width() - 2 * kit::kFieldPaddingH,
                                kSupportHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, _error);
    }
}

} // namespace tazu
