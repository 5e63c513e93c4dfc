#include "app/data/message_forwarding.h"

#include "app/data/chat_message.h"

namespace tazu {

namespace {

constexpr std::string_view kForwardKey = "forward";

// The mark's author name when it is a non-empty text.
std::optional<QString> markName(const Json &mark) {
    const Json *name = jsonField(mark, "name");
    if (!name || !name->is_string() || name->get_ref<const std::string &>().empty()) {
        return std::nullopt;
    }
    return jsonString(name->get_ref<const std::string &>());
}

} // namespace

bool canForwardMessage(const ChatMessage &message) {
    if (message.id == 0 || message.deleted || message.vanishing || message.status != MsgStatus::sent ||
        !message.content) {
        return false;
    }
    const QString &kind = message.content->kind();
    if (kind == QLatin1String("text")) {
        return true;
    }
    static const QStringList kMediaKinds = {QStringLiteral("photo"), QStringLiteral("video"), QStringLiteral("file"),
                                            QStringLiteral("voice"), QStringLiteral("circle"),
                                            QStringLiteral("sticker")};
    if (!kMediaKinds.contains(kind)) {
        return false;
    }
    const std::optional<MediaRef> media = message.media();
    return media && !media->id.isEmpty();
}

Json forwardingExtra(const MessageContent &content, const QString &authorName, bool hideAuthor) {
    std::optional<QString> name = authorName.isEmpty() ? std::nullopt : std::optional<QString>(authorName);
    const Json *earlier = jsonField(content.extra(), kForwardKey);
    if (earlier && earlier->is_object()) {
        name = markName(*earlier);
    }
    Json mark = Json::object();
    if (!hideAuthor && name) {
        mark["name"] = name->toStdString();
    }
    return Json{{kForwardKey, std::move(mark)}};
}

std::optional<QString> forwardedLabel(const std::optional<MessageContent> &content) {
    if (!content) {
        return std::nullopt;
    }
    const Json *mark = jsonField(content->extra(), kForwardKey);
    if (!mark || !mark->is_object()) {
        return std::nullopt;
    }
    if (const auto name = markName(*mark)) {
        return QStringLiteral("Переслано от ") + *name;
    }
    return QStringLiteral("Пересланное сообщение");
}

} // namespace tazu
