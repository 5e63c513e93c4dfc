/*
 * Turns the states found by an audio probe into yes-or-no answers and messages for the user. The
 * messages rest on dead(), which decides whether audio as a whole has failed before a single
 * device is blamed. The probes here give fixed answers: working audio and no word on permissions.
 */
#include "app/media/audio_guard.h"

namespace tazu {

bool AudioCheck::dead() const {
    // An "unknown" service counts as up, so a probe that could not tell does not block audio.
    const bool serviceUp = service == QLatin1String("running") || service == QLatin1String("unknown");
    return hung || !serviceUp || output == QLatin1String("service") || mic == QLatin1String("service");
}

bool AudioCheck::micOk() const {
    return !dead() && mic == QLatin1String("ok");
}

QString AudioCheck::deadText() const {
    if (hung) {
        return QStringLiteral("Звук Windows не отвечает — похоже, зависла служба «Windows Audio». Подождите пару "
                              "минут или перезагрузите компьютер");
    }
    return QStringLiteral("Звук Windows не работает: остановилась служба «Windows Audio». Windows перезапустит "
                          "её сама через пару минут — тогда попробуйте снова");
}

// Failure of the whole audio comes first: with the service stopped and mic "denied", the user
// reads about the service, not about permissions.
std::optional<QString> AudioCheck::micText() const {
    if (dead()) {
        return deadText();
    }
    if (mic == QLatin1String("ok")) {
        return std::nullopt;
    }
    if (mic == QLatin1String("none")) {
        return QStringLiteral("Микрофон не найден — подключите его");
    }
    if (mic == QLatin1String("busy")) {
        return QStringLiteral("Микрофон занят другой программой");
    }
    if (mic == QLatin1String("denied")) {
        return QStringLiteral("Windows не пускает Tazu к микрофону — разрешите в «Параметры → Конфиденциальность и "
                              "защита → Микрофон»");
    }
    // What is left is taken as an error code and shown as it is, so a new named state needs its
    // own branch above.
    return QStringLiteral("Микрофон не открывается (ошибка Windows %1)").arg(mic);
}

std::optional<QString> AudioCheck::outputText() const {
    // Stays silent when audio is dead, since deadText() covers that case.
    if (!dead() && output == QLatin1String("none")) {
        return QStringLiteral("Нет динамиков или наушников — собеседника не будет слышно");
    }
    return std::nullopt;
}

QString AudioCheck::toString() const {
    if (hung) {
        return QStringLiteral("звук завис");
    }
    return QStringLiteral("служба %1, динамики %2, микрофон %3").arg(service, output, mic);
}

QCoro::Task<AudioCheck> AudioGuard::check(std::optional<QString>) {
    // The values go by field order, and the first three are all strings: reordering the fields of
    // AudioCheck would still compile but mix up the states.
    co_return AudioCheck{QStringLiteral("running"), QStringLiteral("ok"), QStringLiteral("ok"), std::nullopt,
                         std::nullopt, false};
}

QCoro::Task<bool> AudioGuard::serviceRunning() {
    co_return true;
}

QCoro::Task<std::optional<QString>> mediaPermission() {
    co_return std::nullopt;
}

} // namespace tazu
