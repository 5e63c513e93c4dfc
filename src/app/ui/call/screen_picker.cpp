/*
 * Lets the user choose a screen or window to share and starts or stops the sharing through the
 * call host. shareScreen() handles the cases that need no dialog first, then waits for
 * pickScreenSource(), which shows the tiles in the order pickerTiles() puts them. The dialog
 * answers with a number that is turned back into a source by its place in that order. Both
 * functions are coroutines, so the widgets and the call may change while they wait.
 */
#include "app/ui/call/screen_picker.h"

#include "app/calls/call_session.h"
#include "app/ui/call/call_style.h"
#include "app/ui/call/call_view_host.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/theme_manager.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>

namespace tazu {
namespace {

using namespace call_style;

const QString kPickerTitle = QStringLiteral("Что показать собеседнику?");
const QString kCancel = QStringLiteral("Отмена");
const QString kWholeScreen = QStringLiteral("Весь экран");
const QString kScreenN = QStringLiteral("Экран %1");
const QString kWindow = QStringLiteral("Окно");
const QString kNothing = QStringLiteral("Не нашлось, что показать");
const QString kScreenKind = QStringLiteral("screen");

constexpr int kTileGap = 10;
constexpr int kColumns = 3;
constexpr int kSourceLabelPx = 13;
constexpr int kLabelHeight = 20;
constexpr int kIconPx = 40;
constexpr double kSourceRadius = 8;

// One source: its thumbnail fitted inside, or an icon of its kind, over its label.
class SourceTile final : public Pressable {
public:
    SourceTile(RtcDisplaySource source, QString label, QWidget *parent)
        : Pressable(parent), _source(std::move(source)), _label(std::move(label)) {
        // The member is used from here on, because the parameter of almost the same name has been
        // moved from.
        setText(_label);
        setAccessibleName(_label);
        setToolTip(_label);
        // Three tiles and the two gaps between them share the picker's width. The result is
        // capped, and the height follows from the capped width.
        const int width = (kPickerWidth - (kColumns - 1) * kTileGap) / kColumns;
        setFixedSize(std::min(width, kTileMaxWidth), int(std::min(width, kTileMaxWidth) / kTileAspect));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kSourceRadius, kSourceRadius);
        painter.fillPath(shape, QColor::fromRgba(theme.scheme.surfaceContainerHighest));
        ink().paint(painter, shape, QColor::fromRgba(theme.scheme.onSurface));
        // The bottom strip is left out for the label: its height plus the same 4 pixel margin that
        // the label's rectangle uses below.
        const QRectF picture = QRectF(rect()).adjusted(6, 6, -6, -kLabelHeight - 4);
        if (_source.thumbnail && !_source.thumbnail->isNull()) {
            // Keeps the thumbnail's proportions; the next line centres it in the space above the
            // label.
            const QSizeF fitted = QSizeF(_source.thumbnail->size()).scaled(picture.size(), Qt::KeepAspectRatio);
            const QRectF target(picture.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, *_source.thumbnail);
        } else {
            const Icon icon = _source.kind == kScreenKind ? Glyphs::monitor() : Glyphs::window();
            icon.paint(painter, QRectF(picture.center() - QPointF(kIconPx / 2.0, kIconPx / 2.0), QSizeF(kIconPx, kIconPx)),
                       QColor::fromRgba(theme.scheme.onSurfaceVariant));
        }
        painter.setFont(kit::font(kSourceLabelPx));
        painter.setPen(QColor::fromRgba(theme.scheme.onSurface));
        const QRect label(6, height() - kLabelHeight - 4, width() - 12, kLabelHeight);
        painter.drawText(label, Qt::AlignCenter,
                         QFontMetrics(kit::font(kSourceLabelPx)).elidedText(_label, Qt::ElideRight, label.width()));
        paintFocus(painter, shape);
    }

private:
    RtcDisplaySource _source;
    QString _label;
};

} // namespace

// Fills both lists in step, so labels[i] belongs to sources[i]. Screens and other sources are
// gathered in separate passes, each keeping the order in which they came.
PickerTiles pickerTiles(const QList<RtcDisplaySource> &sources) {
    PickerTiles tiles;
    for (const RtcDisplaySource &s : sources) {
        if (s.kind == kScreenKind) {
            tiles.sources.append(s);
        }
    }
    // The count must be known before labelling: a single screen is called the whole screen, while
    // two or more are numbered from 1. A screen's own name is not used.
    const qsizetype screens = tiles.sources.size();
    for (qsizetype i = 0; i < screens; ++i) {
        tiles.labels.append(screens == 1 ? kWholeScreen : kScreenN.arg(i + 1));
    }
    for (const RtcDisplaySource &s : sources) {
        if (s.kind != kScreenKind) {
            tiles.sources.append(s);
            tiles.labels.append(s.name.trimmed().isEmpty() ? kWindow : s.name);
        }
    }
    return tiles;
}

// The list is taken by value and the tiles live in the coroutine, so both survive the wait for the
// dialog. `host` is used only before that wait.
QCoro::Task<std::optional<QString>> pickScreenSource(QWidget &host, QList<RtcDisplaySource> sources) {
    const PickerTiles tiles = pickerTiles(sources);
    auto *dialog = new Dialog(&host, kPickerTitle, QString(), {kCancel});
    dialog->setObjectName(QStringLiteral("screenPicker"));
    // The padding of both sides is added, which leaves the full picker width for the tiles.
    dialog->setMaxWidth(kPickerWidth + 2 * kit::kDialogPadding);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto *grid = new QWidget;
    grid->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kTileGap);
    for (qsizetype i = 0; i < tiles.sources.size(); ++i) {
        auto *tile = new SourceTile(tiles.sources[i], tiles.labels[i], grid);
        layout->addWidget(tile, int(i / kColumns), int(i % kColumns), Qt::AlignTop | Qt::AlignLeft);
        // Choices after the one button: the tiles in order.
        QObject::connect(tile, &SourceTile::clicked, dialog, [dialog, i] { dialog->finish(int(i) + 1); });
    }
    // An empty row after the last takes up spare height, so the tiles stay together at the top.
    layout->setRowStretch(layout->rowCount(), 1);
    scroll->setWidget(grid);
    // Rounds up to whole rows: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows, with 2 gaps between
    // them.
    const int rows = int((tiles.sources.size() + kColumns - 1) / kColumns);
    // Has to give the same height as the size set in SourceTile. The 2 here is the number of gaps
    // between three columns, so a change to either calculation or to the column count must be made
    // in both places.
    const int tileHeight = int(std::min((kPickerWidth - 2 * kTileGap) / kColumns, kTileMaxWidth) / kTileAspect);
    // Few tiles make a short list; past the maximum height the list scrolls.
    scroll->setFixedSize(kPickerWidth, std::min(kPickerHeight, rows * tileHeight + (rows - 1) * kTileGap));
    dialog->setContent(scroll);
    const std::optional<int> choice = co_await dialog->open();
    // The cancel button is 0 and the tiles count from 1, so the third tile answers 3 and means
    // sources[2]. No answer, or one outside the tiles, counts as no choice.
    if (!choice || *choice < 1 || *choice > tiles.sources.size()) {
        co_return std::nullopt;
    }
    co_return tiles.sources[*choice - 1].id;
}

QCoro::Task<void> shareScreen(QWidget &context, CallViewHost &host) {
    // This pointer is used only before the dialog opens; after the wait the session is asked for
    // again, as the call may have ended meanwhile.
    const CallSession *session = host.session();
    if (!session) {
        co_return;
    }
    if (session->sharing) {
        host.stopScreen();
        co_return;
    }
    // When the host does not leave the choice to this picker, sharing starts without a source id.
    if (!host.picksScreenSource()) {
        host.startScreen(std::nullopt);
        co_return;
    }
    const QList<RtcDisplaySource> sources = host.screenSources();
    if (sources.isEmpty()) {
        SnackBarHost::of(context).show(kNothing);
        co_return;
    }
    const QPointer<QWidget> alive(&context);
    const std::optional<QString> chosen = co_await pickScreenSource(context, sources);
    // The call screen may have gone while the dialog was open.
    if (chosen && alive && host.session()) {
        host.startScreen(*chosen);
    }
}

} // namespace tazu
