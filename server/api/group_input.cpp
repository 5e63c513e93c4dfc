/*
 * Checks the settings of a group before they are stored and turns the look and the policy into
 * compact JSON text. Both walk the keys first and refuse unknown ones, then copy only what is
 * worth keeping into a new object. An empty result becomes nullopt, which _patch stores as a
 * cleared value.
 */
#include "api/group_input.h"

#include "api/api_errors.h"
#include "api/input_rules.h"
#include "protocol/group_rules.h"
#include "protocol/media_id.h"
#include "store/media_store.h"

namespace tazu::server {

namespace {

constexpr qsizetype kMaxAbout = 256;
constexpr std::size_t kMaxColours = 2;

ApiError badFace() {
    return errors::badField(QStringLiteral("face"));
}

ApiError badPolicy() {
    return errors::badField(QStringLiteral("policy"));
}

} // namespace

QString GroupInput::title(const QString &text) {
    // The rule sees the text as sent, and the trimming happens only after it has passed.
    if (auto error = GroupRules::checkTitle(text)) {
        throw errors::badRequest(*error);
    }
    return text.trimmed();
}

QString GroupInput::about(const QString &text) {
    // The limit is inclusive, and the refusal text repeats the number.
    if (text.size() > kMaxAbout) {
        throw errors::badRequest(QStringLiteral("Описание — не длиннее 256 знаков"));
    }
    return text;
}

std::optional<QString> GroupInput::face(const Json &value, MediaStore &media) {
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_object()) {
        throw badFace();
    }
    Json kept = Json::object();
    for (const auto &[key, item] : value.items()) {
        if (key == "bg") {
            if (!InputRules::isColourList(item, kMaxColours)) {
                throw badFace();
            }
        } else if (key == "avatar" || key == "avatarAnim" || key == "cover") {
            const QString id = item.is_string() ? QString::fromStdString(item.get<std::string>()) : QString();
            if (!isMediaId(id) || !media.isPublicPresent(id)) {
                throw badFace();
            }
        } else {
            throw badFace();
        }
    }
    // An empty colour list passes the check above but is dropped here: an empty bg beside a cover
    // keeps only the cover, and an empty bg alone gives nullopt.
    for (const char *key : {"bg", "avatar", "avatarAnim", "cover"}) {
        const auto it = value.find(key);
        if (it != value.end() && !(it->is_array() && it->empty())) {
            kept[key] = *it;
        }
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    return QString::fromStdString(kept.dump());
}

std::optional<QString> GroupInput::policy(const Json &value) {
    if (!value.is_object()) {
        throw badPolicy();
    }
    Json kept = Json::object();
    for (const auto &[key, item] : value.items()) {
        if (key == "writers") {
            if (item != "all" && item != "admins") {
                throw badPolicy();
            }
        } else if (key == "photos" || key == "stickers" || key == "circles" || key == "voice") {
            if (!item.is_boolean()) {
                throw badPolicy();
            }
        } else {
            throw badPolicy();
        }
    }
    // Only what differs from the default is kept.
    if (value.value("writers", std::string()) == "admins") {
        kept["writers"] = "admins";
    }
    // A missing flag counts as true, so only false is written: writers all, photos false and voice
    // true leave just photos false.
    for (const char *flag : {"photos", "stickers", "circles", "voice"}) {
        if (!value.value(flag, true)) {
            kept[flag] = false;
        }
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    return QString::fromStdString(kept.dump());
}

} // namespace tazu::server
