/*
 * Supplies the title, subtitle and icon of a settings section. The settings view takes its app bar
 * title from here and fills its menu rows from the same face, so a changed title shows in both
 * places. Each call builds a new face and keeps nothing between calls.
 */
#include "app/ui/settings/settings_section_face.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/widgets/wallpaper_icons.h"

namespace tazu {

SettingsSectionFace faceOf(SettingsSection section) {
    // There is no default case, so a compiler that checks enum switches can report a section added
    // without a face.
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
    // Reached with a value that matches no enumerator; the result has empty texts and a default
    // Icon.
    return {};
}

} // namespace tazu
