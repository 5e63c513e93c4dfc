#pragma once

#include "app/look/app_icon_style.h"
#include "app/look/app_theme.h"
#include "app/look/appearance_enums.h"
#include "app/look/chat_style.h"
#include "app/look/theme_spec.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRgb>
#include <QString>

#include <optional>

namespace tazu {

class AppearanceEffects;
class Prefs;

// The look of the program on this device: the user's themes and which
// serve by day and by night, the chat style, the switches and the per-chat
// wallpapers. Kept as one JSON text in the settings, written whole after
// every change; never sent anywhere.
class Appearance final : public QObject {
    Q_OBJECT

public:
    static constexpr double kMinUiScale = 0.8;
    static constexpr double kMaxUiScale = 1.5;

    // Reads the stored form at once; an unreadable one leaves the defaults.
    Appearance(Prefs &prefs, AppearanceEffects &effects, QObject *parent = nullptr);

    // Themes.
    [[nodiscard]] const QList<ThemeSpec> &userThemes() const { return _userThemes; }
    [[nodiscard]] const QString &dayId() const { return _dayId; }
    [[nodiscard]] const QString &nightId() const { return _nightId; }
    // The built-in themes, then the user's; every light one before every dark one.
    [[nodiscard]] QList<ThemeSpec> all() const;
    [[nodiscard]] std::optional<ThemeSpec> byId(const QString &id) const;
    // The chosen day theme when it exists and is light, else the built-in "day".
    [[nodiscard]] ThemeSpec day() const;
    // The chosen night theme when it exists and is dark, else the built-in "night".
    [[nodiscard]] ThemeSpec night() const;
    // The theme on screen: the night theme while the application is dark, else the day theme.
    [[nodiscard]] ThemeSpec current(bool dark) const;
    // The theme with the desktop accent as its accent, when that is in use and known.
    [[nodiscard]] ThemeSpec effective(const ThemeSpec &spec) const;
    // The application themes, built on first use after each theme change.
    [[nodiscard]] const AppTheme &lightData() const;
    [[nodiscard]] const AppTheme &darkData() const;
    [[nodiscard]] bool isChosen(const ThemeSpec &spec) const;
    // "my-" and the current time in microseconds, base 36.
    [[nodiscard]] static QString newId();

    void choose(const ThemeSpec &spec);
    // Replaces the user theme of the same id or appends it; then releases the
    // replaced theme's wallpaper file when the new one does not use it.
    QCoro::Task<void> saveTheme(ThemeSpec spec);
    QCoro::Task<void> deleteTheme(QString id);
    [[nodiscard]] bool useSystemAccent() const { return _useSystemAccent; }
    void setUseSystemAccent(bool on);
    [[nodiscard]] std::optional<QRgb> systemAccent() const { return _systemAccent; }
    QCoro::Task<void> refreshSystemAccent();

    // Chat style and switches.
    [[nodiscard]] const ChatStyle &chatStyle() const { return _chatStyle; }
    void setChatStyle(const ChatStyle &style);
    // Rounded to halves and clamped to 12..24; gives the new style.
    ChatStyle setTextSize(double size);
    // Rounded to whole pixels and clamped to 0..22; gives the new style.
    ChatStyle setBubbleRadius(double radius);
    [[nodiscard]] bool glassPanels() const { return _glassPanels; }
    void setGlassPanels(bool on);
    [[nodiscard]] bool roundedAvatars() const { return _roundedAvatars; }
    void setRoundedAvatars(bool on);
    [[nodiscard]] bool reduceMotion() const { return _reduceMotion; }
    void setReduceMotion(bool on);
    [[nodiscard]] bool haptics() const { return _haptics; }
    [[nodiscard]] bool bottomTabs() const { return _bottomTabs; }
    void setBottomTabs(bool on);
    [[nodiscard]] SwipeAction swipeLeft() const { return _swipeLeft; }
    void setSwipeLeft(SwipeAction action);
    [[nodiscard]] SwipeAction swipeRight() const { return _swipeRight; }
    void setSwipeRight(SwipeAction action);
    [[nodiscard]] AppIconStyle appIcon() const { return _appIcon; }
    void setAppIcon(AppIconStyle style);

    // Settings kept outside the appearance text.
    [[nodiscard]] double uiScale() const;
    void setUiScale(double scale);
    [[nodiscard]] std::optional<double> listWidth() const;
    void setListWidth(std::optional<double> width);

    // Per-chat wallpapers.
    [[nodiscard]] std::optional<Wallpaper> chatWallpaper(qint64 chatId) const;
    // None removes the chat's own wallpaper; the previous file is released
    // when the new wallpaper does not use it.
    QCoro::Task<void> setChatWallpaper(qint64 chatId, std::optional<Wallpaper> wallpaper);
    // The id of the last wallpaper message applied or sent in the chat; 0 when none.
    [[nodiscard]] qint64 sharedWallpaperId(qint64 chatId) const;
    QCoro::Task<void> setSharedWallpaper(qint64 chatId, std::optional<Wallpaper> wallpaper, qint64 messageId);
    // Raises the recorded id; a lower or equal one changes nothing.
    void markSharedWallpaper(qint64 chatId, qint64 messageId);
    // Deletes the stored file unless a user theme or a chat wallpaper uses it.
    QCoro::Task<void> releaseFile(QString file);

signals:
    void changed();

private:
    void _load();
    void _read(const QString &text);
    void _save(bool themes = true);
    [[nodiscard]] Json _storedForm() const;
    [[nodiscard]] bool _fileInUse(const QString &file) const;

    Prefs &_prefs;
    AppearanceEffects &_effects;
    QList<ThemeSpec> _userThemes;
    QString _dayId;
    QString _nightId;
    mutable std::optional<AppTheme> _lightCache;
    mutable std::optional<AppTheme> _darkCache;
    ChatStyle _chatStyle;
    bool _glassPanels = false;
    bool _roundedAvatars = false;
    SwipeAction _swipeLeft = SwipeAction::pin;
    bool _reduceMotion = false;
    bool _haptics = true;
    bool _bottomTabs = false;
    AppIconStyle _appIcon = AppIconStyle::night;
    bool _useSystemAccent = false;
    std::optional<QRgb> _systemAccent{};
    SwipeAction _swipeRight = SwipeAction::read;
    QMap<qint64, Wallpaper> _chatWallpapers;
    QMap<qint64, qint64> _sharedWallpaperIds;
};

} // namespace tazu
