#pragma once

#include "app/look/chat_font.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

namespace tazu {

class ChatFonts;

// One tile per chat font, "Аа" in the font's own face and its name; the
// selected font's tile is framed. Each font's first weight starts loading
// when the strip is made, and its tile redraws once it has.
class FontStrip final : public QWidget {
    Q_OBJECT

public:
    FontStrip(ChatFonts &fonts, ChatFont value, QWidget *parent = nullptr);

    void setValue(ChatFont value);
    [[nodiscard]] ChatFont value() const { return _value; }
    // In the order of ChatFonts::available.
    [[nodiscard]] const QList<QWidget *> &tiles() const { return _tiles; }

signals:
    // A tile was tapped.
    void chosen(ChatFont font);

private:
    class Tile;

    QCoro::Task<void> _awaitFace(ChatFonts &fonts, ChatFont font, QWidget *tile);

    ChatFont _value;
    QList<QWidget *> _tiles;
};

} // namespace tazu
