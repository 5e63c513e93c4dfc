#pragma once

#include "app/ui/chat/owner/clear_progress.h"

#include <QCoroTask>
#include <QString>

class QWidget;

namespace tazu {

class J;
class Providers;
struct ClearPeriod;

// The six lines of "/memory"; every figure but `diskFree` is read strictly.
[[nodiscard]] QString serverMemoryText(const J &answer);
// The question asked before "/clear" removes anything: the period's first
// and last local day and the preview's figures.
[[nodiscard]] QString clearConfirmText(const ClearPeriod &period, qint64 files, qint64 bytes, qint64 withoutReplica);

// Runs an owner command typed into a composer ("/help", "/memory", "/clear")
// and shows its answer in dialogs over `context`'s window; nothing goes to
// the chat. A server refusal is shown as "Команда не выполнена"; a missing
// connection (StateError) and a malformed answer (FormatError) reach the
// caller. Every step stops once `context` is gone.
QCoro::Task<void> runServerCommand(QWidget &context, Providers &providers, QString text,
                                   ClearProgressTimings timings = {});

} // namespace tazu
