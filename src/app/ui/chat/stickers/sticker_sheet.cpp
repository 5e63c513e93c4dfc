/*
 * Builds a bottom sheet around one received sticker and keeps its lower part in step with the
 * user's collection. The sheet shows either a note or an add button, chosen by asking the stickers
 * model whether it has the sticker's id. Pressing the button starts a detached coroutine that asks
 * the same model to add the sticker. The button never switches the sheet itself: the model's
 * change signal does that, so a change made elsewhere shows here too.
 */
#include "app/ui/chat/stickers/sticker_sheet.h"

#include "app/state/stickers_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/stickers/sticker_image.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/nav/providers.h"
#include "protocol/api_error.h"
#include "util/detached.h"

#include <QPointer>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr double kSheetStickerSize = 220;
constexpr int kSheetGap = 16;
constexpr int kSheetSpinnerPx = 18;
constexpr int kNotePx = 14;

const QString kAdd = QStringLiteral("Добавить в мои стикеры");
const QString kHave = QStringLiteral("Этот стикер — в ваших стикерах");
const QString kAddFailed = QStringLiteral("Не добавился: ");

// Copies the received sticker into the user's own; busy while it runs.
class AddButton final : public QWidget {
public:
    // Keeps a reference to the providers, which must therefore outlive the button, but its own
    // copy of the media reference.
    AddButton(Providers &providers, MediaRef media, QWidget *parent = nullptr)
        : QWidget(parent), _providers(providers), _media(std::move(media)),
          _button(new Button(Button::Kind::filled, kAdd, this)), _spinner(new Spinner(kSheetSpinnerPx, _button)) {
        _button->setObjectName(QStringLiteral("stickerAdd"));
        _button->setIcon(Glyphs::plus());
        _spinner->hide();
        auto *row = new QVBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(_button);
        connect(_button, &Button::clicked, this, [this] { startDetached(_add(), QStringLiteral("стикер")); });
    }

private:
    // Disabling the button keeps a second click from starting another add. The spinner is placed
    // on each call because the button's height may have changed since; in a button 48 high it sits
    // at (48 - 18) / 2 = 15.
    void _setBusy(bool busy) {
        _button->setEnabled(!busy);
        _button->setIcon(busy ? Icon() : Glyphs::plus());
        _spinner->move(kit::kButtonPaddingH - kit::kButtonIconGap, (_button->height() - kSheetSpinnerPx) / 2);
        _spinner->setVisible(busy);
    }

    // Runs detached, so both kinds of failure are caught here and shown as a snack bar. An
    // ApiError shows its own message; other exceptions get the prefix.
    QCoro::Task<void> _add() {
        // The sheet can close during the await and take this button with it, so members are
        // touched afterwards only if this pointer still holds.
        QPointer<AddButton> self(this);
        _setBusy(true);
        try {
            co_await _providers.client().stickers().addFromMessage(_media);
        } catch (const ApiError &error) {
            if (self) {
                SnackBarHost::of(*this).show(error.message());
            }
        } catch (const std::exception &error) {
            if (self) {
                SnackBarHost::of(*this).show(kAddFailed + QString::fromUtf8(error.what()));
            }
        }
        // Reached after success and failure alike, so the button can be pressed again after an
        // error.
        if (self) {
            _setBusy(false);
        }
    }

    Providers &_providers;
    MediaRef _media;
    Button *_button;
    Spinner *_spinner;
};

} // namespace

QCoro::Task<void> showStickerSheet(QWidget &context, Providers &providers, MediaRef media) {
    auto *sheet = new BottomSheet(context.window());
    sheet->setObjectName(QStringLiteral("stickerSheet"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kSheetGap, 0, kSheetGap, 0);
    column->setSpacing(0);
    column->addWidget(new StickerImage(providers, media, kSheetStickerSize), 0, Qt::AlignHCenter);
    column->addSpacing(kSheetGap);
    // One place for the note or the button, as tall as the taller, so the sheet keeps its height.
    auto *choice = new QStackedWidget;
    auto *note = new TextLabel(kHave, kNotePx, QFont::Normal, TextLabel::Tone::muted);
    note->setAlignment(Qt::AlignCenter);
    choice->addWidget(note);
    auto *add = new AddButton(providers, media);
    // A stacked widget stretches its page to its full size; the box takes that stretch and leaves
    // the button centred at its own size.
    auto *addBox = new QWidget;
    auto *addRow = new QHBoxLayout(addBox);
    addRow->setContentsMargins(0, 0, 0, 0);
    addRow->addWidget(add, 0, Qt::AlignCenter);
    choice->addWidget(addBox);
    column->addWidget(choice);
    sheet->addContent(content);
    StickersModel &stickers = providers.client().stickers();
    const auto follow = [choice, note, addBox, &stickers, id = media.id] {
        choice->setCurrentWidget(stickers.has(id) ? note : addBox);
    };
    // The signal reports only later changes, so the first choice is made by hand.
    follow();
    // With the sheet as context the connection ends when the sheet is destroyed, and the captured
    // widgets are not used after that.
    QObject::connect(&stickers, &StickersModel::changed, sheet, follow);
    co_await sheet->open();
}

} // namespace tazu
