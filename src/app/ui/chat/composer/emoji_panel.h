#pragma once

#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace tazu {

class EmojiPicker;
class Prefs;

// The composer's emoji page: the picker bound to the composer's field.
// After every pick and every backspace it calls `onChanged`, where the
// composer re-derives its state and sends a typing notice.
class EmojiPanel final : public QWidget {
    Q_OBJECT

public:
    EmojiPanel(QPlainTextEdit &field, std::function<void()> onChanged, Prefs &prefs, QWidget *parent = nullptr);

    [[nodiscard]] EmojiPicker &picker() const { return *_picker; }

private:
    EmojiPicker *_picker;
};

} // namespace tazu
