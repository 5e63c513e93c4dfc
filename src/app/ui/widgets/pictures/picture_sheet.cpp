/*
 * Builds a bottom sheet with a title, a note and two rows, waits for it to close and turns its
 * result into a choice. The rows and the code after the wait agree on plain numbers: 0 picks and 1
 * removes.
 */
#include "app/ui/widgets/pictures/picture_sheet.h"

#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/text_label.h"

#include <QVBoxLayout>

namespace tazu {

namespace {

const QString kNote = QStringLiteral("Фото сжимается само. GIF и видео — не больше 16 МБ.");

constexpr int kSheetTitlePx = 16;
constexpr int kNotePx = 13;
constexpr int kPadding = 16;
constexpr int kGap = 6;

} // namespace

QCoro::Task<std::optional<PictureChoice>> askPictureChoice(QWidget &context, QString title, QString pickLabel,
                                                           QString removeLabel) {
    auto *sheet = new BottomSheet(context.window());
    sheet->setObjectName(QStringLiteral("pictureSheet"));
    // Made without a parent; it is handed to the sheet by addContent() once it is filled.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *texts = new QVBoxLayout;
    // Only the texts are padded: the outer column has no margins, so the rows reach the sheet's
    // edges.
    texts->setContentsMargins(kPadding, 0, kPadding, kPadding);
    texts->setSpacing(kGap);
    auto *heading = new TextLabel(title, kSheetTitlePx, QFont::DemiBold);
    heading->setAlignment(Qt::AlignCenter);
    texts->addWidget(heading);
    auto *note = new TextLabel(kNote, kNotePx, QFont::Normal, TextLabel::Tone::muted);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    texts->addWidget(note);
    column->addLayout(texts);
    auto *pick = new ListRow(Glyphs::addPhoto(), pickLabel);
    auto *remove = new ListRow(Glyphs::trash(), removeLabel);
    remove->setDanger(true);
    column->addWidget(pick);
    column->addWidget(remove);
    // These numbers must match the test after the wait, where anything but 0 means removal.
    QObject::connect(pick, &ListRow::clicked, sheet, [sheet] { sheet->finish(0); });
    QObject::connect(remove, &ListRow::clicked, sheet, [sheet] { sheet->finish(1); });
    sheet->addContent(content);
    // Nothing after this wait touches `context` or the sheet, only the returned number.
    const std::optional<int> chosen = co_await sheet->open();
    if (!chosen) {
        co_return std::nullopt;
    }
    co_return *chosen == 0 ? PictureChoice::pick : PictureChoice::remove;
}

} // namespace tazu
