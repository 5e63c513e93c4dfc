#include "app/data/message_content.h"

#include "app/data/content_reader.h"
#include "app/data/media_format.h"
#include "app/data/text_markup.h"

namespace tazu {

namespace {

constexpr std::string_view kKindKey = "t";
constexpr std::string_view kTextKey = "text";
constexpr std::string_view kReplyKey = "reply";

const QString kText = QStringLiteral("text");
const QString kNewerVersion = QStringLiteral("Сообщение новой версии Tazu — обновите приложение");

bool isOwnKey(std::string_view key) {
    return key == kKindKey || key == kTextKey || key == kReplyKey;
}

} // namespace

MessageContent::MessageContent(QString kind, QString text, std::optional<qint64> reply, Json extra)
    : _kind(std::move(kind)), _text(std::move(text)), _reply(reply), _extra(Json::object()) {
    if (!extra.is_object()) {
        return;
    }
    for (auto &[key, value] : extra.items()) {
        if (!isOwnKey(key)) {
            _extra[key] = std::move(value);
        }
    }
}

MessageContent MessageContent::text(QString text, std::optional<qint64> replyTo) {
    return MessageContent(kText, std::move(text), replyTo);
}

QByteArray MessageContent::toBytes() const {
    Json out = Json::object();
    out[kKindKey] = _kind.toStdString();
    if (!_text.isEmpty()) {
        out[kTextKey] = _text.toStdString();
    }
    if (_reply) {
        out[kReplyKey] = *_reply;
    }
    for (const auto &[key, value] : _extra.items()) {
        out[key] = value;
    }
    // Values built in code may hold text that is not UTF-8; replacing it beats failing the send.
    return QByteArray::fromStdString(out.dump(-1, ' ', false, Json::error_handler_t::replace));
}

MessageContent MessageContent::fromBytes(const QByteArray &bytes) {
    const J doc = J::decode(bytes);
    const ContentReader r(doc.map(), QString());
    QString kind = r.strOrNone(kKindKey).value_or(kText);
    QString text = r.strOrNone(kTextKey).value_or(QString());
    const std::optional<qint64> reply = r.intOrNone(kReplyKey);
    Json extra = Json::object();
    for (const auto &[key, value] : doc.map().items()) {
        if (!isOwnKey(key)) {
            extra[key] = value;
        }
    }
    return MessageContent(std::move(kind), std::move(text), reply, std::move(extra));
}

MessageContent MessageContent::withExtra(std::string_view key, Json value) const {
    Json extra = _extra;
    extra[std::string(key)] = std::move(value);
    return MessageContent(_kind, _text, _reply, std::move(extra));
}

std::optional<MediaRef> MessageContent::media() const {
    return media(MediaRef::Origin::received);
}

std::optional<MediaRef> MessageContent::media(MediaRef::Origin origin) const {
    const Json *value = jsonField(_extra, "media");
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    try {
        return MediaRef::fromJson(*value, origin);
    } catch (const FormatError &) {
        // A broken attachment drops only itself; the message still shows.
        return std::nullopt;
    }
}

std::optional<CallInfo> MessageContent::call() const {
    const Json *value = jsonField(_extra, "call");
    if (_kind != QLatin1String("call") || !value || !value->is_object()) {
        return std::nullopt;
    }
    try {
        return CallInfo::fromJson(*value);
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

std::optional<P2pFileInfo> MessageContent::p2p() const {
    const Json *value = jsonField(_extra, "p2p");
    if (_kind != QLatin1String("p2p") || !value || !value->is_object()) {
        return std::nullopt;
    }
    try {
        return P2pFileInfo::fromJson(*value);
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

QString MessageContent::previewFor(bool mine) const {
    const QString caption = _text.isEmpty() ? QString() : QStringLiteral(", ") + hideSpoilers(_text);
    // A preview shows only a name and a duration, nothing is fetched: the
    // pending form of the user's own unsent attachment names its file too.
    const auto attached = [this] { return media(MediaRef::Origin::ownUnsent); };
    const auto withDuration = [&attached](const QString &label) {
        const auto ref = attached();
        return (ref && ref->dur) ? label + QStringLiteral(" (") + formatDuration(*ref->dur) + QLatin1Char(')') : label;
    };
    if (_kind == kText) {
        return hideSpoilers(_text);
    }
    if (_kind == QLatin1String("system")) {
        return _text;
    }
    if (_kind == QLatin1String("call")) {
        if (const auto info = call()) {
            QString line = (info->video ? QStringLiteral("\U0001F3A5 ") : QStringLiteral("\U0001F4DE ")) + info->title(mine);
            if (info->dur >= 1) {
                line += QStringLiteral(" (") + CallInfo::durationText(info->dur) + QLatin1Char(')');
            }
            return line;
        }
    } else if (_kind == QLatin1String("photo")) {
        return QStringLiteral("\U0001F5BC Фото") + caption;
    } else if (_kind == QLatin1String("video")) {
        return QStringLiteral("\U0001F39E Видео") + caption;
    } else if (_kind == QLatin1String("file")) {
        const auto ref = attached();
        const QString name = (ref && !ref->name.isEmpty()) ? ref->name : QStringLiteral("Файл");
        return QStringLiteral("\U0001F4CE ") + name + caption;
    } else if (_kind == QLatin1String("voice")) {
        return withDuration(QStringLiteral("\U0001F3A4 Голосовое"));
    } else if (_kind == QLatin1String("circle")) {
        return withDuration(QStringLiteral("\u2B55 Видеосообщение"));
    } else if (_kind == QLatin1String("sticker")) {
        return QStringLiteral("Стикер");
    } else if (_kind == QLatin1String("p2p")) {
        const auto info = p2p();
        return QStringLiteral("\U0001F4E6 ") + (info ? info->name : QStringLiteral("Файл")) + caption;
    } else if (_kind == QLatin1String("wallpaper")) {
        return QStringLiteral("\U0001F5BC Новый фон чата");
    } else if (_kind == QLatin1String("theme")) {
        return QStringLiteral("\U0001F3A8 ") + (_text.isEmpty() ? QStringLiteral("Тема") : _text);
    }
    return _text.isEmpty() ? kNewerVersion : _text;
}

QString MessageContent::copyText() const {
    return _kind == kText ? unwrapSpoilers(_text) : preview();
}

} // namespace tazu
