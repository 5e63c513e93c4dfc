/*
 * Paints the card of a directly offered file with FileCard's shared painting, from a name and size
 * text fixed at construction.
 */
#include "app/ui/chat/p2p_file_card.h"

#include "app/data/chat_message.h"
#include "app/data/media_format.h"
#include "app/data/p2p_file_info.h"
#include "app/ui/chat/file_card.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>

namespace tazu {

P2pFileCard::P2pFileCard(const ChatMessage &, const P2pFileInfo &info, bool outgoing, QWidget *parent)
    : QWidget(parent), _name(info.name), _size(formatBytes(info.size)), _outgoing(outgoing) {
    // The name is only painted, so screen readers need it set as the accessible name.
    setAccessibleName(_name);
}

double P2pFileCard::heightFor(double) {
    // The height is the same for any width, so the argument is ignored.
    return FileCard::kHeight;
}

void P2pFileCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    FileCard::paint(painter, rect(), Glyphs::document(), _name, _size, _outgoing, ThemeManager::of(this));
}

} // namespace tazu
