/*
 * Shows either the settings menu or one section's page, chosen by the optional section given at
 * construction. The constructor prepares the bar and the column, then calls _sync(), which also
 * runs on every change of the client. The first _sync() that finds a signed-in user has _build()
 * make the body; later ones rerun the closures in _syncs and show that body again. Sections are
 * thus built once, and they keep their widgets while the user is unknown.
 */
#include "app/ui/settings/settings_view.h"

#include "app/state/account_services.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/settings/accounts_section.h"
#include "app/ui/settings/call_devices_section.h"
#include "app/ui/settings/email_block.h"
#include "app/ui/settings/host_section.h"
#include "app/ui/settings/lock_section.h"
#include "app/ui/settings/logout_button.h"
#include "app/ui/settings/media_section.h"
#include "app/ui/settings/notify_section.h"
#include "app/ui/settings/own_profile_header.h"
#include "app/ui/settings/profile_settings.h"
#include "app/ui/settings/sessions_block.h"
#include "app/ui/settings/settings_rows.h"
#include "app/ui/settings/settings_section_face.h"
#include "app/ui/widgets/section_header.h"
#include "app/ui/widgets/update/update_section.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kColumn = 720;
constexpr int kBottomSpace = 32;
constexpr int kSectionGap = 8;
constexpr int kMenuGap = 12;
constexpr int kLogoutGap = 16;

const QString kMenuTitle = QStringLiteral("Настройки");
const QString kFolders = QStringLiteral("Папки чатов");
const QString kFoldersSubtitle = QStringLiteral("Вкладки над списком и закреплённые");
const QString kEncryption = QStringLiteral("Шифрование");
const QString kEndToEnd = QStringLiteral("Сквозное шифрование");
const QString kEndToEndSubtitle = QStringLiteral(
    "Сообщения, файлы и звонки шифруются на ваших устройствах. Ключ личности лежит в сейфе, зашифрованном вашим "
    "паролем: сервер хранит сейф, но открыть его не может. По этому же сейфу новое устройство читает прежнюю "
    "переписку.");
const QString kDevices = QStringLiteral("Устройства");
const QString kLockCode = QStringLiteral("Код-пароль");
const QString kEmail = QStringLiteral("Почта и коды подтверждения");
const QString kServer = QStringLiteral("Сервер");

} // namespace

SettingsView::SettingsView(Providers &providers, Navigation &controller, AppearanceBody appearance,
                           std::optional<SettingsSection> section, QWidget *parent)
    : QWidget(parent), _providers(providers), _controller(controller), _appearance(std::move(appearance)), _section(section),
      _bar(new AppBar(section ? faceOf(*section).title : kMenuTitle)) {
    _bar->setBackVisible(true);
    connect(_bar, &AppBar::backRequested, &controller, &Navigation::pop);
    // Set before the first _sync() below, which may build at once and adds the body to this
    // column.
    _column = addPageColumn(*this, _bar, kColumn, 0);
    connect(&providers.client(), &TazuClient::changed, this, &SettingsView::_sync);
    _sync();
}

// Static, so that the switch depends on the client and not on a page that may close meanwhile. The
// address is taken by value because the coroutine must own it across its waits. It is remembered
// first since addAccount() is given no address; if remembering throws, no account is added.
QCoro::Task<void> SettingsView::switchToServer(TazuClient &client, QString address) {
    co_await client.rememberServer(address);
    co_await client.addAccount();
}

void SettingsView::_sync() {
    if (!_providers.client().me()) {
        // An empty page until the user is known; what was built stays for when they are.
        if (_body) {
            _body->hide();
        }
        return;
    }
    // The body is made once, and not before a user is known, so the section widgets can count on
    // one when they are constructed.
    if (!_body) {
        _build();
    }
    // These run before the body is shown, so a page that was hidden comes back with current texts.
    for (const std::function<void()> &sync : std::as_const(_syncs)) {
        sync();
    }
    _body->show();
}

void SettingsView::_build() {
    _body = new QWidget;
    auto *column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, kBottomSpace);
    column->setSpacing(0);
    if (!_section) {
        _buildMenu(*column);
    } else {
        switch (*_section) {
        case SettingsSection::profile:
            column->addWidget(new ProfileSettings(_providers, _controller));
            break;
        case SettingsSection::accounts:
            // The gap is handed to the section here, as it is for appearance and host; media and
            // calls get theirs as a separate widget above.
            column->addWidget(new AccountsSection(_providers.client(), rowSpace(kSectionGap)));
            break;
        case SettingsSection::notifications:
            column->addWidget(new NotifySection(_providers));
            break;
        case SettingsSection::appearance:
            column->addWidget(_appearance(rowSpace(kSectionGap)));
            break;
        case SettingsSection::media:
            column->addWidget(rowSpace(kSectionGap));
            column->addWidget(new MediaSection(_providers));
            break;
        case SettingsSection::security:
            _buildSecurity(*column);
            break;
        case SettingsSection::calls:
            column->addWidget(rowSpace(kSectionGap));
            column->addWidget(new CallDevicesSection(_providers));
            break;
        case SettingsSection::host: {
            TazuClient &client = _providers.client();
            // The closure holds the client and not this view. It returns the task, so the section
            // that calls it can wait for the switch to end.
            column->addWidget(new HostSection(rowSpace(kSectionGap), client.prefs(), [&client](QString url) {
                return switchToServer(client, std::move(url));
            }));
            break;
        }
        case SettingsSection::about:
            _buildAbout(*column);
            break;
        }
    }
    _column->addWidget(_body);
    // A page shorter than the window keeps its spacing: the room left goes below it.
    _column->addStretch(1);
}

void SettingsView::_buildMenu(QVBoxLayout &column) {
    column.addWidget(new OwnProfileHeader(_providers));
    column.addWidget(rowSpace(kMenuGap));
    // A reference captured by reference binds to the Navigation itself, so the click handlers stay
    // valid after this function returns.
    Navigation &controller = _controller;
    for (const SettingsSection section : kSettingsSections) {
        const SettingsSectionFace face = faceOf(section);
        ListRow *row = openerRow(face.icon, face.title, face.subtitle);
        // Gives each row a language-independent name, such as "SettingsSection.calls", by which it
        // can be found among the children.
        row->setObjectName(textForm(section));
        connect(row, &ListRow::clicked, this, [&controller, section] { controller.open(SettingsPage{section}); });
        column.addWidget(row);
        // Folders are no SettingsSection and have no face, so their row is placed by hand after
        // appearance and opens a page type of its own.
        if (section == SettingsSection::appearance) {
            ListRow *folders = openerRow(Glyphs::folder(), kFolders, kFoldersSubtitle);
            folders->setObjectName(QStringLiteral("folders"));
            connect(folders, &ListRow::clicked, this, [&controller] { controller.open(FoldersPage{}); });
            column.addWidget(folders);
        }
    }
    column.addWidget(rowSpace(kLogoutGap));
    column.addWidget(new LogoutButton(_providers.client()));
}

void SettingsView::_buildSecurity(QVBoxLayout &column) {
    column.addWidget(new SectionHeader(kEncryption));
    auto *endToEnd = new ListRow(Glyphs::lock(), kEndToEnd, kEndToEndSubtitle);
    endToEnd->setSubtitleWraps(true);
    // This row only informs. Without focus the keyboard cannot press it, and with the attribute
    // below the mouse passes through it to the widget behind.
    endToEnd->setFocusPolicy(Qt::NoFocus);
    endToEnd->setAttribute(Qt::WA_TransparentForMouseEvents);
    column.addWidget(endToEnd);
    column.addWidget(new SectionHeader(kDevices));
    column.addWidget(new SessionsBlock(_providers.services().sessions()));
    // The header goes to the section instead of this column, which leaves its placing to
    // LockSection.
    column.addWidget(new LockSection(_providers.lock(), new SectionHeader(kLockCode)));
    column.addWidget(new SectionHeader(kEmail));
    column.addWidget(new EmailBlock(_providers.client(), _providers.services().email()));
}

void SettingsView::_buildAbout(QVBoxLayout &column) {
    TazuClient &client = _providers.client();
    auto *server = new ListRow(Glyphs::server(), client.server(), kServer);
    server->setFocusPolicy(Qt::NoFocus);
    server->setAttribute(Qt::WA_TransparentForMouseEvents);
    server->setObjectName(QStringLiteral("serverRow"));
    // The raw row pointer stays good because the body is built once and is not rebuilt while the
    // view lives. _sync() runs this right after the build and on each later change, so the row
    // follows a change of server.
    _syncs << [server, &client] { server->setText(client.server()); };
    column.addWidget(server);
    column.addWidget(new UpdateSection(client.updates()));
    column.addWidget(rowSpace(kLogoutGap));
    column.addWidget(new LogoutButton(client));
}

void SettingsView::paintEvent(QPaintEvent *) {
    // The colour is read from the theme at each paint, so a repaint is enough to follow a new
    // theme.
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

} // namespace tazu
