/*
 * Draws a row of folder tabs with unread counts and reports clicks on them. No tab is a widget:
 * tabs() computes names, counts and boxes from the client's models on each call, and painting and
 * hit testing both use it, so they agree on the positions. A click only emits `chosen`; the
 * highlight moves when setSelected is called. Changes in the folders or chats models trigger a
 * repaint with fresh numbers.
 */
#include "app/ui/home/folder_tabs.h"

#include "app/state/chat_folders_model.h"
#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/providers.h"

#include <QMouseEvent>
#include <QPainter>

namespace tazu {

namespace {

constexpr int kTabPad = 12;
constexpr int kPillGap = 6;
constexpr int kFolderPillHeight = 18;

QFont nameFont() {
    return kit::font(14, QFont::DemiBold);
}

QFont pillFont() {
    return kit::font(12, QFont::DemiBold);
}

// The lower bound equals the pill's height, so a short number gets a circle: text 6 wide gives 16,
// raised to 18, while text 14 wide gives 24.
int pillWidth(qint64 count) {
    return std::max(kFolderPillHeight, QFontMetrics(pillFont()).horizontalAdvance(QString::number(count)) + 10);
}

} // namespace

FolderTabs::FolderTabs(Providers &providers, QWidget *parent)
    : QWidget(parent), _providers(providers), _tune(new IconButton(Glyphs::tune(), QStringLiteral("Папки чатов"), this)) {
    setFixedHeight(kHeight);
    _tune->setObjectName(QStringLiteral("folderTune"));
    connect(_tune, &IconButton::clicked, this, &FolderTabs::tuneClicked);
    connect(&providers.client().folders(), &ChatFoldersModel::changed, this, &FolderTabs::_sync);
    // Chats affect the counts but not whether the row is visible, so a repaint is enough.
    connect(&providers.client().chats(), &ChatsModel::changed, this, qOverload<>(&QWidget::update));
    _sync();
}

void FolderTabs::setSelected(std::optional<QString> id) {
    _selected = std::move(id);
    update();
}

// A selected id whose folder has gone reads as nullopt, the "all" tab. _selected itself is kept,
// so the tab is highlighted again if the folder returns.
std::optional<QString> FolderTabs::selected() const {
    return _selected && _providers.client().folders().folder(*_selected) ? _selected : std::nullopt;
}

// Counts chats, not messages: a chat with 5 unread adds 1, and a muted one adds nothing. A chat
// can count in several folders.
QList<FolderTabs::Tab> FolderTabs::tabs() const {
    QList<ChatDto> counted;
    for (const ChatDto &chat : _providers.client().chats().chats()) {
        if (chat.unread > 0 && !chat.isMuted()) {
            counted.append(chat);
        }
    }
    QList<Tab> tabs{Tab{std::nullopt, QStringLiteral("Все"), counted.size(), {}}};
    for (const ChatFolder &folder : _providers.client().folders().folders()) {
        const auto count = std::count_if(counted.cbegin(), counted.cend(),
                                         [&](const ChatDto &chat) { return folder.has(chat); });
        tabs.append(Tab{folder.id(), folder.name(), count, {}});
    }
    const QFontMetrics metrics(nameFont());
    int x = 4;
    for (Tab &tab : tabs) {
        // With a name 20 wide and no count, the first box starts at 4 and is 44 wide, so the next
        // starts at 48. A count with an 18-wide pill would make it 68 wide.
        int w = metrics.horizontalAdvance(tab.name) + 2 * kTabPad;
        if (tab.count > 0) {
            w += kPillGap + pillWidth(tab.count);
        }
        tab.box = QRect(x, 0, w, kHeight);
        x += w;
    }
    return tabs;
}

// Without folders the "all" tab would stand alone, so the whole row is hidden.
void FolderTabs::_sync() {
    setVisible(!_providers.client().folders().folders().isEmpty());
    update();
}

void FolderTabs::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const QSize size = _tune->sizeHint();
    _tune->setGeometry(width() - size.width(), (kHeight - size.height()) / 2, size.width(), size.height());
}

void FolderTabs::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Tabs that run past the row's width are cut off at the tune button instead of being drawn
    // beneath it.
    painter.setClipRect(0, 0, _tune->x(), height());
    const std::optional<QString> chosen = selected();
    for (const Tab &tab : tabs()) {
        // Two empty optionals compare equal, which is how the "all" tab lights up when no folder
        // is selected.
        const bool on = tab.id == chosen;
        const QColor ink = kit::colour(on ? theme.scheme.primary : theme.colors.muted);
        painter.setFont(nameFont());
        painter.setPen(ink);
        const int nameWidth = QFontMetrics(nameFont()).horizontalAdvance(tab.name);
        painter.drawText(QRect(tab.box.left() + kTabPad, 0, nameWidth, kHeight), Qt::AlignCenter, tab.name);
        if (tab.count > 0) {
            const QRectF pill(tab.box.left() + kTabPad + nameWidth + kPillGap, (kHeight - kFolderPillHeight) / 2.0,
                              pillWidth(tab.count), kFolderPillHeight);
            painter.setPen(Qt::NoPen);
            painter.setBrush(kit::colour(on ? theme.scheme.primary : theme.colors.muted));
            painter.drawRoundedRect(pill, 9, 9);
            painter.setFont(pillFont());
            painter.setPen(on ? kit::colour(theme.scheme.onPrimary) : QColor(Qt::white));
            painter.drawText(pill, Qt::AlignCenter, QString::number(tab.count));
        }
        if (on) {
            painter.fillRect(QRectF(tab.box.left() + 4, kHeight - 2.5, tab.box.width() - 8, 2.5), ink);
        }
    }
}

// The boxes don't overlap, so the first hit is the only one. The "all" tab emits nullopt, and a
// release beyond the last tab emits nothing.
void FolderTabs::mouseReleaseEvent(QMouseEvent *event) {
    for (const Tab &tab : tabs()) {
        if (tab.box.contains(event->position().toPoint())) {
            emit chosen(tab.id);
            return;
        }
    }
}

} // namespace tazu
