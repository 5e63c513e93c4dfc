#include "app/ui/settings/notify_section.h"

#include "app/notify/notifier.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/nav/providers.h"
#include "app/ui/settings/alarm_section.h"
#include "app/ui/settings/settings_rows.h"
#include "app/ui/settings/sound_tiles.h"
#include "app/ui/widgets/section_header.h"
#include "util/detached.h"

#include <QVBoxLayout>

#include <functional>

namespace tazu {

namespace {

constexpr int kLeadingGap = 8;

const QString kNotifyEnable = QStringLiteral("Включить уведомления");
const QString kEnableSubtitle = QStringLiteral("Система спросит разрешение");
const QString kDenied = QStringLiteral("Уведомления запрещены");
const QString kDeniedSubtitle = QStringLiteral("Разрешите их для Tazu в настройках системы");
const QString kUnsupported = QStringLiteral("Уведомления здесь недоступны");
const QString kUnsupportedSubtitle = QStringLiteral("Этот браузер их не поддерживает");
const QString kMessages = QStringLiteral("Новые сообщения");
const QString kMessagesSubtitle = QStringLiteral("Когда Tazu свёрнут или вкладка скрыта");
const QString kPreview = QStringLiteral("Показывать текст");
const QString kPreviewSubtitle =
    QStringLiteral("Иначе в уведомлении только «Новое сообщение» — удобно, если экран видят другие");
const QString kSound = QStringLiteral("Звук в приложении");
const QString kSoundSubtitle = QStringLiteral("Короткий сигнал, когда пишут в другой чат");
const QString kSounds = QStringLiteral("Звуки");
const QString kAlarm = QStringLiteral("Сирена по слову");
const QString kTray = QStringLiteral("Сворачивать в трей");
const QString kTraySubtitle =
    QStringLiteral("Крестик прячет окно, Tazu остаётся на связи. Выйти — через значок в трее");

// A switch row whose taps go to `onChanged`; the value it shows comes from _sync.
SwitchRow *switchRow(Icon icon, const QString &title, const QString &subtitle, QObject *context,
                     const std::function<void(bool)> &onChanged) {
    auto *row = new SwitchRow(std::move(icon), title, subtitle);
    row->setSubtitleWraps(true);
    QObject::connect(row, &SwitchRow::clicked, context, onChanged);
    return row;
}

} // namespace

NotifySection::NotifySection(Providers &providers, QWidget *parent)
    : QWidget(parent), _notifier(providers.notifier()), _permissionSlot(new QVBoxLayout) {
    Notifier &notifier = _notifier;
    _messages = switchRow(Glyphs::chat(false), kMessages, kMessagesSubtitle, this,
                          [&notifier](bool on) { notifier.setMessages(on); });
    _preview = switchRow(Glyphs::document(), kPreview, kPreviewSubtitle, this,
                         [&notifier](bool on) { notifier.setPreview(on); });
    _sound =
        switchRow(Glyphs::volume(true), kSound, kSoundSubtitle, this, [&notifier](bool on) { notifier.setSound(on); });
    _tray = switchRow(Glyphs::arrowDown(), kTray, kTraySubtitle, this,
                      [&notifier](bool on) { notifier.setCloseToTray(on); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(rowSpace(kLeadingGap));
    _permissionSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_permissionSlot);
    column->addWidget(_messages);
    column->addWidget(_preview);
    column->addWidget(_sound);
    column->addWidget(new SectionHeader(kSounds));
    column->addWidget(new SoundTiles(providers));
    column->addWidget(new AlarmSection(providers, new SectionHeader(kAlarm)));
    column->addWidget(_tray);
    connect(&notifier, &Notifier::changed, this, &NotifySection::_sync);
    _sync();
}

void NotifySection::_sync() {
    _showPermission();
    _messages->setChecked(_notifier.messages());
    _preview->setChecked(_notifier.preview());
    _preview->setEnabled(_notifier.messages());
    _sound->setChecked(_notifier.sound());
    _tray->setChecked(_notifier.closeToTray());
}

void NotifySection::_showPermission() {
    const NotifyPermission permission = _notifier.permission();
    if (_shownPermission == static_cast<int>(permission)) {
        return;
    }
    _shownPermission = static_cast<int>(permission);
    if (_permission) {
        _permission->hide();
        _permission->deleteLater();
        _permission = nullptr;
    }
    switch (permission) {
    case NotifyPermission::granted:
        return;
    case NotifyPermission::notAsked: {
        _permission = new ListRow(Glyphs::bell(), kNotifyEnable, kEnableSubtitle);
        Notifier &notifier = _notifier;
        connect(_permission, &ListRow::clicked, this,
                [&notifier] { startDetached(notifier.enable(), QStringLiteral("уведомления")); });
        break;
    }
    case NotifyPermission::denied:
        _permission = new ListRow(Glyphs::bellOff(), kDenied, kDeniedSubtitle);
        _permission->setDanger(true);
        break;
    case NotifyPermission::unsupported:
        _permission = new ListRow(Glyphs::bellOff(), kUnsupported, kUnsupportedSubtitle);
        break;
    }
    _permissionSlot->addWidget(_permission);
}

} // namespace tazu
