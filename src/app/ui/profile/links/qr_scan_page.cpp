/*
 * Shows a camera-off mark with a message and holds an answer that is given once. An accepted text
 * completes the answer and then leaves the page; the back button just leaves, and the destructor
 * completes the answer with none, so a waiting coroutine is always released.
 */
#include "app/ui/profile/links/qr_scan_page.h"

#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/route_stack.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kScanColumn = 420;
constexpr int kScanMargin = 24;
constexpr int kIconPx = 56;
constexpr int kScanGap = 16;
constexpr int kMessagePx = 15;

// The camera glyph over the message, in the muted colour.
class CameraMark final : public QWidget {
public:
    // A plain QWidget has no size hint, so the fixed size is what gives the mark its room in the
    // column.
    CameraMark() { setFixedSize(kIconPx, kIconPx); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Glyphs::videocamOff().paint(painter, rect(), kit::colour(ThemeManager::of(this).colors.muted));
    }
};

} // namespace

const QString QrScanPage::kUnavailable = QStringLiteral("Камера недоступна: ");
const QString QrScanPage::kNoCameraSource = QStringLiteral("в версии для компьютера сканер не поддерживается");

QrScanPage::QrScanPage(const QString &title, Accept accept, QWidget *parent)
    : QWidget(parent), _bar(new AppBar(title)),
      _message(new TextLabel(kUnavailable + kNoCameraSource, kMessagePx, QFont::Normal, TextLabel::Tone::muted)),
      _accept(std::move(accept)) {
    _bar->setBackVisible(true);
    connect(_bar, &AppBar::backRequested, this, &QrScanPage::_leave);
    QVBoxLayout *column = addPageColumn(*this, _bar, kScanColumn, kScanMargin);
    // This stretch and the one at the end share the spare height, which keeps the mark and the
    // message vertically centred.
    column->addStretch();
    column->addWidget(new CameraMark, 0, Qt::AlignHCenter);
    column->addSpacing(kScanGap);
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    column->addWidget(_message);
    column->addStretch();
}

QrScanPage::~QrScanPage() {
    // After an accepted text this is a second completion, so the completer has to keep its first
    // value.
    _answer.complete(std::nullopt);
}

void QrScanPage::offer(const QString &text) {
    // The completed answer is tested first, so a code read again neither calls the filter nor pops
    // a second time.
    if (_answer.isCompleted() || !_accept(text)) {
        return;
    }
    // Completed before leaving: if the pop destroyed the page first, the destructor would answer
    // none and the text would be lost.
    _answer.complete(text);
    _leave();
}

void QrScanPage::_leave() {
    if (RouteStack *routes = RouteStack::of(this)) {
        routes->popContent(this);
    }
}

void QrScanPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Keys go to the page from the start, so Escape leaves it at once.
    if (!isAncestorOf(QApplication::focusWidget())) {
        // Also reached when nothing has the focus, as isAncestorOf gives false for null. Focus
        // already on a child widget stays there.
        setFocus(Qt::OtherFocusReason);
    }
}

void QrScanPage::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

} // namespace tazu
