/*
 * Lays out a header, action rows, the night switch and a footer, and keeps them in step with the
 * client. _sync() copies the client's profile and theme mode into the widgets; it runs at the end
 * of the constructor, at each changed() and at each show. Clicks go the other way: rows call the
 * functions or page openings set up in the constructor, and the switch writes the theme mode to
 * the client.
 */
#include "app/ui/home/menu_drawer.h"

#include "app/app_config.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/divider.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/tazu_logo.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kDrawerAvatar = 64;

// The band at the top, dark under a dark theme.
class Header final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        // Read at each paint, so a repaint after a theme change picks the other colour.
        const bool dark = ThemeManager::of(this).brightness == Brightness::dark;
        QPainter(this).fillRect(rect(), QColor::fromRgba(dark ? MenuDrawer::kDarkHeader : MenuDrawer::kLightHeader));
    }
};

// White text of the header at an opacity.
class HeaderText final : public QWidget {
public:
    HeaderText(int pixels, QFont::Weight weight, double opacity, QWidget *parent)
        : QWidget(parent), _font(kit::font(pixels, weight)), _opacity(opacity) {
        setFixedHeight(QFontMetrics(_font).height() + 2);
    }
    void setText(const QString &text) {
        _text = text;
        update();
    }
    [[nodiscard]] const QString &text() const { return _text; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(_font);
        painter.setPen(kit::colour(0xFFFFFFFF, _opacity));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(_font).elidedText(_text, Qt::ElideRight, width()));
    }

private:
    QFont _font;
    double _opacity;
    QString _text;
};

} // namespace

MenuDrawer::MenuDrawer(Providers &providers, Navigation &pages, std::function<void()> close,
                       std::function<void()> openSaved, QWidget *parent)
    : QWidget(parent), _providers(providers), _header(new Header(this)),
      _night(new SwitchRow(Glyphs::moon(), QStringLiteral("Ночной режим"), {}, this)) {
    setObjectName(QStringLiteral("menuDrawer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QVBoxLayout(_header);
    header->setContentsMargins(20, 24, 20, 14);
    header->setSpacing(4);
    // Leaves room for the avatar, which is no part of the layout: _sync() places it at (20, 24),
    // the left and top margins, so it spans 24 to 88 downwards and these numbers must change
    // together.
    header->addSpacing(kDrawerAvatar);
    auto *name = new HeaderText(17, QFont::Medium, 1, _header);
    auto *username = new HeaderText(14, QFont::Normal, 0.7, _header);
    name->setObjectName(QStringLiteral("drawerName"));
    username->setObjectName(QStringLiteral("drawerUsername"));
    header->addSpacing(8);
    header->addWidget(name);
    header->addWidget(username);
    column->addWidget(_header);

    struct Item {
        Icon icon;
        QString text;
        std::function<void()> act;
    };
    // The page items hold `pages` by reference, so it must outlive the drawer's rows.
    const QList<Item> items = {
        {Glyphs::bookmark(), QStringLiteral("Избранное"), openSaved},
        {Glyphs::groupAdd(), QStringLiteral("Создать группу"), [&pages] { pages.open(NewGroupPage{}, true); }},
        {Glyphs::folder(), QStringLiteral("Папки чатов"), [&pages] { pages.open(FoldersPage{}, true); }},
        {Glyphs::settings(false), QStringLiteral("Настройки"), [&pages] { pages.open(SettingsPage{}, true); }},
    };
    column->addSpacing(8);
    for (const Item &item : items) {
        auto *row = new ListRow(item.icon, item.text, {}, this);
        row->setObjectName(QStringLiteral("drawerItem"));
        row->setAccessibleName(item.text);
        // Both functions are copied into the connection, because the list of items ends with the
        // constructor while the rows live on.
        connect(row, &ListRow::clicked, this, [close, act = item.act] {
            close();
            act();
        });
        column->addWidget(row);
    }
    _night->setObjectName(QStringLiteral("nightMode"));
    column->addWidget(_night);
    // A click stores dark or light outright, so it also takes the client out of the system mode.
    connect(_night, &SwitchRow::clicked, this, [this](bool on) {
        _providers.client().setThemeMode(on ? ThemeMode::dark : ThemeMode::light);
    });
    column->addStretch(1);
    column->addWidget(new Divider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 16);
    footer->setSpacing(10);
    footer->addWidget(new TazuLogo(26, &providers.appearance(), this));
    footer->addWidget(new TextLabel(QStringLiteral("Tazu ") + AppConfig::version(), 14, QFont::Normal,
                                    TextLabel::Tone::muted, this),
                      1);
    column->addLayout(footer);

    connect(&providers.client(), &TazuClient::changed, this, &MenuDrawer::_sync);
    _sync();
}

QString MenuDrawer::name() const {
    // The result is used unchecked, so this name must match the one set in the constructor;
    // _sync() relies on it too.
    const auto *label = findChild<HeaderText *>(QStringLiteral("drawerName"));
    return label->text();
}

QString MenuDrawer::username() const {
    const auto *label = findChild<HeaderText *>(QStringLiteral("drawerUsername"));
    return label->text();
}

bool MenuDrawer::_dark() const {
    return ThemeManager::of(this).brightness == Brightness::dark;
}

void MenuDrawer::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // In system mode the switch depends on the theme in force, so it is worked out anew whenever
    // the drawer appears.
    _sync();
}

void MenuDrawer::_sync() {
    const std::optional<MeDto> &me = _providers.client().me();
    findChild<HeaderText *>(QStringLiteral("drawerName"))->setText(me ? me->user.displayName : QString());
    findChild<HeaderText *>(QStringLiteral("drawerUsername"))
        ->setText(QStringLiteral("@") + (me ? me->user.username : QString()));
    const qint64 id = me ? me->user.id : 0;
    // The avatar is rebuilt only when the user changes. The initial -1 lets the first pass in with
    // or without a profile: without one the id becomes 0 and no avatar is made, while user 42
    // makes it 42 and gets one.
    if (id != _shownId) {
        _shownId = id;
        delete _avatar;
        _avatar = nullptr;
        if (me) {
            Avatar::Fields fields;
            fields.userId = me->user.id;
            fields.name = me->user.displayName;
            fields.size = kDrawerAvatar;
            _avatar = new Avatar(_providers, fields, _header);
            _avatar->move(20, 24);
            // A child added to a parent that is already visible stays hidden until shown.
            _avatar->show();
        }
    }
    const ThemeMode mode = _providers.client().themeMode();
    // System mode with a light theme gives off and with a dark theme on; an explicit dark mode
    // gives on whatever the theme.
    _night->setChecked(mode == ThemeMode::dark || (mode == ThemeMode::system && _dark()));
}

} // namespace tazu
