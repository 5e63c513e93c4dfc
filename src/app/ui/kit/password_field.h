#pragma once

class QString;
class QWidget;

namespace tazu {

class TextField;

// A text field whose characters show as "•", whatever the desktop's style would use.
[[nodiscard]] TextField *passwordField(const QString &label, QWidget *parent = nullptr);

} // namespace tazu
