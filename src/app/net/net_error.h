#pragma once

#include "util/error.h"

namespace tazu {

// A connection failed or a time limit passed before the server answered.
// `reason` is the transport's own text; the message is the user's text.
class NetError final : public TazuError {
public:
    [[nodiscard]] static NetError timeout() {
        return NetError(true, {}, QStringLiteral("Сервер не отвечает"));
    }
    [[nodiscard]] static NetError failure(const QString &reason) {
        return NetError(false, reason, QStringLiteral("Нет связи с сервером (%1)").arg(reason));
    }
    // The answer announced or sent more bytes than the caller accepts.
    [[nodiscard]] static NetError oversized() {
        const QString reason = QStringLiteral("ответ больше допустимого");
        NetError error(false, reason, QStringLiteral("Нет связи с сервером (%1)").arg(reason));
        error._tooLarge = true;
        return error;
    }

    [[nodiscard]] bool timedOut() const noexcept { return _timedOut; }
    [[nodiscard]] bool tooLarge() const noexcept { return _tooLarge; }
    [[nodiscard]] const QString &reason() const noexcept { return _reason; }

private:
    NetError(bool timedOut, QString reason, QString message)
        : TazuError(std::move(message)), _timedOut(timedOut), _reason(std::move(reason)) {}

    bool _timedOut;
    bool _tooLarge = false;
    QString _reason;
};

// The error of a request made while no server is set.
[[nodiscard]] inline StateError noServerError() {
    return StateError(QStringLiteral("Нет соединения с сервером"));
}

} // namespace tazu
