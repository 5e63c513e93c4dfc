/*
 * Shows the user's stickers as a scrolling grid, led by a cell that makes a new one, and reports
 * the chosen sticker through _onSend. The StickersModel is the source: its changed signal runs
 * _rebuild(), which matches cells to stickers by media id and passes the order to StickerGrid for
 * placing. A click sends, while a long press or right click starts _remove(). _create() and
 * _remove() are detached coroutines that may outlive the panel, and they leave the grid to follow
 * the model.
 */
#include "app/ui/chat/stickers/sticker_panel.h"

#include "app/state/stickers_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/stickers/sticker_image.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/providers.h"
#include "protocol/api_error.h"
#include "util/detached.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>

#include <cmath>

namespace tazu {

namespace {

constexpr int kMaxCell = 92;
constexpr int kSpacing = 4;
constexpr double kCellRadius = 14;
constexpr double kStickerSize = 80;
constexpr double kNewBorder = 1.5;
constexpr double kNewBorderOpacity = 0.4;
constexpr int kNewIconPx = 28;
constexpr int kNewLabelPx = 12;
constexpr int kNewIconGap = 4;
constexpr double kRemoveSticker = 110;
constexpr int kRemoveBox = 120;

const QString kNewLabel = QStringLiteral("Новый");
const QString kNewTooltip = QStringLiteral("Сделать стикер из картинки");
const QString kRemoveTitle = QStringLiteral("Убрать стикер?");
const QString kKeep = QStringLiteral("Оставить");
const QString kRemove = QStringLiteral("Убрать из моих");

QPainterPath cellShape(const QRectF &box) {
    QPainterPath shape;
    shape.addRoundedRect(box, kCellRadius, kCellRadius);
    return shape;
}

// The cell that makes a new sticker.
class NewCell final : public Pressable {
public:
    explicit NewCell(QWidget *parent = nullptr) : Pressable(parent) {
        setToolTip(kNewTooltip);
        setAccessibleName(kNewLabel);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half the pen, 0.75 px, so the border is not cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(kNewBorder / 2, kNewBorder / 2, -kNewBorder / 2, -kNewBorder / 2);
        const QPainterPath shape = cellShape(box);
        ink().paint(painter, shape, kit::colour(theme.scheme.onSurface));
        painter.setPen(QPen(kit::colour(theme.colors.muted, kNewBorderOpacity), kNewBorder));
        painter.drawPath(shape);
        const QFont font = kit::font(kNewLabelPx);
        const int textHeight = QFontMetrics(font).height();
        // Icon, gap and label are centred as one block: in a 92 px cell with a 14 px label it
        // starts at (92 - 28 - 4 - 14) / 2 = 23.
        const double top = (height() - kNewIconPx - kNewIconGap - textHeight) / 2.0;
        Glyphs::addPhoto().paint(painter, QRectF((width() - kNewIconPx) / 2.0, top, kNewIconPx, kNewIconPx),
                                 kit::colour(theme.scheme.primary));
        painter.setFont(font);
        painter.setPen(kit::colour(theme.colors.muted));
        painter.drawText(QRectF(0, top + kNewIconPx + kNewIconGap, width(), textHeight), Qt::AlignCenter, kNewLabel);
        paintFocus(painter, shape);
    }
};

} // namespace

// One sticker of the grid; a right click asks for its removal as a long press does.
class StickerCell final : public Pressable {
    Q_OBJECT

public:
    // The image is built from _sticker, not from the parameter, which has been moved from by then;
    // this needs _sticker to be declared before _image.
    StickerCell(Providers &providers, Sticker sticker, QWidget *parent)
        : Pressable(parent), _sticker(std::move(sticker)),
          _image(new StickerImage(providers, _sticker.media, kStickerSize, this)) {
        setLongPressEnabled(true);
        // Lets presses fall through to the cell, which would otherwise miss those on the picture.
        _image->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    [[nodiscard]] const Sticker &sticker() const { return _sticker; }
    [[nodiscard]] StickerImage &image() const { return *_image; }

signals:
    void removeAsked();

protected:
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::RightButton) {
            // The press stops here and does not reach Pressable, so a right click cannot also
            // count as a click that sends.
            emit removeAsked();
            return;
        }
        Pressable::mousePressEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override {
        Pressable::resizeEvent(event);
        // An 80 px picture in a 92 px cell sits 6 px in; in a smaller cell the offset is negative
        // and both sides are cut alike.
        _image->move((width() - _image->width()) / 2, (height() - _image->height()) / 2);
    }
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = cellShape(QRectF(rect()));
        ink().paint(painter, shape, kit::colour(ThemeManager::of(this).scheme.onSurface));
        paintFocus(painter, shape);
    }

private:
    Sticker _sticker;
    StickerImage *_image;
};

// Square cells at most kMaxCell wide, as many to a row as fit.
class StickerGrid final : public QWidget {
public:
    using QWidget::QWidget;

    // Takes the order of the cells, not the duty to delete them. It places them at once, because a
    // new list alone brings no resize event.
    void setCells(QList<QWidget *> cells) {
        _cells = std::move(cells);
        _place();
    }
    [[nodiscard]] const QList<QWidget *> &cells() const { return _cells; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        _place();
    }

private:
    void _place() {
        const int w = std::max(1, width());
        // Rounded up, so cells shrink to fill the row instead of leaving a gap: a width of 360
        // gives ceil(360 / 96) = 4 columns of (360 - 12) / 4 = 87 px.
        const int columns = std::max(1, static_cast<int>(std::ceil(double(w) / (kMaxCell + kSpacing))));
        const double cell = (w - kSpacing * (columns - 1)) / double(columns);
        for (qsizetype i = 0; i < _cells.size(); ++i) {
            const auto row = static_cast<int>(i / columns);
            const auto column = static_cast<int>(i % columns);
            // Positions stay fractional until here, so rounding errors do not add up along a row;
            // the rectangle is then widened to whole pixels.
            _cells.at(i)->setGeometry(QRectF(column * (cell + kSpacing), row * (cell + kSpacing), cell, cell)
                                          .toAlignedRect());
            // A child added to a parent that is already visible stays hidden until it is shown.
            _cells.at(i)->show();
        }
        // Rounds up: 9 cells in 4 columns make 3 rows. At 87 px a cell that needs 3 * 87 + 2 * 4 =
        // 269 px, and this minimum height is what makes the scroll area scroll.
        const auto rows = static_cast<int>((_cells.size() + columns - 1) / columns);
        setMinimumHeight(static_cast<int>(std::ceil(rows * cell + (rows - 1) * kSpacing)));
    }

    QList<QWidget *> _cells;
};

StickerPanel::StickerPanel(Providers &providers, OnSend onSend, StickerPicker picker, QWidget *parent)
    : QWidget(parent), _providers(providers), _onSend(std::move(onSend)), _picker(std::move(picker)),
      _loading(new Spinner), _scroll(new QScrollArea), _grid(new StickerGrid), _newCell(new NewCell(_grid)) {
    // The order of the pages matters: _rebuild() selects 0 for the spinner and 1 for the grid.
    auto *stack = new QStackedLayout(this);
    auto *loadingBox = new QWidget;
    auto *centre = new QVBoxLayout(loadingBox);
    centre->addWidget(_loading, 0, Qt::AlignCenter);
    stack->addWidget(loadingBox);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->viewport()->setAutoFillBackground(false);
    _grid->setAutoFillBackground(false);
    _scroll->setWidget(_grid);
    stack->addWidget(_scroll);
    connect(static_cast<NewCell *>(_newCell), &NewCell::clicked, this,
            [this] { startDetached(_create(), QStringLiteral("стикер")); });
    connect(&_providers.client().stickers(), &StickersModel::changed, this, &StickerPanel::_rebuild);
    // The model may have loaded before the panel existed, in which case no signal would come for
    // it.
    _rebuild();
}

QList<QWidget *> StickerPanel::cells() const {
    return _grid->cells();
}

// Reuses the cell of a sticker that is still there, which keeps its decoded picture and avoids
// another fetch. Going from A, B to B, C takes B out of _cells, creates C and leaves A behind to
// be deleted.
void StickerPanel::_rebuild() {
    const StickersModel &model = _providers.client().stickers();
    auto *stack = static_cast<QStackedLayout *>(layout());
    stack->setCurrentIndex(model.loaded() ? 1 : 0);
    QHash<QString, StickerCell *> kept;
    // The new-sticker cell leads the order and is not in _cells, so the deletion below does not
    // reach it.
    QList<QWidget *> order{_newCell};
    for (const Sticker &sticker : model.items()) {
        // Gives null for an unknown id; what it finds also leaves _cells, so the rest are the
        // stickers that went away.
        StickerCell *cell = _cells.take(sticker.media.id);
        if (!cell) {
            cell = new StickerCell(_providers, sticker, _grid);
            // Capturing the cell is sound because the connection ends with the cell, its sender.
            connect(cell, &StickerCell::clicked, this, [this, cell] { _onSend(cell->sticker().media); });
            const auto remove = [this, cell] { startDetached(_remove(cell->sticker()), QStringLiteral("стикер")); };
            connect(cell, &StickerCell::longPressed, this, remove);
            connect(cell, &StickerCell::removeAsked, this, remove);
        }
        kept.insert(sticker.media.id, cell);
        order.append(cell);
    }
    // The grid still lists the deleted cells until setCells() below, so nothing may lay it out in
    // between.
    qDeleteAll(_cells);
    _cells = std::move(kept);
    _grid->setCells(order);
}

QCoro::Task<void> StickerPanel::_create() {
    QPointer<StickerPanel> self(this);
    const std::optional<Sticker> sticker = co_await createSticker(*this, _providers, _picker);
    // Without a sticker the user cancelled or has already been told the reason. If the panel is
    // gone by now, the new sticker is not sent.
    if (self && sticker) {
        _onSend(sticker->media);
    }
}

// Takes the sticker by value: a rebuild can delete its cell while the dialog is open.
QCoro::Task<void> StickerPanel::_remove(Sticker sticker) {
    QPointer<StickerPanel> self(this);
    auto *dialog = new Dialog(window(), kRemoveTitle, {}, {kKeep, kRemove});
    dialog->setObjectName(QStringLiteral("stickerRemoveDialog"));
    auto *box = new QWidget;
    box->setFixedHeight(kRemoveBox);
    auto *centre = new QVBoxLayout(box);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(new StickerImage(_providers, sticker.media, kRemoveSticker), 0, Qt::AlignCenter);
    dialog->setContent(box);
    const std::optional<int> choice = co_await dialog->open();
    // The choice is an index into the buttons above, 0 to keep and 1 to remove. A dialog that ends
    // without a choice compares unequal to 1 and removes nothing.
    if (!self || choice != 1) {
        co_return;
    }
    try {
        co_await _providers.client().stickers().remove(sticker.media.id);
    } catch (const ApiError &error) {
        // The removal is awaited too, so the panel may have gone and left no window for the
        // message.
        if (self) {
            SnackBarHost::of(*this).show(error.message());
        }
    }
}

} // namespace tazu

#include "sticker_panel.moc"
