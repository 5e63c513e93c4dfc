/*
 * Shows search results as rows drawn by a delegate, with the texts supplied by a list model.
 * setResults hands the list to the model, which chooses between adding rows and a full reset. The
 * delegate then measures and paints each row from the title and subtitle roles, and both steps
 * share titleLines, textWidth and the font helpers so that the height reserved fits what is drawn.
 * A click or activation goes through _pick, which looks the row up in the model and emits the
 * message.
 */
#include "app/ui/chat/search/chat_search_list.h"

#include "app/data/chat_message.h"
#include "app/data/fmt.h"
#include "app/state/users_model.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QAbstractListModel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <algorithm>

namespace tazu {

namespace {

const QString kUnknownSender = QStringLiteral("Сообщение");
const QString kSeparator = QStringLiteral(" · ");

constexpr int kHitTitlePx = 15;
constexpr int kSubtitlePx = 13;
constexpr int kTitleLines = 3;
constexpr int kListPaddingH = 8;
constexpr int kPaddingV = 10;
constexpr int kLineGap = 2;
constexpr int kChevronPx = 20;
constexpr int kChevronGap = 8;
constexpr int kTitleRole = Qt::UserRole + 1;
constexpr int kSubtitleRole = Qt::UserRole + 2;

QFont titleFont() {
    return kit::font(kHitTitlePx, QFont::Normal);
}

QFont subtitleFont() {
    return kit::font(kSubtitlePx, QFont::Normal);
}

// The title wrapped into at most three lines, the last one cut with an ellipsis.
QStringList titleLines(const QString &text, int width) {
    const QFontMetrics metrics(titleFont());
    QTextLayout layout(text, titleFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    // A line has to be given its width before its length means anything or the next one can be
    // created, so setLineWidth comes first.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With two lines stored, the third takes all the remaining text, not just its own part, so
        // that elidedText can tell whether something is cut. Text that would wrap to five lines
        // gives lines one and two, then lines three to five shortened to one.
        if (lines.size() == kTitleLines - 1) {
            lines.append(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // A message without a preview still gets one blank title line, which keeps its row at the
    // normal height.
    if (lines.isEmpty()) {
        lines.append(QString());
    }
    return lines;
}

// Takes off both side paddings, the chevron and its gap: a row of 588 leaves 588 - 16 - 8 - 20 =
// 544. A row of 40 would give -4, so the result is held at 1 or more.
int textWidth(int rowWidth) {
    return std::max(1, rowWidth - 2 * kListPaddingH - kChevronGap - kChevronPx);
}

} // namespace

class ChatSearchList::Model final : public QAbstractListModel {
public:
    Model(UsersModel &users, QObject *parent) : QAbstractListModel(parent), _users(users) {}

    // The list is flat: rows exist only under the invalid root index, and a row has no children.
    [[nodiscard]] int rowCount(const QModelIndex &parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(_results.size());
    }

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || index.row() >= _results.size()) {
            return {};
        }
        const ChatMessage &message = *_results[index.row()];
        if (role == kTitleRole || role == Qt::DisplayRole) {
            // The one line a chat row would show: no line breaks.
            QString preview = message.content ? message.content->previewFor(true) : QString();
            return preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        if (role == kSubtitleRole) {
            // Looks only in the cache, since data() has to answer at once while a row is painted;
            // an uncached sender appears as "Сообщение".
            const std::optional<UserPublic> sender = _users.cached(message.senderId);
            const QString name = sender ? sender->displayName : kUnknownSender;
            return name + kSeparator + Fmt::dayHeader(message.createdAt) + QStringLiteral(", ") +
                   Fmt::time(message.createdAt);
        }
        return {};
    }

    // Three cases: [a, b] to [a, b, c, d] inserts rows 2 to 3, an equal list changes nothing, and
    // anything else resets the model. Inserting keeps the view's scroll position, which matters
    // while a scan keeps adding older matches at the end.
    void setResults(const QList<ChatThread::Message> &results) {
        const qsizetype before = _results.size();
        // The size test must come first, because std::equal reads as many items from results as
        // _results holds.
        const bool grows = results.size() > before && std::equal(_results.cbegin(), _results.cend(), results.cbegin());
        if (grows) {
            // The last row is inclusive, hence the -1. The list may change only between the begin
            // and end calls, as the view relies on them to track rows.
            beginInsertRows({}, static_cast<int>(before), static_cast<int>(results.size() - 1));
            _results = results;
            endInsertRows();
        } else if (results != _results) {
            beginResetModel();
            _results = results;
            endResetModel();
        }
    }

    [[nodiscard]] const QList<ChatThread::Message> &results() const { return _results; }

private:
    UsersModel &_users;
    QList<ChatThread::Message> _results;
};

// Any change to the paddings, fonts or wrapping has to reach both sizeHint and paint, or the text
// will no longer fit its row.
class ChatSearchList::Delegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        // The rect may have no width yet when the view asks for a size, and then the widget's
        // width is used for wrapping.
        const int width = option.rect.width() > 0 ? option.rect.width() : option.widget->width();
        const int lines = static_cast<int>(titleLines(index.data(kTitleRole).toString(), textWidth(width)).size());
        // With line spacings of 18 and 16, a title of three lines gives 20 + 54 + 2 + 16 = 92.
        const int height = 2 * kPaddingV + lines * QFontMetrics(titleFont()).lineSpacing() + kLineGap +
                           QFontMetrics(subtitleFont()).lineSpacing();
        return {width, height};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const ColorScheme &s = ThemeManager::of(option.widget).scheme;
        const QRect row = option.rect;
        // The painter is shared with the other rows, so the font, pen and render hint are put back
        // at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver) {
            painter->fillRect(row, kit::colour(s.onSurface, kit::kHoverOpacity));
        }
        const int width = textWidth(row.width());
        const QFontMetrics title(titleFont());
        int y = row.top() + kPaddingV;
        painter->setFont(titleFont());
        painter->setPen(kit::colour(s.onSurface));
        for (const QString &line : titleLines(index.data(kTitleRole).toString(), width)) {
            painter->drawText(QRect(row.left() + kListPaddingH, y, width, title.lineSpacing()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += title.lineSpacing();
        }
        y += kLineGap;
        const QFontMetrics subtitle(subtitleFont());
        painter->setFont(subtitleFont());
        painter->setPen(kit::colour(s.onSurfaceVariant));
        painter->drawText(QRect(row.left() + kListPaddingH, y, width, subtitle.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          subtitle.elidedText(index.data(kSubtitleRole).toString(), Qt::ElideRight, width));
        // QRect::right() is left + width - 1. In a row 588 wide from 0, the chevron starts at 587
        // - 8 - 20 = 559, past the text that ends at 552.
        const QRectF chevron(row.right() - kListPaddingH - kChevronPx, row.center().y() - kChevronPx / 2.0, kChevronPx,
                             kChevronPx);
        Glyphs::chevronRight().paint(*painter, chevron, kit::colour(s.onSurfaceVariant));
        painter->restore();
    }
};

ChatSearchList::ChatSearchList(UsersModel &users, QWidget *parent)
    : QListView(parent), _model(new Model(users, this)) {
    setObjectName(QStringLiteral("chatSearchResults"));
    setModel(_model);
    setItemDelegate(new Delegate(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, mouse moves arrive only with a button held, and the hover fill would not
    // follow the pointer.
    setMouseTracking(true);
    // A new width can change how titles wrap, so the rows are laid out again on resize.
    setResizeMode(QListView::Adjust);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // A click, or Return on the current row.
    connect(this, &QListView::clicked, this, &ChatSearchList::_pick);
    connect(this, &QListView::activated, this, &ChatSearchList::_pick);
}

// The row is checked against the current results before it is used to index them.
void ChatSearchList::_pick(const QModelIndex &index) {
    if (index.isValid() && index.row() < _model->results().size()) {
        emit picked(_model->results()[index.row()]);
    }
}

ChatSearchList::~ChatSearchList() = default;

void ChatSearchList::setResults(const QList<ChatThread::Message> &results) {
    _model->setResults(results);
}

const QList<ChatThread::Message> &ChatSearchList::results() const {
    return _model->results();
}

QRect ChatSearchList::rowRect(int row) const {
    return visualRect(_model->index(row));
}

// A row out of range gives an invalid index, and its title is an empty string.
QString ChatSearchList::titleAt(int row) const {
    return _model->index(row).data(kTitleRole).toString();
}

QString ChatSearchList::subtitleAt(int row) const {
    return _model->index(row).data(kSubtitleRole).toString();
}

} // namespace tazu
