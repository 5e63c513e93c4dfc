/*
 * Lets the user fit a decoded picture into a sticker frame and hands the result back as PNG bytes
 * through _answer. The shape, outline and caption controls drive StickerFrame directly, so the
 * page keeps no copy of their values. Either save button starts _done(), which renders on the
 * event loop, encodes on a worker, completes _answer and then pops the page from its RouteStack.
 * The destructor completes _answer with none, so whoever awaits it is resumed however the page
 * goes away.
 */
#include "app/ui/chat/stickers/sticker_editor_page.h"

#include "app/media/image_tools.h"
#include "app/ui/chat/stickers/sticker_frame.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/route_stack.h"
#include "util/detached.h"
#include "util/error.h"
#include "util/on_worker.h"

#include <QApplication>
#include <QBuffer>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace tazu {

namespace {

constexpr int kColumn = 520;
constexpr int kMargin = 16;
constexpr int kMaxEdge = 300;
constexpr int kEditorGap = 16;
constexpr int kHintPx = 13;
constexpr int kSpinnerPx = 18;

const QString kEditorTitle = QStringLiteral("Новый стикер");
const QString kDoneText = QStringLiteral("Готово");
const QString kEditorHint = QStringLiteral("Двигайте и приближайте картинку пальцами или колёсиком мыши");
const QString kSquare = QStringLiteral("Квадрат");
const QString kCircle = QStringLiteral("Круг");
const QString kOutlineText = QStringLiteral("Белая обводка");
const QString kCaptionLabel = QStringLiteral("Подпись (необязательно)");
const QString kSaveText = QStringLiteral("Сохранить стикер");
const QString kEditorFailed = QStringLiteral("Не получилось: ");

// Runs on a worker thread, so it works on its argument alone. A failed write throws the writer's
// text, which _done() shows in a snack bar.
QByteArray pngOf(const QImage &image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        throw TazuError(writer.errorString());
    }
    return out;
}

} // namespace

QCoro::Task<QImage> StickerEditorPage::decode(QByteArray bytes) {
    BoundedImage decoded = co_await ImageTools::decodeBounded(std::move(bytes), kPictureBound);
    // The picture is a member of a local, which co_return does not move by itself; without
    // std::move the image object would be copied.
    co_return std::move(decoded.image);
}

StickerEditorPage::StickerEditorPage(QImage picture, QWidget *parent)
    : QWidget(parent), _bar(new AppBar(kEditorTitle)), _frame(new StickerFrame(std::move(picture))),
      _shapes(new SegmentedButton({{kSquare, Glyphs::square()}, {kCircle, Glyphs::circle()}})),
      _outline(new SwitchRow(Icon(), kOutlineText)), _caption(new TextField(kCaptionLabel)),
      _save(new Button(Button::Kind::filled, kSaveText)), _saveSpinner(new Spinner(kSpinnerPx, _save)) {
    _bar->setBackVisible(true);
    _doneAction = _bar->addTextAction(kDoneText);
    QVBoxLayout *column = addPageColumn(*this, _bar, kColumn, kMargin);
    column->addWidget(_frame, 0, Qt::AlignHCenter);
    column->addSpacing(kEditorGap);
    auto *hint = new TextLabel(kEditorHint, kHintPx, QFont::Normal, TextLabel::Tone::muted);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    column->addSpacing(kEditorGap);
    column->addWidget(_shapes, 0, Qt::AlignHCenter);
    column->addSpacing(kEditorGap / 2);
    // Set before the signal is connected below: the frame starts with its outline on too, so the
    // two agree without a toggle.
    _outline->setChecked(true);
    column->addWidget(_outline);
    column->addSpacing(kEditorGap / 2);
    _caption->setMaxLength(kCaptionMax, true);
    column->addWidget(_caption);
    column->addSpacing(kEditorGap);
    _save->setIcon(Glyphs::check());
    column->addWidget(_save);
    column->addStretch();
    _saveSpinner->hide();

    connect(_bar, &AppBar::backRequested, this, &StickerEditorPage::_leave);
    // The index follows the order given to SegmentedButton in the initialiser list: 0 is the
    // square, 1 the circle.
    connect(_shapes, &SegmentedButton::selectedChanged, this, [this](int index) {
        _frame->setShape(index == 0 ? StickerFrame::Shape::square : StickerFrame::Shape::circle);
    });
    connect(_outline, &SwitchRow::toggled, _frame, &StickerFrame::setOutline);
    connect(_caption, &TextField::textChanged, _frame, &StickerFrame::setCaption);
    const auto done = [this] { startDetached(_done(), QStringLiteral("стикер")); };
    connect(_doneAction, &Button::clicked, this, done);
    connect(_save, &Button::clicked, this, done);
}

StickerEditorPage::~StickerEditorPage() {
    _answer.complete(std::nullopt);
}

// Does nothing when the page sits in no RouteStack.
void StickerEditorPage::_leave() {
    if (RouteStack *routes = RouteStack::of(this)) {
        routes->popContent(this);
    }
}

void StickerEditorPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Leaves a margin on both sides: a 320 px page gives 320 - 32 = 288, one of 332 px or more
    // gives 300, and a page narrower than its margins still gives 1.
    _frame->setEdge(std::clamp(width() - 2 * kMargin, 1, kMaxEdge));
}

void StickerEditorPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Keys go to the page from the start, so Escape leaves it at once.
    if (!isAncestorOf(QApplication::focusWidget())) {
        setFocus(Qt::OtherFocusReason);
    }
}

void StickerEditorPage::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

void StickerEditorPage::_setBusy(bool busy) {
    _busy = busy;
    _doneAction->setEnabled(!busy);
    _save->setEnabled(!busy);
    // The spinner takes the icon's place.
    _save->setIcon(busy ? Icon() : Glyphs::check());
    if (busy) {
        // Half the spare width plus the padding is where the centred text begins; the spinner goes
        // one icon gap to the left of it. The icon is cleared above, before sizeHint() is read,
        // and a narrow button keeps the spinner at 0.
        const int left = (_save->width() - _save->sizeHint().width()) / 2 + kit::kButtonPaddingH - kSpinnerPx -
                         kit::kButtonIconGap;
        _saveSpinner->move(std::max(0, left), (_save->height() - kSpinnerPx) / 2);
    }
    _saveSpinner->setVisible(busy);
}

QCoro::Task<void> StickerEditorPage::_done() {
    // Both buttons end up here; the flag stops a second render while the first is still being
    // encoded.
    if (_busy) {
        co_return;
    }
    // The page can be destroyed while the worker encodes, so this pointer is checked after the
    // co_await before any member is touched.
    QPointer<StickerEditorPage> self(this);
    _setBusy(true);
    emit rendering();
    try {
        QImage image = _frame->render(kRenderPixels);
        // The lambda owns the image, so the worker needs nothing from the page.
        auto encode = [image = std::move(image)] { return pngOf(image); };
        auto encoding = onWorker<QByteArray>(std::move(encode));
        const QByteArray png = co_await std::move(encoding);
        if (!self) {
            co_return;
        }
        // Answer before leaving: popping may destroy the page, and its destructor would then
        // answer none first. The page stays busy, so no further render starts while it goes.
        _answer.complete(std::optional<QByteArray>(png));
        _leave();
    } catch (const std::exception &error) {
        // After a failure the page stays open with the picture as placed, and the buttons work
        // again for another try.
        if (self) {
            _setBusy(false);
            SnackBarHost::of(*this).show(kEditorFailed + QString::fromUtf8(error.what()));
        }
    }
}

} // namespace tazu
