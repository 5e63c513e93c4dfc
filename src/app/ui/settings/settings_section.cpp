/*
 * Maps a settings section to the title, subtitle and icon shown for it, and to a fixed text name.
 * The two functions share no state; a new section needs a case in the first and an entry in the
 * second.
 */
#include "app/ui/settings/settings_section.h"

#include "app/ui/appearance/view/wallpaper_icons.h"
#include "app/ui/kit/glyphs.h"

namespace tazu {

SettingsSectionFace faceOf(SettingsSection section) {
    switch (section) {
    case SettingsSection::profile:
        return {QStringLiteral("Профиль"), QStringLiteral("Имя, о себе, фото и фон профиля"), Glyphs::person(false)};
    case SettingsSection::accounts:
        return {QStringLiteral("Аккаунты"), QStringLiteral("Люди и серверы, между которыми можно переключаться"),
                Glyphs::accounts()};
    case SettingsSection::notifications:
        return {QStringLiteral("Уведомления и звуки"), QStringLiteral("Что показывать, звук сообщения и звонка"),
                Glyphs::bell()};
    case SettingsSection::appearance:
        return {QStringLiteral("Оформление"), QStringLiteral("Темы, фоны, сообщения, значок"),
                WallpaperIcons::palette()};
    case SettingsSection::media:
        return {QStringLiteral("Медиа"), QStringLiteral("Кружки и видео, фото, автозагрузка"), Glyphs::media()};
    case SettingsSection::security:
        return {QStringLiteral("Безопасность"), QStringLiteral("Шифрование, устройства, код-пароль, почта"),
                Glyphs::shield()};
    case SettingsSection::calls:
        return {QStringLiteral("Звонки"), QStringLiteral("Микрофон, камера и звук"), Glyphs::phone()};
    case SettingsSection::host:
        return {QStringLiteral("Свой сервер"), QStringLiteral("Поднять Tazu на своём компьютере"), Glyphs::server()};
    case SettingsSection::about:
        return {QStringLiteral("О приложении"), QStringLiteral("Версия, сервер, обновления"), Glyphs::info()};
    }
    // Each enumerator returns above, so this serves a value cast from outside the enum and gives
    // empty texts.
    return {};
}

QString textForm(SettingsSection section) {
    // Indexed by the enum's value, so the order must match its declaration: media is value 4 and
    // gives "SettingsSection.media". The size comes from kSettingsSections: one name too many
    // fails to compile, while a missing one leaves a null pointer at the end.
    static const std::array<const char *, kSettingsSections.size()> names{
        "profile", "accounts", "notifications", "appearance", "media", "security", "calls", "host", "about"};
    return QStringLiteral("SettingsSection.") + QLatin1String(names[static_cast<std::size_t>(section)]);
}

} // namespace tazu
