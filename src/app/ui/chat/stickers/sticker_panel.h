#pragma once

#include "app/data/media_ref.h"
#include "app/ui/chat/stickers/create_sticker.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace tazu {

class Providers;
class Spinner;
class StickerCell;
class StickerGrid;
struct Sticker;

// The user's stickers as a grid: first a cell that makes a new sticker from
// a picture, then one cell per sticker, most recent first. A tap sends the
// sticker; a long press or a right click offers to remove it. Follows the
// sticker collection as it changes.
class StickerPanel final : public QWidget {
    Q_OBJECT

public:
    using OnSend = std::function<void(const MediaRef &media)>;

    StickerPanel(Providers &providers, OnSend onSend, StickerPicker picker = desktopStickerPicker(),
                 QWidget *parent = nullptr);

    // The cells in order, the "new" cell first.
    [[nodiscard]] QList<QWidget *> cells() const;

private:
    void _rebuild();
    QCoro::Task<void> _create();
    QCoro::Task<void> _remove(Sticker sticker);

    Providers &_providers;
    OnSend _onSend;
    StickerPicker _picker;
    Spinner *_loading;
    QScrollArea *_scroll;
    StickerGrid *_grid;
    QWidget *_newCell;
    // Kept across rebuilds, so a picture is fetched once while it stays.
    QHash<QString, StickerCell *> _cells;
};

} // namespace tazu
