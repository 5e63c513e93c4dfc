/*
 * Posts a media body through the Api and returns the id from its answer; a missing Api, or an id
 * that isMediaId refuses, ends in an exception instead of an empty result.
 */
#include "app/media/media_post.h"

#include "app/net/net_error.h"
#include "protocol/media_id.h"
#include "util/error.h"

namespace tazu {

namespace {

const QString kBadAnswerId = QStringLiteral("Сервер вернул неверный id медиафайла");

} // namespace

QCoro::Task<QString> postMedia(QPointer<Api> api, QByteArray body, Api::Query query, Api::Progress progress) {
    if (!api) {
        throw noServerError();
    }
    auto posting = api->upload(std::move(body), std::move(query), std::move(progress));
    const J answer = co_await std::move(posting);
    QString id = answer.str("id");
    if (!isMediaId(id)) {
        throw FormatError(kBadAnswerId);
    }
    co_return id;
}

} // namespace tazu
