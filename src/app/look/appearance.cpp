/*
 * Holds the look settings in memory and mirrors them as one JSON text in Prefs. The constructor
 * parses that text through _load and _read; later a change to this state ends in _save, which
 * writes the whole text again, drops the built application themes if they may be stale and emits
 * changed. UI scale and list width bypass the text and go straight to Prefs. Wallpaper files can
 * be shared by user themes and chats, so a file is released only after the new state is in place
 * and nothing there names it.
 */
#include "app/look/appearance.h"

#include "app/look/appearance_effects.h"
#include "app/look/built_in_themes.h"
#include "app/look/colour_json.h"
#include "app/look/wallpaper_store.h"
#include "app/prefs.h"
#include "util/error.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace tazu {

namespace {

const QString kDay = QStringLiteral("day");
const QString kNight = QStringLiteral("night");
// Added by effective() to the id of a theme recoloured with the desktop accent, so "day" becomes
// "day+system" and cannot be mistaken for the plain theme.
const QString kSystemSuffix = QStringLiteral("+system");
const QString kUserThemePrefix = QStringLiteral("my-");
constexpr const char *kRounded = "rounded";
constexpr int kIdBase = 36;

// The id must be one of the built-in ones, because the search result is dereferenced without a
// check. The reference stays good, since the list behind it is a static that lives as long as the
// program.
const ThemeSpec &builtIn(const QString &id) {
    const QList<ThemeSpec> &themes = builtInThemes();
    return *std::find_if(themes.begin(), themes.end(), [&](const ThemeSpec &t) { return t.id == id; });
}

// A chat id written as decimal text; none for any other key.
std::optional<qint64> chatIdOf(const std::string &key) {
    // toLongLong alone would also take text such as "+5" or " 5"; the pattern leaves only digits
    // with an optional minus. In turn toLongLong refuses digits that overflow 64 bits, which the
    // pattern lets through.
    static const QRegularExpression decimal(QRegularExpression::anchoredPattern(QStringLiteral("-?[0-9]+")));
    const QString text = jsonString(key);
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok && decimal.match(text).hasMatch() ? std::optional<qint64>(id) : std::nullopt;
}

// JSON object keys are strings, so each id is written as decimal text, the form chatIdOf reads
// back.
template<typename Map>
Json byChatId(const Map &map, auto toJson) {
    Json out = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        out[QString::number(it.key()).toStdString()] = toJson(it.value());
    }
    return out;
}

} // namespace

Appearance::Appearance(Prefs &prefs, AppearanceEffects &effects, QObject *parent)
    : QObject(parent), _prefs(prefs), _effects(effects), _dayId(kDay), _nightId(kNight) {
    // Reading already calls ensureFont and setHaptics, so the effects object must be ready for use
    // before this constructor runs.
    _load();
}

// --- stored form ---

void Appearance::_load() {
    const std::optional<QString> text = _prefs.appearance();
    if (!text) {
        return;
    }
    // Errors stop here, so a damaged text cannot make construction fail; the fields read before
    // the error stay as they are.
    try {
        _read(*text);
    } catch (const TazuError &e) {
        std::fprintf(stderr, "оформление не прочиталось: %s\n", qUtf8Printable(e.message()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "оформление не прочиталось: %s\n", e.what());
    }
}

// Reads in the order of the stored form; a failure keeps what was read
// before it and the initial values of everything after it.
void Appearance::_read(const QString &text) {
    const J j = J::decode(text);
    _dayId = j.strOrNull("day").value_or(kDay);
    _nightId = j.strOrNull("night").value_or(kNight);
    if (const Json *themes = jsonField(j.map(), "themes")) {
        if (!themes->is_array()) {
            throw FormatError(QStringLiteral("поле themes: ожидался список"));
        }
        // The index only names the element in error messages: a bad second theme is reported as
        // themes[1].
        qsizetype index = 0;
        for (const Json &element : *themes) {
            const QString path = QStringLiteral("themes[%1]").arg(index++);
            if (!element.is_object()) {
                throw FormatError(QStringLiteral("поле %1: ожидался объект").arg(path));
            }
            _userThemes.append(ThemeSpec::fromJson(J::of(element, path)));
        }
    }
    // The chat style has no object of its own: its keys lie at the top level beside "day" and
    // "themes", and _storedForm writes them the same way.
    _chatStyle = ChatStyle::fromJson(j);
    _effects.ensureFont(_chatStyle.font);
    _glassPanels = isTrue(j, "glass");
    const Json *shape = jsonField(j.map(), "avatarShape");
    _roundedAvatars = shape && shape->is_string() && shape->get_ref<const std::string &>() == kRounded;
    _useSystemAccent = isTrue(j, "sysAccent");
    _reduceMotion = isTrue(j, "calm");
    _bottomTabs = isTrue(j, "tabs");
    _appIcon = enumFromJson(jsonField(j.map(), "icon"), AppIconStyle::night);
    // Haptics are on by default, so this tests for an explicit false, whereas the switches that
    // start off test for true.
    _haptics = !isFalse(j, "haptics");
    _effects.setHaptics(_haptics);
    _swipeLeft = enumFromJson(jsonField(j.map(), "swipeLeft"), SwipeAction::pin);
    _swipeRight = enumFromJson(jsonField(j.map(), "swipeRight"), SwipeAction::read);
    if (const Json *chats = jsonField(j.map(), "chats"); chats && chats->is_object()) {
        for (const auto &[key, value] : chats->items()) {
            const auto chatId = chatIdOf(key);
            // An entry with a foreign key or a value that is not an object is skipped, unlike a
            // bad theme above, which ends the whole reading.
            if (chatId && value.is_object()) {
                const QString path = QStringLiteral("chats.") + jsonString(key);
                _chatWallpapers.insert(*chatId, Wallpaper::fromJson(J::of(value, path)));
            }
        }
    }
    if (const Json *shared = jsonField(j.map(), "shared"); shared && shared->is_object()) {
        for (const auto &[key, value] : shared->items()) {
            const auto chatId = chatIdOf(key);
            const auto messageId = jsonWholePart(value);
            if (chatId && messageId) {
                _sharedWallpaperIds.insert(*chatId, *messageId);
            }
        }
    }
}

// Switches, icon, swipes and chat maps are written only when they differ from their defaults.
// Those defaults must match the ones _read falls back to: SwipeAction::pin is left out for the
// left swipe and comes back as pin because the key is missing. Changing a default in one place
// alone would change what a stored text means.
Json Appearance::_storedForm() const {
    Json out = Json::object();
    out["day"] = jsonKey(_dayId);
    out["night"] = jsonKey(_nightId);
    Json themes = Json::array();
    for (const ThemeSpec &spec : _userThemes) {
        themes.push_back(spec.toJson());
    }
    out["themes"] = std::move(themes);
    const Json style = _chatStyle.toJson();
    // Copied in after "day", "night" and "themes", so a style key with one of those names would
    // overwrite it; keep the names distinct.
    for (const auto &[key, value] : style.items()) {
        out[key] = value;
    }
    if (_glassPanels) {
        out["glass"] = true;
    }
    if (_roundedAvatars) {
        out["avatarShape"] = kRounded;
    }
    if (_useSystemAccent) {
        out["sysAccent"] = true;
    }
    if (_reduceMotion) {
        out["calm"] = true;
    }
    if (_bottomTabs) {
        out["tabs"] = true;
    }
    if (_appIcon != AppIconStyle::night) {
        out["icon"] = jsonKey(enumName(_appIcon));
    }
    if (!_haptics) {
        out["haptics"] = false;
    }
    if (_swipeLeft != SwipeAction::pin) {
        out["swipeLeft"] = jsonKey(enumName(_swipeLeft));
    }
    if (_swipeRight != SwipeAction::read) {
        out["swipeRight"] = jsonKey(enumName(_swipeRight));
    }
    if (!_chatWallpapers.isEmpty()) {
        out["chats"] = byChatId(_chatWallpapers, [](const Wallpaper &w) { return w.toJson(); });
    }
    if (!_sharedWallpaperIds.isEmpty()) {
        out["shared"] = byChatId(_sharedWallpaperIds, [](qint64 id) { return Json(id); });
    }
    return out;
}

// The order matters: the text is stored and stale caches are gone before changed is emitted, so a
// listener that asks for lightData() gets the new theme. Pass false only for a change that cannot
// affect the application themes; it spares rebuilding them. With true, references handed out
// earlier by lightData() and darkData() become invalid.
void Appearance::_save(bool themes) {
    _prefs.setAppearance(QString::fromUtf8(jsonText(_storedForm())));
    if (themes) {
        _lightCache.reset();
        _darkCache.reset();
    }
    emit changed();
}

// --- themes ---

QList<ThemeSpec> Appearance::all() const {
    QList<ThemeSpec> light;
    QList<ThemeSpec> dark;
    for (const QList<ThemeSpec> *list : {&builtInThemes(), &_userThemes}) {
        for (const ThemeSpec &spec : *list) {
            (spec.dark ? dark : light).append(spec);
        }
    }
    return light + dark;
}

// Built-in themes are searched first, so a user theme with the same id as a built-in one would
// never be found here.
std::optional<ThemeSpec> Appearance::byId(const QString &id) const {
    for (const QList<ThemeSpec> *list : {&builtInThemes(), &_userThemes}) {
        for (const ThemeSpec &spec : *list) {
            if (spec.id == id) {
                return spec;
            }
        }
    }
    return std::nullopt;
}

ThemeSpec Appearance::day() const {
    // The stored id may name a deleted theme or one that has since been saved as dark. The
    // fallback covers both and leaves _dayId untouched.
    const auto found = byId(_dayId);
    return found && !found->dark ? *found : builtIn(kDay);
}

ThemeSpec Appearance::night() const {
    const auto found = byId(_nightId);
    return found && found->dark ? *found : builtIn(kNight);
}

ThemeSpec Appearance::current(bool dark) const {
    return dark ? night() : day();
}

// The result is a copy for building and display; its suffixed id matches no built-in theme, so
// choose() should be given the plain theme instead.
ThemeSpec Appearance::effective(const ThemeSpec &spec) const {
    if (!_useSystemAccent || !_systemAccent) {
        return spec;
    }
    // A built-in theme's own bubble belongs to its accent; a user's is theirs.
    return spec.copyWith({.id = spec.id + kSystemSuffix, .accent = *_systemAccent, .clearBubble = spec.builtIn});
}

const AppTheme &Appearance::lightData() const {
    // Built on demand inside a const method, hence the mutable cache. It lasts until a save that
    // covers themes or a new desktop accent resets it.
    if (!_lightCache) {
        _lightCache = effective(day()).build();
    }
    return *_lightCache;
}

const AppTheme &Appearance::darkData() const {
    if (!_darkCache) {
        _darkCache = effective(night()).build();
    }
    return *_darkCache;
}

// Compares with the resolved theme, not the stored id, so when the stored id is unusable the
// fallback "day" or "night" shows as chosen.
bool Appearance::isChosen(const ThemeSpec &spec) const {
    return (spec.dark ? night() : day()).id == spec.id;
}

// The prefix keeps user ids apart from the built-in ones. Uniqueness rests on the clock alone: two
// calls within one microsecond would give the same id.
QString Appearance::newId() {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return kUserThemePrefix + QString::number(static_cast<qint64>(now.count()), kIdBase);
}

void Appearance::choose(const ThemeSpec &spec) {
    (spec.dark ? _nightId : _dayId) = spec.id;
    _save();
}

QCoro::Task<void> Appearance::saveTheme(ThemeSpec spec) {
    // Copied out of the old theme, because the assignment below overwrites the wallpaper that
    // oldFile refers to.
    std::optional<QString> released;
    const auto it = std::find_if(_userThemes.begin(), _userThemes.end(),
                                 [&](const ThemeSpec &t) { return t.id == spec.id; });
    if (it != _userThemes.end()) {
        const std::optional<QString> &oldFile = it->wallpaper.file;
        if (oldFile && oldFile != spec.wallpaper.file) {
            released = oldFile;
        }
        *it = spec;
    } else {
        _userThemes.append(spec);
    }
    // Saved before the release, as releaseFile looks through _userThemes and would otherwise find
    // the old theme still using the file.
    _save();
    if (released) {
        co_await releaseFile(*released);
    }
}

QCoro::Task<void> Appearance::deleteTheme(QString id) {
    const auto it = std::find_if(_userThemes.begin(), _userThemes.end(),
                                 [&](const ThemeSpec &t) { return t.id == id; });
    if (it == _userThemes.end()) {
        co_return;
    }
    // Taken as a copy before erase() destroys the theme it belongs to. If the theme was the chosen
    // one, its id stays stored and day() or night() falls back.
    const std::optional<QString> file = it->wallpaper.file;
    _userThemes.erase(it);
    _save();
    if (file) {
        co_await releaseFile(*file);
    }
}

void Appearance::setUseSystemAccent(bool on) {
    _useSystemAccent = on;
    _save();
}

QCoro::Task<void> Appearance::refreshSystemAccent() {
    // The object may be destroyed while the accent is being read, so after the await nothing of it
    // is touched until this pointer has been checked. The accent itself is not stored, only the
    // switch that uses it.
    const QPointer<Appearance> self(this);
    const std::optional<QRgb> accent = co_await _effects.readSystemAccent();
    if (!self || accent == _systemAccent) {
        co_return;
    }
    _systemAccent = accent;
    _lightCache.reset();
    _darkCache.reset();
    emit changed();
}

// --- chat style and switches ---

void Appearance::setChatStyle(const ChatStyle &style) {
    _chatStyle = style;
    _effects.ensureFont(style.font);
    _save(false);
}

ChatStyle Appearance::setTextSize(double size) {
    // Doubling, rounding and halving gives steps of 0.5: 15.3 becomes 30.6, then 31, then 15.5.
    // Clamping comes last, so 30 ends as 24.
    const double halves = std::clamp(std::round(size * 2) / 2, ChatStyle::kMinTextSize, ChatStyle::kMaxTextSize);
    const ChatStyle style = _chatStyle.copyWith({.textSize = halves});
    setChatStyle(style);
    return style;
}

ChatStyle Appearance::setBubbleRadius(double radius) {
    const double whole = std::clamp(std::round(radius), ChatStyle::kMinRadius, ChatStyle::kMaxRadius);
    const ChatStyle style = _chatStyle.copyWith({.radius = whole});
    setChatStyle(style);
    return style;
}

void Appearance::setGlassPanels(bool on) {
    _glassPanels = on;
    _save(false);
}

void Appearance::setRoundedAvatars(bool on) {
    _roundedAvatars = on;
    _save(false);
}

void Appearance::setReduceMotion(bool on) {
    _reduceMotion = on;
    _save(false);
}

void Appearance::setBottomTabs(bool on) {
    _bottomTabs = on;
    _save(false);
}

void Appearance::setSwipeLeft(SwipeAction action) {
    _swipeLeft = action;
    _save(false);
}

void Appearance::setSwipeRight(SwipeAction action) {
    _swipeRight = action;
    _save(false);
}

void Appearance::setAppIcon(AppIconStyle style) {
    _appIcon = style;
    _save(false);
    _effects.applyAppIcon(style);
}

// --- settings outside the appearance text ---

double Appearance::uiScale() const {
    // The range is applied on reading, since setUiScale only rounds: a stored 2.0 is reported as
    // 1.5.
    return std::clamp(_prefs.uiScale(), kMinUiScale, kMaxUiScale);
}

void Appearance::setUiScale(double scale) {
    // Two decimals are kept, so 1.234 is stored as 1.23. This value is not part of the JSON text,
    // so changed is emitted here without _save.
    _prefs.setUiScale(std::round(scale * 100) / 100);
    emit changed();
}

std::optional<double> Appearance::listWidth() const {
    return _prefs.listWidth();
}

void Appearance::setListWidth(std::optional<double> width) {
    _prefs.setListWidth(width ? std::optional<double>(std::round(*width)) : std::nullopt);
    emit changed();
}

// --- per-chat wallpapers ---

std::optional<Wallpaper> Appearance::chatWallpaper(qint64 chatId) const {
    const auto it = _chatWallpapers.constFind(chatId);
    return it == _chatWallpapers.cend() ? std::nullopt : std::optional<Wallpaper>(*it);
}

QCoro::Task<void> Appearance::setChatWallpaper(qint64 chatId, std::optional<Wallpaper> wallpaper) {
    // A copy made before the map changes; it is needed after the save to decide whether the old
    // file can go.
    const std::optional<Wallpaper> previous = chatWallpaper(chatId);
    if (wallpaper) {
        _chatWallpapers.insert(chatId, *wallpaper);
    } else {
        _chatWallpapers.remove(chatId);
    }
    _save(false);
    if (previous && previous->file && (!wallpaper || wallpaper->file != previous->file)) {
        co_await releaseFile(*previous->file);
    }
}

qint64 Appearance::sharedWallpaperId(qint64 chatId) const {
    return _sharedWallpaperIds.value(chatId, 0);
}

QCoro::Task<void> Appearance::setSharedWallpaper(qint64 chatId, std::optional<Wallpaper> wallpaper,
                                                 qint64 messageId) {
    // Not saved separately: the _save inside setChatWallpaper writes the id and the wallpaper
    // together. Unlike markSharedWallpaper, this also accepts a lower id than the recorded one.
    _sharedWallpaperIds.insert(chatId, messageId);
    return setChatWallpaper(chatId, std::move(wallpaper));
}

void Appearance::markSharedWallpaper(qint64 chatId, qint64 messageId) {
    // With 40 recorded, 39 and 40 are ignored and 41 is stored. A chat without a record counts as
    // 0, so only positive ids get in.
    if (messageId <= sharedWallpaperId(chatId)) {
        return;
    }
    _sharedWallpaperIds.insert(chatId, messageId);
    _save(false);
}

// A wallpaper without a file never matches, as an empty optional differs from any string. Built-in
// themes are not searched because they set no file.
bool Appearance::_fileInUse(const QString &file) const {
    const auto uses = [&](const Wallpaper &w) { return w.file == file; };
    return std::any_of(_userThemes.cbegin(), _userThemes.cend(), [&](const ThemeSpec &t) { return uses(t.wallpaper); })
        || std::any_of(_chatWallpapers.cbegin(), _chatWallpapers.cend(), uses);
}

// Call it only after the theme or chat has let go of the file; while one still names it, nothing
// is deleted.
QCoro::Task<void> Appearance::releaseFile(QString file) {
    if (_fileInUse(file)) {
        co_return;
    }
    co_await WallpaperStore::remove(file);
}

} // namespace tazu
