/*
 * Turns a call session into the texts shown for it: a status line chosen by phase, a running time
 * and an optional hint. The functions only read the session and keep no state, so they can be
 * called again on each change. The hint picks by urgency: slow checks and devices hide the
 * individual problems, which are otherwise joined line by line.
 */
#include "app/ui/call/call_texts.h"

#include "app/calls/call_session.h"

#include <QStringList>

namespace tazu {
namespace {

const QString kWaiting = QStringLiteral("Ожидание…");
const QString kRingingText = QStringLiteral("Звонок…");
const QString kIncomingVideo = QStringLiteral("Входящий видеозвонок");
const QString kIncomingVoice = QStringLiteral("Входящий звонок");
const QString kConnecting = QStringLiteral("Соединение…");
const QString kEndedText = QStringLiteral("Звонок завершён");
const QString kSlowAudioCheck = QStringLiteral("Проверяю звук Windows…");
// The pieces from here on are joined without separators, so the space at the end of this one and
// those at the start of the later ones are part of the sentence.
const QString kAllow = QStringLiteral("Разрешите Tazu доступ к ");
const QString kAllowVideo = QStringLiteral("микрофону и камере");
const QString kAllowVoice = QStringLiteral("микрофону");
const QString kSlowMic = QStringLiteral("Микрофон");
const QString kSlowOrCamera = QStringLiteral(" или камера");
const QString kSlowTail = QStringLiteral(" долго не отвечает — система открывает звуковое устройство…");

QString twoDigits(qint64 n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

QString callStatusText(const CallSession &session) {
    switch (session.phase) {
    case CallPhase::outgoing:
        return session.peerRinging ? kRingingText : kWaiting;
    case CallPhase::incoming:
        return session.video ? kIncomingVideo : kIncomingVoice;
    case CallPhase::connecting:
        return kConnecting;
    case CallPhase::active:
        return callTimer(session.elapsed());
    case CallPhase::ended:
        // The session's own end message wins; the general text stands in when none is set.
        return session.endMessage.value_or(kEndedText);
    }
    return {};
}

QString callTimer(std::chrono::milliseconds duration) {
    // Part seconds are cut off and a negative duration counts as zero. For example 3,725,000 ms
    // gives 3725 seconds: 1 hour, 62 % 60 = 2 minutes and 5 seconds, shown as "1:02:05".
    const qint64 seconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    const qint64 hours = seconds / 3600;
    const QString minutesSeconds = twoDigits(seconds / 60 % 60) + u':' + twoDigits(seconds % 60);
    return hours > 0 ? QString::number(hours) + u':' + minutesSeconds : minutesSeconds;
}

std::optional<QString> callHintText(const CallSession &session) {
    if (session.phase == CallPhase::ended) {
        return std::nullopt;
    }
    if (session.slowAudioCheck) {
        return kSlowAudioCheck;
    }
    if (session.slowDevices) {
        // A needed permission is looked at only while the devices are slow.
        if (session.needsPermission) {
            return kAllow + (session.video ? kAllowVideo : kAllowVoice);
        }
        return kSlowMic + (session.video ? kSlowOrCamera : QString()) + kSlowTail;
    }
    QStringList texts;
    for (const std::optional<QString> &text : {session.micProblem, session.outputProblem, session.notice}) {
        // Empty texts are skipped and a repeated one is kept once, so a microphone and an output
        // with the same problem give a single line.
        if (text && !text->isEmpty() && !texts.contains(*text)) {
            texts.append(*text);
        }
    }
    if (texts.isEmpty()) {
        return std::nullopt;
    }
    return texts.join(u'\n');
}

} // namespace tazu
