/*
 * Opens a bottom sheet holding the emoji picker, waits for it to close and returns the emoji that
 * was picked, if there was one.
 */
#include "app/ui/chat/reactions/pick_reaction_emoji.h"

#include "app/ui/chat/reactions/tazu_emoji_config.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/widgets/emoji/emoji_picker.h"

#include <QPointer>

#include <memory>

namespace tazu {

namespace {

constexpr int kSheetPickerHeight = 340;

} // namespace

QCoro::Task<std::optional<QString>> pickReactionEmoji(QWidget *host, Prefs &prefs) {
    auto *sheet = new BottomSheet(host);
    auto *picker = new EmojiPicker(tazuEmojiConfig(host, kSheetPickerHeight, false), prefs);
    picker->setFixedHeight(kSheetPickerHeight);
    sheet->addContent(picker);
    // The sheet is gone by the time its choice arrives: the pick is kept here.
    auto pick = std::make_shared<std::optional<QString>>();
    // The pick is stored before finish(0), because finishing the sheet is what lets the waiting
    // coroutine go on and read it.
    QObject::connect(picker, &EmojiPicker::picked, sheet, [sheet, pick](const QString &emoji) {
        *pick = emoji;
        sheet->finish(0);
    });
    const std::optional<int> choice = co_await sheet->open();
    co_return choice ? *pick : std::nullopt;
}

} // namespace tazu
