#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace tazu {

// What the text-input dialog asks for.
struct PromptRequest final {
    enum class Keyboard { text, multiline, email, number };

    QString title{};
    QString hint{};
    QString initial{};
    // None: single-line text for one line, multi-line text for more.
    std::optional<Keyboard> keyboard{};
    int maxLines = 1;
};

// The settings' text-input dialog over `context`'s window: the text as typed
// (untrimmed), or none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> promptText(QWidget &context, PromptRequest request);

// A question with "Отмена" and `action`: true only when `action` was pressed.
QCoro::Task<bool> confirmAction(QWidget &context, QString title, QString text, QString action);

// Runs `action`. A server's refusal shows its message in a snack bar while
// `place` is still there; any other failure passes on.
QCoro::Task<void> runSafe(QPointer<QWidget> place, QCoro::Task<void> action);

// Shows `message` in a snack bar over `place`'s window, when `place` is still there.
void snack(const QPointer<QWidget> &place, const QString &message);

} // namespace tazu
