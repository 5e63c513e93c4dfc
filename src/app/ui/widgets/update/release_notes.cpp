/*
 * Turns the plain-text notes of a release into a list of bulleted items and shows them in a
 * dialog. releaseNoteItems() splits the text, notesContent() stacks an optional title and one
 * widget per item, and showReleaseNotes() puts that column in a scroll area of limited height and
 * waits for the dialog to close. Each item wraps its own text, and its height follows from its
 * width, so the scroll area's height is asked for at a definite width.
 */
#include "app/ui/widgets/update/release_notes.h"

#include "app/ui/kit/dialog.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/update/release_manifest.h"

#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tazu {

namespace {

const QString kNotesTitle = QStringLiteral("Что нового в ");
const QString kClose = QStringLiteral("Закрыть");
const QString kNothing = QStringLiteral("Подробностей нет");
const QString kBullet = QStringLiteral("•  ");
const QString kItemStart = QStringLiteral("- ");

constexpr int kContentWidth = 520;
constexpr int kTitlePx = 16;
constexpr int kItemPx = 14;
constexpr double kLineHeight = 1.35;
constexpr int kItemGap = 6;
constexpr int kTitleGap = 12;
// The dialog stays well inside small windows; longer notes scroll.
constexpr int kMaxContentHeight = 360;
constexpr int kNarrowerBy = 16;

// One note: a muted bullet, then the item's text wrapped beside it, as plain text.
class NoteItem final : public QWidget {
public:
    NoteItem(QString text, QWidget *parent) : QWidget(parent), _text(std::move(text)), _font(kit::font(kItemPx)) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    // Counts lines with the same layout code that paintEvent uses, so the height matches the
    // wrapping. With a font height of 20 a line takes 27, and three lines take 81.
    [[nodiscard]] int heightForWidth(int width) const override {
        return static_cast<int>(std::ceil(_lines(width) * _lineHeight()));
    }
    [[nodiscard]] QSize sizeHint() const override { return {kContentWidth, heightForWidth(kContentWidth)}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        QPainter painter(this);
        painter.setFont(_font);
        // Half of the extra line spacing goes above the text. _layOut() uses the same lead, which
        // puts the bullet on the baseline of the first line of text.
        const double lead = (_lineHeight() - QFontMetricsF(_font).height()) / 2;
        painter.setPen(kit::colour(theme.colors.muted));
        painter.drawText(QPointF(0, lead + QFontMetricsF(_font).ascent()), kBullet);
        painter.setPen(kit::colour(theme.scheme.onSurface));
        QTextLayout layout(_text, _font);
        _layOut(layout, width());
        layout.draw(&painter, QPointF(_indent(), 0));
    }

private:
    [[nodiscard]] double _lineHeight() const { return QFontMetricsF(_font).height() * kLineHeight; }
    [[nodiscard]] double _indent() const { return QFontMetricsF(_font).horizontalAdvance(kBullet); }

    // Shared by measuring and painting; any change to wrapping or position here affects both
    // alike. The positions leave out the indent, which paintEvent adds when it draws.
    void _layOut(QTextLayout &layout, int width) const {
        QTextOption option;
        // Breaks inside a word when it is wider than the line, since the scroll area offers no
        // sideways scrolling.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const double lead = (_lineHeight() - QFontMetricsF(_font).height()) / 2;
        layout.beginLayout();
        for (int n = 0;; ++n) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            // Keeps the line width positive even when the widget is narrower than the bullet.
            line.setLineWidth(std::max(1.0, width - _indent()));
            line.setPosition(QPointF(0, n * _lineHeight() + lead));
        }
        layout.endLayout();
    }

    [[nodiscard]] int _lines(int width) const {
        QTextLayout layout(_text, _font);
        _layOut(layout, width);
        // At least one line is counted, so an item cannot collapse to no height.
        return std::max(1, layout.lineCount());
    }

    QString _text;
    QFont _font;
};

// The returned widget has no parent; the caller must hand it to an owner, here the scroll area.
QWidget *notesContent(const ReleaseManifest &manifest) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kItemGap);
    if (!manifest.title.isEmpty()) {
        auto *title = new TextLabel(manifest.title, kTitlePx, QFont::Medium, TextLabel::Tone::normal, content);
        title->setWordWrap(true);
        column->addWidget(title);
        // The column's own spacing already gives 6, so 6 more make up the title gap of 12.
        column->addSpacing(kTitleGap - kItemGap);
    }
    const QStringList items = releaseNoteItems(manifest.notes);
    if (items.isEmpty()) {
        column->addWidget(new TextLabel(kNothing, kItemPx, QFont::Normal, TextLabel::Tone::muted, content));
    }
    for (const QString &item : items) {
        column->addWidget(new NoteItem(item, content));
    }
    // Takes up any spare height, so that the items stay together at the top.
    column->addStretch(1);
    return content;
}

} // namespace

QStringList releaseNoteItems(const QString &notes) {
    QStringList items;
    for (const QString &raw : notes.split(QLatin1Char('\n'))) {
        // Trimming comes first, so an indented "- " still starts an item and a carriage return at
        // the line's end is dropped.
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (line.startsWith(kItemStart)) {
            items.append(line.mid(kItemStart.size()));
        } else if (items.isEmpty()) {
            items.append(line);
        } else {
            // Joined with one space, so "- Faster" followed by "start" becomes the single item
            // "Faster start".
            items.last() += QLatin1Char(' ') + line;
        }
    }
    return items;
}

// The manifest is taken by value, so the coroutine holds its own copy. Neither it nor the context
// is used after the wait for the dialog.
QCoro::Task<void> showReleaseNotes(QWidget *context, ReleaseManifest manifest) {
    auto *dialog = new Dialog(context->window(), kNotesTitle + manifest.version, {}, {kClose});
    dialog->setObjectName(QStringLiteral("releaseNotes"));
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the content follow the viewport's width, which makes the items wrap again when it
    // changes.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    QWidget *content = notesContent(manifest);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    // The dialog's own margins may leave the content a little narrower than asked.
    const int height = content->heightForWidth(kContentWidth - kNarrowerBy);
    scroll->setMinimumWidth(kContentWidth - kNarrowerBy);
    // Content 200 high gets 200, and content 500 high gets 360 and scrolls. A height that is not
    // positive means the layout gave no answer for the width, and the size hint is used instead.
    scroll->setFixedHeight(std::min(kMaxContentHeight, height > 0 ? height : content->sizeHint().height()));
    dialog->setContent(scroll);
    (void)co_await dialog->open();
}

} // namespace tazu
