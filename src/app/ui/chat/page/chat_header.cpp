/*
 * Builds the bar above a chat: a back button in the narrow layout, the avatar with title and
 * status, and the action buttons. The owner pushes the content in through setters, and clicks go
 * out as signals, so the header itself opens nothing. The avatar and texts sit in a plain widget
 * whose clicks are caught by an event filter and reported only while the header is tappable.
 */
#include "app/ui/chat/page/chat_header.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/glass.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kTitlePx = 17;
constexpr int kStatusPx = 14;
constexpr int kTitleSpacing = 16;
constexpr int kAvatarGap = 12;
constexpr int kTrailingGap = 4;

} // namespace

ChatHeader::ChatHeader(bool narrow, QWidget *parent) : QWidget(parent), _narrow(narrow) {
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    // The narrow layout starts with the back button and needs only 4 pixels on the left; otherwise
    // the texts start after 16.
    row->setContentsMargins(narrow ? 4 : kTitleSpacing, 0, kTrailingGap, 0);
    row->setSpacing(0);
    if (narrow) {
        _back = new IconButton(Glyphs::back(), QStringLiteral("Назад"), this);
        row->addWidget(_back);
        connect(_back, &IconButton::clicked, this, &ChatHeader::backClicked);
    }
    _info = new QWidget(this);
    _infoRow = new QHBoxLayout(_info);
    _infoRow->setContentsMargins(0, 0, 0, 0);
    _infoRow->setSpacing(kAvatarGap);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    _title = new TextLabel(QString(), kTitlePx, QFont::Medium, TextLabel::Tone::normal, _info);
    _status = new TextLabel(QString(), kStatusPx, QFont::Normal, TextLabel::Tone::muted, _info);
    texts->addStretch();
    texts->addWidget(_title);
    texts->addWidget(_status);
    texts->addStretch();
    // The stretch gives the texts all the width the avatar leaves, and the same factor on _info
    // below pushes the buttons to the right edge.
    _infoRow->addLayout(texts, 1);
    // A plain QWidget has no clicked signal, so its mouse events are watched in eventFilter.
    _info->installEventFilter(this);
    row->addWidget(_info, 1);

    _search = new IconButton(Glyphs::search(), QStringLiteral("Поиск по переписке (Ctrl+F)"), this);
    _video = new IconButton(Glyphs::videocam(), QStringLiteral("Видеозвонок"), this);
    _voice = new IconButton(Glyphs::phone(), QStringLiteral("Позвонить"), this);
    _menu = new IconButton(Glyphs::more(), QStringLiteral("Ещё"), this);
    for (IconButton *button : {_search, _video, _voice, _menu}) {
        row->addWidget(button);
    }
    connect(_search, &IconButton::clicked, this, &ChatHeader::searchClicked);
    connect(_video, &IconButton::clicked, this, [this] { emit callClicked(true); });
    connect(_voice, &IconButton::clicked, this, [this] { emit callClicked(false); });
    connect(_menu, &IconButton::clicked, this, &ChatHeader::menuClicked);
    // Both call buttons stay hidden until setCalls is told that calls are possible.
    setCalls(false);
}

// The header owns the avatar and deletes the current one first, so the new one must be a different
// widget. Null just removes it.
void ChatHeader::setAvatar(QWidget *avatar) {
    delete _avatar;
    _avatar = avatar;
    if (_avatar) {
        _avatar->setParent(_info);
        _avatar->setFixedSize(kAvatar, kAvatar);
        _infoRow->insertWidget(0, _avatar, 0, Qt::AlignVCenter);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        _avatar->show();
    }
}

void ChatHeader::setTexts(const QString &title, const StatusLine &status) {
    _title->setText(title);
    _status->setText(status.text);
    _status->setTone(status.primary ? TextLabel::Tone::primary : TextLabel::Tone::muted);
}

void ChatHeader::setTappable(bool on) {
    _tappable = on;
    _info->setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ChatHeader::setCalls(bool possible) {
    // The narrow layout has no room for video: setCalls(true) shows only the voice button there,
    // and both in the wide one.
    _video->setVisible(possible && !_narrow);
    _voice->setVisible(possible);
}

// Empties the header for a chat that is no longer there. The back button is left out of the loop,
// so the narrow layout keeps its way out. A later setCalls(true) would show call buttons again.
void ChatHeader::setGone() {
    setAvatar(nullptr);
    setTexts(QString(), {});
    setTappable(false);
    _info->hide();
    for (IconButton *button : {_search, _video, _voice, _menu}) {
        button->hide();
    }
}

QString ChatHeader::title() const {
    return _title->text();
}

QString ChatHeader::status() const {
    return _status->text();
}

bool ChatHeader::statusPrimary() const {
    // The tone set by setTexts is the only record of this flag, so it is read back from the label.
    return _status->tone() == TextLabel::Tone::primary;
}

void ChatHeader::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    Glass::over(painter, *this, kit::colour(theme.scheme.surface), kit::colour(theme.colors.panel));
}

bool ChatHeader::eventFilter(QObject *watched, QEvent *event) {
    // Only a left button release counts, and it is consumed here. While the header is not
    // tappable, events pass on untouched.
    if (watched == _info && _tappable && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        emit infoClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tazu
