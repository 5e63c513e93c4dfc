/*
 * Shows the current message and ring sounds in two rows and lets the user change either in a
 * dialog that plays each choice. A click runs _choose(), which copies the stored choice into a
 * shared Choosing, opens a ChoiceList on it and waits for the answer. The list changes that shared
 * state and leaves the preferences alone; _choose() writes them after the dialog closes. It then
 * removes sound files no longer needed and has _refresh() read the subtitles back from the
 * preferences.
 */
#include "app/ui/settings/sound_tiles.h"

#include "app/look/wallpaper_store.h"
#include "app/prefs.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/radio_row.h"
#include "app/ui/nav/providers.h"
#include "app/ui/settings/settings_icons.h"
#include "app/ui/settings/settings_rows.h"
#include "util/detached.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kTilesDialogWidth = 360;
constexpr double kTileVolume = 0.7;

const QString kMessageTitle = QStringLiteral("Звук сообщения");
const QString kRingTitle = QStringLiteral("Мелодия звонка");
const QString kSoundCancel = QStringLiteral("Отмена");
const QString kSoundDone = QStringLiteral("Готово");
const QString kSoundDiagnostics = QStringLiteral("звук: ");
// The radio value of the current own file; never stored.
const QString kFileValue = QStringLiteral("__file");

// What one open choice dialog works on; it outlives the dialog's widgets.
struct Choosing final {
    bool ring = false;
    // The choice as stored when the dialog opened. `current` starts equal to it and moves with
    // each click, and comparing the two tells whether there is anything to store.
    std::optional<QString> opened;
    std::optional<QString> current;
    std::shared_ptr<SoundPreview> preview;
    DialogSoundFile file;
};

// None when Sounds::file() does not read the choice as an own file, so built-in sounds are not put
// up for removal.
std::optional<QString> storedFileOf(const std::optional<QString> &choice) {
    if (const auto own = Sounds::file(choice.value_or(QString()))) {
        return own->storedId;
    }
    return std::nullopt;
}

// Playing is detached so that the click returns at once, and the shared preview is passed along so
// that it can outlast the dialog.
void previewOf(const std::shared_ptr<Choosing> &state) {
    startDetached(SoundPreview::play(state->preview, state->current, state->ring, kTileVolume), kSoundDiagnostics);
}

// The dialog's list: the kind's built-ins, the own file while it is the
// choice, and the row that picks a file.
class ChoiceList final : public QWidget {
public:
    explicit ChoiceList(std::shared_ptr<Choosing> state) : _state(std::move(state)), _column(new QVBoxLayout(this)) {
        setObjectName(QStringLiteral("soundChoices"));
        setFixedWidth(kTilesDialogWidth);
        _column->setContentsMargins(0, 0, 0, 0);
        _column->setSpacing(0);
        _build();
    }

private:
    // Falls back to the first built-in when nothing is stored or the id is unknown, so one radio
    // is checked in each case. It relies on each kind having at least one built-in.
    [[nodiscard]] QString _selected() const {
        const QString current = _state->current.value_or(QString());
        const QStringList ids = Sounds::builtInIds(_state->ring);
        if (Sounds::file(current)) {
            return kFileValue;
        }
        return ids.contains(current) ? current : ids.constFirst();
    }

    void _build() {
        clearRows(*_column);
        const QString selected = _selected();
        for (const QString &id : Sounds::builtInIds(_state->ring)) {
            auto *row = new RadioRow(Sounds::label(id, _state->ring));
            row->setObjectName(id);
            row->setChecked(id == selected);
            connect(row, &RadioRow::clicked, this, [this, id] { _chooseBuiltIn(id); });
            _column->addWidget(row);
        }
        if (const auto own = Sounds::file(_state->current.value_or(QString()))) {
            auto *row = new RadioRow(own->name);
            row->setObjectName(kFileValue);
            // No click handler is needed: this row exists only while the own file is the choice.
            row->setChecked(true);
            _column->addWidget(row);
        }
        auto *pick = new ListRow(SettingsIcons::note(), ownSoundRowTitle(), ownSoundRowSubtitle());
        pick->setObjectName(QStringLiteral("ownFile"));
        connect(pick, &ListRow::clicked, this, [this] { startDetached(_pick(), kSoundDiagnostics); });
        _column->addWidget(pick);
    }

    void _chooseBuiltIn(const QString &id) {
        // Read before `current` is overwritten. Leaving an own file removes its row, which takes a
        // rebuild; going from one built-in to another keeps the same rows.
        const bool hadFile = Sounds::file(_state->current.value_or(QString())).has_value();
        _state->current = id;
        if (hadFile) {
            // Rebuilt after this click has been handled: the row clicked is still running it.
            QMetaObject::invokeMethod(this, [this] { _build(); }, Qt::QueuedConnection);
        }
        previewOf(_state);
    }

    QCoro::Task<void> _pick() {
        QPointer<ChoiceList> self(this);
        // A local owner, because the list may be deleted while the picker is open and _state with
        // it.
        const std::shared_ptr<Choosing> state = _state;
        // Points at the `file` member but shares ownership of the whole Choosing, so the picker
        // keeps all of it alive.
        const std::shared_ptr<DialogSoundFile> file(state, &state->file);
        // No result leaves the earlier choice, the rows and the preview as they were.
        if (const auto choice = co_await pickDialogSound(*this, file, state->ring ? kRingTitle : kMessageTitle)) {
            state->current = choice;
            if (self) {
                self->_build();
            }
            previewOf(state);
        }
    }

    std::shared_ptr<Choosing> _state;
    QVBoxLayout *_column;
};

} // namespace

SoundTiles::SoundTiles(Providers &providers, SoundHooks hooks, QWidget *parent)
    : QWidget(parent), _prefs(providers.client().prefs()), _hooks(desktopSoundHooks(providers.mpv(), std::move(hooks))),
      _message(new ListRow(SettingsIcons::note(), kMessageTitle)),
      _ring(new ListRow(SettingsIcons::ringingBell(), kRingTitle)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_message);
    column->addWidget(_ring);
    connect(_message, &ListRow::clicked, this, [this] { startDetached(_choose(false), kSoundDiagnostics); });
    connect(_ring, &ListRow::clicked, this, [this] { startDetached(_choose(true), kSoundDiagnostics); });
    _refresh();
}

void SoundTiles::_refresh() {
    _message->setSubtitle(Sounds::label(_prefs.messageSound().value_or(QString()), false));
    _ring->setSubtitle(Sounds::label(_prefs.ringSound().value_or(QString()), true));
}

QCoro::Task<void> SoundTiles::_choose(bool ring) {
    QPointer<SoundTiles> self(this);
    Prefs &prefs = _prefs;
    auto state = std::make_shared<Choosing>();
    state->ring = ring;
    state->opened = ring ? prefs.ringSound() : prefs.messageSound();
    state->current = state->opened;
    state->preview = std::make_shared<SoundPreview>(_hooks.makePlayer());
    state->file.picker = _hooks.picker;

    auto *dialog = new Dialog(window(), ring ? kRingTitle : kMessageTitle, {}, {kSoundCancel, kSoundDone});
    dialog->setContent(new ChoiceList(state));
    const std::optional<int> answer = co_await dialog->open();
    // Picking shares this object, so a pick that is still running can see that the dialog is over.
    state->file.closed = true;
    // Waited for before any file is removed below, so the preview is done with a file before it is
    // deleted.
    co_await SoundPreview::close(state->preview);

    // Answer 1 is the second button, "Готово"; cancelling gives 0 and an absent answer matches
    // neither. An unchanged choice is not written again.
    const bool store = answer == 1 && state->current != state->opened;
    if (store) {
        if (ring) {
            prefs.setRingSound(state->current);
        } else {
            prefs.setMessageSound(state->current);
        }
    }
    // The file that the setting refers to from now on. Opened with file A and B picked: done keeps
    // B and removes A, cancel keeps A and removes B. If a built-in is stored instead, `keep` is
    // empty and both go. The preference is written first, so it does not name a file already
    // removed.
    const std::optional<QString> keep = storedFileOf(store ? state->current : state->opened);
    const QList<std::optional<QString>> released{storedFileOf(state->opened), state->file.stored};
    for (const std::optional<QString> &name : released) {
        if (name && name != keep) {
            co_await WallpaperStore::remove(*name);
        }
    }
    // Storing and removal run even when the tiles are gone; just the subtitles need the widget.
    if (self) {
        self->_refresh();
    }
}

} // namespace tazu
