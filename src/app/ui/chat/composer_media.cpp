/*
 * Builds the composer's recording widgets: a microphone button that is created disabled, and a bar
 * with no content.
 */
#include "app/ui/chat/composer_media.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"

#include <QHBoxLayout>

namespace tazu {

RecordButton::RecordButton(RecordSession &, QWidget *parent) : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *button = new IconButton(Glyphs::mic(), QStringLiteral("Записать голосовое"), this);
    // Keeps a click from taking the keyboard focus away from another widget.
    button->setFocusPolicy(Qt::NoFocus);
    button->setEnabled(false);
    layout->addWidget(button);
}

RecordingBar::RecordingBar(RecordSession &, QWidget *parent) : QWidget(parent) {}

} // namespace tazu
