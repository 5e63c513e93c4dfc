/*
 * Shows the user's folders as draggable rows, with ready-made folders below them and a floating
 * button for a new one. `DragHandle` reports the pointer, `FolderList` moves the row and emits
 * `dropped`, and `ChatFoldersView` passes the new place to the model through `_move`. Nothing is
 * reordered locally: the model's `changed` signal runs `_rebuild`, which makes all the rows anew.
 * Saving a preset takes the same way round, through `_savePreset`.
 */
#include "app/ui/home/chat_folders_view.h"

#include "app/data/fmt.h"
#include "app/state/chat_folders_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/fab.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "protocol/api_error.h"
#include "util/detached.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <optional>

namespace tazu {

namespace {

constexpr int kFoldersColumn = 640;
constexpr int kFoldersMargin = 16;
constexpr int kFoldersFabMargin = 16;
constexpr int kExplanationPx = 13;
constexpr int kHeadingPx = 15;
constexpr int kFoldersGap = 12;
constexpr int kHandleSize = 40;
constexpr int kHandleIcon = 24;

const QString kTitle = QStringLiteral("Папки чатов");
const QString kNewFolder = QStringLiteral("Новая папка");
const QString kExplanation = QStringLiteral(
    "Папки — вкладки над списком чатов. Они и закреплённые чаты одни на всех ваших устройствах и хранятся "
    "зашифрованными: сервер не видит ни названий, ни того, что в них.");
const QString kReady = QStringLiteral("Готовые");
const QString kDragTip = QStringLiteral("Перетащите, чтобы поменять порядок");

} // namespace

// The grip at the end of a folder row: pressing it and moving drags the row.
class DragHandle final : public QWidget {
    Q_OBJECT

public:
    explicit DragHandle(QWidget *parent = nullptr) : QWidget(parent) {
        setFixedSize(kHandleSize, kHandleSize);
        setCursor(Qt::SizeVerCursor);
        setToolTip(kDragTip);
    }

    [[nodiscard]] QSize sizeHint() const override { return {kHandleSize, kHandleSize}; }

signals:
    // Positions are global because the handle travels with its row; in the handle's own
    // coordinates the pointer would seem to stand nearly still during a drag.
    void pressed(double globalY);
    void moved(double globalY);
    void released();

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centres the icon: (40 - 24) / 2 leaves 8 pixels on each side.
        const double at = (kHandleSize - kHandleIcon) / 2.0;
        Glyphs::dragHandle().paint(painter, QRectF(at, at, kHandleIcon, kHandleIcon),
                                   kit::colour(ThemeManager::of(this).scheme.onSurfaceVariant));
    }
    // The base handler is not called, so the event stays accepted here and does not go on to the
    // row as a press of its own.
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton) {
            emit pressed(event->globalPosition().y());
        }
    }
    // Asks `buttons()`, the buttons held down, because `button()` is empty for a move event. Qt
    // keeps sending moves to the widget that was pressed, so the drag goes on outside the handle.
    void mouseMoveEvent(QMouseEvent *event) override {
        if (event->buttons() & Qt::LeftButton) {
            emit moved(event->globalPosition().y());
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton) {
            emit released();
        }
    }
};

// The folder rows, one under another; a row dragged by its handle follows
// the pointer and, let go, names its new place counted without itself.
class FolderList final : public QWidget {
    Q_OBJECT

public:
    explicit FolderList(QWidget *parent = nullptr) : QWidget(parent), _column(new QVBoxLayout(this)) {
        _column->setContentsMargins(0, 0, 0, 0);
        _column->setSpacing(0);
    }

    // Replaces all the rows, deleting the old ones at once. A drag in progress is given up, since
    // its index and positions describe rows that no longer exist.
    void setRows(const QList<std::pair<QString, ListRow *>> &rows) {
        qDeleteAll(_rows);
        _rows.clear();
        _ids.clear();
        _drag.reset();
        for (const auto &[id, row] : rows) {
            auto *handle = new DragHandle;
            row->setTrailing(handle);
            // Read before the row is appended, so it is the row's own position. It stays right for
            // the handle's whole life because any change of order makes new handles.
            const qsizetype index = _rows.size();
            connect(handle, &DragHandle::pressed, this, [this, index](double y) { _start(index, y); });
            connect(handle, &DragHandle::moved, this, [this](double y) { _follow(y); });
            connect(handle, &DragHandle::released, this, [this] { _drop(); });
            _column->addWidget(row);
            _rows.append(row);
            _ids.append(id);
        }
    }
    [[nodiscard]] const QList<ListRow *> &rows() const { return _rows; }

signals:
    void dropped(QString id, qsizetype index);

private:
    // One drag from press to release. `index` and `homes` refer to the rows as they were at the
    // press.
    struct Drag {
        qsizetype index;
        double startY;
        // Where each row stood when the drag began.
        QList<QRect> homes;
    };

    // Notes all the positions up front, because the dragged row leaves its own while the others
    // stay put.
    void _start(qsizetype index, double globalY) {
        QList<QRect> homes;
        for (const ListRow *row : _rows) {
            homes.append(row->geometry());
        }
        _drag = Drag{index, globalY, homes};
    }

    // Moves the row by the pointer's distance from the press and holds it inside the list: in a
    // list 180 high a row of 60 can have its top from 0 to 120. The inner `max` keeps the upper
    // bound from falling below the lower one, which `std::clamp` does not allow.
    void _follow(double globalY) {
        if (!_drag) {
            return;
        }
        ListRow *row = _rows.at(_drag->index);
        const QRect home = _drag->homes.at(_drag->index);
        const int shift = static_cast<int>(globalY - _drag->startY);
        row->move(home.left(), std::clamp(home.top() + shift, 0, std::max(0, height() - row->height())));
        // Keeps the dragged row painted over the neighbours it passes.
        row->raise();
    }

    // The new place is the number of other rows whose home centre lies above the dropped row's
    // centre. With three rows of 60 the centres are 29, 89 and 149; the first row let go with its
    // top at 70 has its centre at 99, passes one row and gets place 1.
    void _drop() {
        if (!_drag) {
            return;
        }
        // Copied out so that the drag is already over when `dropped` is emitted, whatever its
        // receivers do to the list.
        const Drag drag = *_drag;
        _drag.reset();
        const double centre = _rows.at(drag.index)->geometry().center().y();
        qsizetype target = 0;
        for (qsizetype i = 0; i < _rows.size(); ++i) {
            if (i != drag.index && drag.homes.at(i).center().y() < centre) {
                ++target;
            }
        }
        // Back into its place until the model's answer rebuilds the list.
        _rows.at(drag.index)->setGeometry(drag.homes.at(drag.index));
        // As the place is counted without the row itself, a row that has passed no neighbour gets
        // its old index back, and there is nothing to save.
        if (target != drag.index) {
            emit dropped(_ids.at(drag.index), target);
        }
    }

    QVBoxLayout *_column;
    QList<ListRow *> _rows;
    QStringList _ids;
    std::optional<Drag> _drag;
};

// The suffixes keep the three ids apart even if calls made in quick succession return the same
// one.
QList<ChatFolder> ChatFoldersView::presets() {
    return {ChatFolder(ChatFoldersModel::newFolderId(), QStringLiteral("Личные"), {}, true, false, false),
            ChatFolder(ChatFoldersModel::newFolderId() + QStringLiteral("g"), QStringLiteral("Группы"), {}, false, true,
                       false),
            ChatFolder(ChatFoldersModel::newFolderId() + QStringLiteral("u"), QStringLiteral("Непрочитанные"), {}, true,
                       true, true)};
}

QString ChatFoldersView::_chats(qsizetype n) {
    return Fmt::plural(n, QStringLiteral("чат"), QStringLiteral("чата"), QStringLiteral("чатов"));
}

// Builds up to three parts in a fixed order and joins them: a folder of all private chats that
// shows only unread ones reads "Все личные · только непрочитанные".
QString ChatFoldersView::describe(const ChatFolder &folder) {
    QStringList parts;
    if (folder.allPrivate() && folder.allGroups()) {
        parts.append(QStringLiteral("Все чаты"));
    } else if (folder.allPrivate()) {
        parts.append(QStringLiteral("Все личные"));
    } else if (folder.allGroups()) {
        parts.append(QStringLiteral("Все группы"));
    }
    if (!folder.chats().isEmpty()) {
        parts.append(_chats(folder.chats().size()));
    }
    if (folder.unreadOnly()) {
        parts.append(QStringLiteral("только непрочитанные"));
    }
    return parts.isEmpty() ? QStringLiteral("Пока пусто") : parts.join(QStringLiteral(" · "));
}

ChatFoldersView::ChatFoldersView(Providers &providers, Navigation &pages, QWidget *parent)
    : QWidget(parent), _providers(providers), _pages(pages), _bar(new AppBar(kTitle)), _folders(new FolderList),
      _presets(new QWidget), _presetColumn(new QVBoxLayout(_presets)), _fab(new Fab(Glyphs::folderAdd(), kNewFolder)) {
    _bar->setBackVisible(true);
    connect(_bar, &AppBar::backRequested, &_pages, &Navigation::pop);
    QVBoxLayout *column = addPageColumn(*this, _bar, kFoldersColumn, kFoldersMargin);
    auto *explanation = new TextLabel(kExplanation, kExplanationPx, QFont::Normal, TextLabel::Tone::muted);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    column->addSpacing(kFoldersGap);
    column->addWidget(_folders);
    column->addSpacing(kFoldersGap);
    column->addWidget(new TextLabel(kReady, kHeadingPx, QFont::DemiBold));
    _presetColumn->setContentsMargins(0, 0, 0, 0);
    _presetColumn->setSpacing(0);
    column->addWidget(_presets);
    // Room for the button floating over the end of the list.
    column->addSpacing(kit::kFabSize + kFoldersFabMargin);
    column->addStretch();

    // The button belongs to no layout, so it gets its parent by hand and its place from
    // `resizeEvent`.
    _fab->setParent(this);
    _fab->setObjectName(QStringLiteral("newFolder"));
    // With neither a folder id nor a chat id the edit page starts on an empty new folder.
    connect(_fab, &Fab::clicked, this, [this] { _pages.open(FolderEditPage{std::nullopt, std::nullopt}); });
    connect(_folders, &FolderList::dropped, this,
            [this](const QString &id, qsizetype index) { startDetached(_move(id, index), QStringLiteral("папки")); });
    connect(&_providers.client().folders(), &ChatFoldersModel::changed, this, &ChatFoldersView::_rebuild);
    _rebuild();
}

QList<ListRow *> ChatFoldersView::folderRows() const {
    return _folders->rows();
}

QList<ListRow *> ChatFoldersView::presetRows() const {
    // Finds the rows by parentage, so a preset row must be a direct child of `_presets`, as
    // `_rebuild` makes it.
    return _presets->findChildren<ListRow *>(QString(), Qt::FindDirectChildrenOnly);
}

// Makes both lists from the model's present state, at the start and after each change, so there
// are no rows to patch one by one.
void ChatFoldersView::_rebuild() {
    const QList<ChatFolder> &folders = _providers.client().folders().folders();
    QList<std::pair<QString, ListRow *>> rows;
    for (const ChatFolder &folder : folders) {
        auto *row = new ListRow(Glyphs::folder(), folder.name(), describe(folder));
        connect(row, &ListRow::clicked, this,
                [this, id = folder.id()] { _pages.open(FolderEditPage{id, std::nullopt}); });
        rows.append({folder.id(), row});
    }
    _folders->setRows(rows);
    // An empty list is hidden, leaving the presets to follow the explanation.
    _folders->setVisible(!folders.isEmpty());

    qDeleteAll(presetRows());
    for (const ChatFolder &preset : presets()) {
        // Compared by name, since each call of `presets` makes new ids. A folder the user named
        // "Группы" by hand also hides that preset, and renaming it brings the offer back.
        const bool made = std::any_of(folders.begin(), folders.end(),
                                      [&preset](const ChatFolder &f) { return f.name() == preset.name(); });
        if (made) {
            continue;
        }
        auto *row = new ListRow(Glyphs::plus(), preset.name(), describe(preset), _presets);
        _presetColumn->addWidget(row);
        // The preset is captured by value because the list it comes from is gone after the loop.
        connect(row, &ListRow::clicked, this,
                [this, preset] { startDetached(_savePreset(preset), QStringLiteral("папки")); });
    }
}

// Success needs no step here, as the view follows the model's `changed` signal. The preset is a
// parameter by value so that it lives in the coroutine while the request runs.
QCoro::Task<void> ChatFoldersView::_savePreset(ChatFolder preset) {
    QPointer<ChatFoldersView> self(this);
    try {
        co_await _providers.client().folders().saveFolder(preset);
    } catch (const ApiError &error) {
        // The snack bar is found through this widget, so it may be asked for only while the view
        // still exists.
        if (self) {
            SnackBarHost::of(*this).show(error.message());
        }
    }
}

// `index` is the place counted without the moved folder, as `FolderList::dropped` gives it.
QCoro::Task<void> ChatFoldersView::_move(QString id, qsizetype index) {
    QPointer<ChatFoldersView> self(this);
    try {
        co_await _providers.client().folders().moveFolder(id, index);
    } catch (const ApiError &error) {
        if (self) {
            SnackBarHost::of(*this).show(error.message());
        }
    }
}

// Pins the button to the lower right corner and raises it, so the page column does not cover it.
void ChatFoldersView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const QSize size = _fab->sizeHint();
    _fab->setGeometry(width() - size.width() - kFoldersFabMargin, height() - size.height() - kFoldersFabMargin, size.width(),
                      size.height());
    _fab->raise();
}

void ChatFoldersView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

} // namespace tazu

#include "chat_folders_view.moc"
