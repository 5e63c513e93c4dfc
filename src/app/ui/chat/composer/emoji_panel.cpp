#include "app/ui/chat/composer/emoji_panel.h"

#include "app/ui/chat/reactions/tazu_emoji_config.h"
#include "app/ui/widgets/emoji/emoji_picker.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tazu {

EmojiPanel::EmojiPanel(QPlainTextEdit &field, std::function<void()> onChanged, Prefs &prefs, QWidget *parent)
    : QWidget(parent) {
    // The theme is the host's: the panel itself is not in a window yet.
    _picker = new EmojiPicker(tazuEmojiConfig(parent ? parent : static_cast<QWidget *>(&field)), prefs, this);
    _picker->bind(field);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_picker);
    setFixedHeight(_picker->config().height);
    connect(_picker, &EmojiPicker::edited, this, std::move(onChanged));
    // The field keeps the keyboard, Enter included, whatever in the panel a click took it to.
    connect(_picker, &EmojiPicker::picked, &field, [&field] { field.setFocus(Qt::OtherFocusReason); });
}

} // namespace tazu
