/*
 * Lets the user edit a theme and shows the result live, then saves, shares or deletes it. The
 * controls do not change the draft in place: each builds a changed copy and passes it to set,
 * which stores it and has _sync rebuild the preview and refresh the controls. The name is the
 * exception; it stays in its text field until saving or sharing reads it. Pictures stored along
 * the way are remembered in _storedFiles, and either the save or the destructor releases those not
 * needed, with _finished telling which of them is in charge.
 */
#include "app/ui/appearance/view/theme_editor_view.h"

#include "app/look/app_theme.h"
#include "app/look/appearance.h"
#include "app/look/wallpaper_presets.h"
#include "app/ui/appearance/view/appearance_icons.h"
#include "app/ui/appearance/view/color_choices.h"
#include "app/ui/appearance/view/share_theme.h"
#include "app/ui/widgets/theme_choice.h"
#include "app/ui/appearance/view/theme_draft.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/theme_preview.h"
#include "util/detached.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kEditorColumn = 640;
constexpr int kEditorMargin = 16;
constexpr int kEditorPreviewHeight = 250;
constexpr int kTitlePx = 15;
constexpr int kEditorHintPx = 12;
constexpr int kTitleAbove = 18;
constexpr int kTitleBelow = 8;
constexpr int kDeleteGap = 24;

const QString kWhat = QStringLiteral("тема: ");

const QList<QRgb> kAccents{0xFF3390EC, 0xFF2F7CF6, 0xFF5EB5F7, 0xFF1B9E77, 0xFF4FAE4E, 0xFF9A88F5,
                           0xFF8774E1, 0xFFE35D9B, 0xFFE2574C, 0xFFF0A93B, 0xFF00A8A8, 0xFF7A8A99};
const QList<QRgb> kDayBubbles{0xFFE3FEE0, 0xFFD9ECFF, 0xFFDDF7EB, 0xFFFDE7D6, 0xFFEDE3FF, 0xFFFFF5C4, 0xFFE9EBEE};
const QList<QRgb> kNightBubbles{0xFF2B5278, 0xFF3E3470, 0xFF1F5C4A, 0xFF4A3A20, 0xFF5A2A3A, 0xFF3A3A3C, 0xFF1E4B5C};
const QList<QRgb> kDayBubblesIn{0xFFF1F3F6, 0xFFFFF8E1, 0xFFEAF4FF, 0xFFFDECF2, 0xFFECF8EC, 0xFFF3EDFF};
const QList<QRgb> kNightBubblesIn{0xFF1E2A36, 0xFF2C2C2E, 0xFF26203A, 0xFF1B2F2A, 0xFF33261C, 0xFF2A1F2A};

// One fine colour: the look's field, the colour the built theme uses in
// its place, and how a change sets or clears it.
struct FineColour {
    QString label;
    std::optional<QRgb> ThemeLook::*field;
    QRgb TazuColors::*derived;
    std::optional<QRgb> ThemeLook::Changes::*set;
    bool ThemeLook::Changes::*clear;
};

// The order matters twice. The constructor picks groups by position, 0 to 1 for times, 2 to 4 for
// panels, links and checks, 5 to 10 for the rest, and _sync pairs row i with entry i. Moving or
// adding an entry means adjusting those ranges as well.
const QList<FineColour> &fineColours() {
    using L = ThemeLook;
    using C = ThemeLook::Changes;
    using T = TazuColors;
    static const QList<FineColour> rows{
        {QStringLiteral("У своих"), &L::timeOut, &T::timeOut, &C::timeOut, &C::clearTimeOut},
        {QStringLiteral("У чужих"), &L::timeIn, &T::timeIn, &C::timeIn, &C::clearTimeIn},
        {QStringLiteral("Шапки и список"), &L::panel, &T::panel, &C::panel, &C::clearPanel},
        {QStringLiteral("Ссылки"), &L::link, &T::link, &C::link, &C::clearLink},
        {QStringLiteral("Галочки"), &L::checks, &T::checks, &C::checks, &C::clearChecks},
        {QStringLiteral("Текст своих"), &L::textOut, &T::textOut, &C::textOut, &C::clearTextOut},
        {QStringLiteral("Текст чужих"), &L::textIn, &T::textIn, &C::textIn, &C::clearTextIn},
        {QStringLiteral("В сети"), &L::online, &T::online, &C::online, &C::clearOnline},
        {QStringLiteral("Непрочитанные"), &L::unread, &T::unread, &C::unread, &C::clearUnread},
        {QStringLiteral("Приглушённый текст"), &L::muted, &T::muted, &C::muted, &C::clearMuted},
        {QStringLiteral("Линии"), &L::divider, &T::divider, &C::divider, &C::clearDivider},
    };
    return rows;
}

// A group heading: more room above than below.
void addTitle(QLayout &column, const QString &text) {
    auto *holder = new QWidget;
    auto *box = new QVBoxLayout(holder);
    box->setContentsMargins(0, kTitleAbove, 0, kTitleBelow);
    box->addWidget(new TextLabel(text, kTitlePx, QFont::DemiBold, TextLabel::Tone::primary));
    column.addWidget(holder);
}

} // namespace

ThemeEditorView::ThemeEditorView(Providers &providers, Navigation &controller, std::optional<QString> themeId,
                                 std::optional<QString> baseId, WallpaperPicker picker, QWidget *parent)
    : QWidget(parent), _providers(providers), _controller(controller), _appearance(providers.appearance()),
      _bar(new AppBar({})), _share(_bar->addAction(AppearanceIcons::share(), QStringLiteral("Поделиться темой"))),
      _save(_bar->addTextAction(QStringLiteral("Сохранить"))), _name(new TextField(QStringLiteral("Название"))),
      _previewSlot(new QWidget), _darkChoice(new SegmentedButton({{QStringLiteral("Дневная"), AppearanceIcons::sun()},
                                                                  {QStringLiteral("Ночная"), Glyphs::moon()}})) {
    // Has to come before the controls are built, because they take their first values and colour
    // lists from the draft.
    ThemeDraft::Start start = ThemeDraft::start(_appearance, themeId, baseId);
    _draft = std::move(start.draft);
    _isNew = start.isNew;
    _bar->setTitle(_isNew ? QStringLiteral("Новая тема") : QStringLiteral("Тема"));
    _bar->setBackVisible(true);
    connect(_bar, &AppBar::backRequested, &_controller, &Navigation::pop);
    connect(_save, &Button::clicked, this, [this] { startDetached(_saveNow(), kWhat); });
    // Shares the draft as it stands, unsaved edits included, under the name now in the field; an
    // empty name gets the same default as in a save.
    connect(_share, &IconButton::clicked, this, [this] {
        startDetached(shareTheme(this, _providers, _draft.copyWith({.name = ThemeDraft::nameOf(_name->text())})),
                      kWhat);
    });

    QVBoxLayout *column = addPageColumn(*this, _bar, kEditorColumn, kEditorMargin);
    // Gives the slot a layout, which _sync relies on to put the preview in place.
    new QVBoxLayout(_previewSlot);
    _previewSlot->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_previewSlot);
    column->addSpacing(kTitleBelow);
    _name->setMaxLength(ThemeDraft::kMaxName, false);
    _name->setText(_draft.name);
    column->addWidget(_name);

    addTitle(*column, QStringLiteral("Основа"));
    _darkChoice->setShowsCheck(false);
    connect(_darkChoice, &SegmentedButton::selectedChanged, this, [this](int index) { setDark(index == 1); });
    column->addWidget(_darkChoice, 0, Qt::AlignLeft);

    addTitle(*column, QStringLiteral("Цвет акцента"));
    // An accent is required, unlike the bubble colours, so a pick without a colour is ignored.
    _accent = new Swatches({.colors = kAccents, .value = _draft.accent, .onPick = [this](std::optional<QRgb> c) {
                                if (c) {
                                    set(_draft.copyWith({.accent = *c}));
                                }
                            }});
    column->addWidget(_accent);
    addTitle(*column, QStringLiteral("Свои сообщения"));
    // The automatic choice arrives as no colour. An unset field in a change set leaves the value
    // alone, as the accent edit above does with the bubble, so the clear flag is needed to go back
    // to a derived colour.
    _bubble = new Swatches(
        {.colors = _draft.dark ? kNightBubbles : kDayBubbles,
         .value = _draft.bubble,
         .onPick = [this](std::optional<QRgb> c) { set(_draft.copyWith({.bubble = c, .clearBubble = !c})); },
         .allowAuto = true,
         .autoLabel = QStringLiteral("Подобрать по акценту")});
    column->addWidget(_bubble);
    addTitle(*column, QStringLiteral("Чужие сообщения"));
    _bubbleIn = new Swatches(
        {.colors = _draft.dark ? kNightBubblesIn : kDayBubblesIn,
         .value = _draft.bubbleIn,
         .onPick = [this](std::optional<QRgb> c) { set(_draft.copyWith({.bubbleIn = c, .clearBubbleIn = !c})); },
         .allowAuto = true,
         .autoLabel = QStringLiteral("Как обычно")});
    column->addWidget(_bubbleIn);

    addTitle(*column, QStringLiteral("Прозрачность сообщений"));
    auto *hint = new TextLabel(QStringLiteral("Меньше — пузырь стеклянный, сквозь него виден фон."), kEditorHintPx,
                               QFont::Normal, TextLabel::Tone::muted);
    hint->setWordWrap(true);
    column->addWidget(hint);
    // The opacity sits inside the draft's look, so the look is copied with the new value first and
    // the draft is then copied with that look.
    _outAlpha = new AlphaRow(QStringLiteral("Свои"), _draft.look.outAlpha, [this](double v) {
        set(_draft.copyWith({.look = _draft.look.copyWith({.outAlpha = v})}));
    });
    column->addWidget(_outAlpha);
    _inAlpha = new AlphaRow(QStringLiteral("Чужие"), _draft.look.inAlpha,
                            [this](double v) { set(_draft.copyWith({.look = _draft.look.copyWith({.inAlpha = v})})); });
    column->addWidget(_inAlpha);

    // The three calls cover entries 0 to 10 in order and without gaps, 2 + 3 + 6 = 11. Rows are
    // appended as they are made, so another order would leave _sync writing values to the wrong
    // rows.
    _addColorRows(*column, QStringLiteral("Цвет времени"), 0, 2);
    _addColorRows(*column, QStringLiteral("Панели, ссылки, галочки"), 2, 3);
    _addColorRows(*column, QStringLiteral("Текст и значки"), 5, 6);

    addTitle(*column, QStringLiteral("Фон"));
    // Two separate reports come back from these controls: onChanged puts a new wallpaper into the
    // draft, while onStored only notes the name of a stored file. A file can therefore be noted
    // here and no longer be the draft's wallpaper by the time of saving.
    _controls =
        new WallpaperControls(providers,
                              {.wallpaper = _draft.wallpaper,
                               .presets = WallpaperPresets::forLook(_draft.dark),
                               .onChanged = [this](Wallpaper w) { set(_draft.copyWith({.wallpaper = std::move(w)})); },
                               .onStored = [this](QString name) { _storedFiles.insert(name); },
                               .dark = _draft.dark},
                              std::move(picker));
    column->addWidget(_controls);

    // A new theme is not stored yet, so there is nothing to delete and _delete is not created.
    if (!_isNew) {
        column->addSpacing(kDeleteGap);
        _delete = new Button(Button::Kind::outlined, QStringLiteral("Удалить тему"));
        _delete->setIcon(Glyphs::trash());
        _delete->setDanger(true);
        connect(_delete, &Button::clicked, this, [this] { startDetached(_deleteNow(), kWhat); });
        column->addWidget(_delete, 0, Qt::AlignLeft);
    }
    column->addSpacing(kEditorMargin);
    // Runs last because it writes to the controls created above; it also makes the first preview
    // and gives the colour rows their first values.
    _sync();
}

ThemeEditorView::~ThemeEditorView() {
    // Set once a save or a delete has taken over, and put back if that fails while the page is
    // still open.
    if (_finished) {
        return;
    }
    // Left without saving: no file stored during the visit is kept for this draft.
    for (const QString &file : std::as_const(_storedFiles)) {
        startDetached(_appearance.releaseFile(file), kWhat);
    }
}

void ThemeEditorView::_addColorRows(QLayout &column, const QString &title, int first, int count) {
    addTitle(column, title);
    for (int i = first; i < first + count; ++i) {
        const FineColour &fine = fineColours()[i];
        // The callback keeps the entry's index and looks it up again when a colour is picked. The
        // member pointers let one callback serve all rows: with a colour the set field is filled,
        // without one the clear flag is raised and the derived colour returns.
        auto *row = new ColorRow({.label = fine.label, .onChanged = [this, i](std::optional<QRgb> c) {
                                      const FineColour &f = fineColours()[i];
                                      ThemeLook::Changes changes;
                                      changes.*(f.set) = c;
                                      changes.*(f.clear) = !c;
                                      set(_draft.copyWith({.look = _draft.look.copyWith(changes)}));
                                  }});
        column.addWidget(row);
        _colorRows.append(row);
    }
}

// The common way in for edits. Storing first matters, since _sync reads only the draft.
void ThemeEditorView::set(const ThemeSpec &spec) {
    _draft = spec;
    _sync();
}

void ThemeEditorView::setDark(bool dark) {
    set(ThemeDraft::withDark(_draft, dark));
}

void ThemeEditorView::_sync() {
    // The preview is replaced on each change instead of being updated. Deleting the old widget
    // also takes it out of the slot's layout, so just one is shown.
    delete _preview;
    _preview = new ThemePreview(_providers, {.spec = _draft, .height = kEditorPreviewHeight, .compact = false});
    _previewSlot->layout()->addWidget(_preview);

    _darkChoice->setSelected(_draft.dark ? 1 : 0);
    _accent->setValue(_draft.accent);
    // The offered colours follow the look, so a switch between day and night swaps these lists
    // along with the preset gradients further down.
    _bubble->setColors(_draft.dark ? kNightBubbles : kDayBubbles);
    _bubble->setValue(_draft.bubble);
    _bubbleIn->setColors(_draft.dark ? kNightBubblesIn : kDayBubblesIn);
    _bubbleIn->setValue(_draft.bubbleIn);
    _outAlpha->setValue(_draft.look.outAlpha);
    _inAlpha->setValue(_draft.look.inAlpha);
    // Building the theme gives the colours it really uses. Each row gets both the draft's own
    // choice, which may be unset, and the built colour, so it has something to show when nothing
    // was chosen.
    const TazuColors built = _draft.build().colors;
    for (qsizetype i = 0; i < _colorRows.size(); ++i) {
        const FineColour &fine = fineColours()[i];
        _colorRows[i]->setValue(_draft.look.*(fine.field), built.*(fine.derived));
    }
    _controls->setLook(WallpaperPresets::forLook(_draft.dark), _draft.dark);
    _controls->setWallpaper(_draft.wallpaper);
}

QCoro::Task<void> ThemeEditorView::_saveNow() {
    // The page can be closed and destroyed while the save is waiting. What is needed afterwards is
    // therefore copied or referenced outside the page here, and the page and the navigation are
    // guarded so that both can be checked before use.
    QPointer<ThemeEditorView> self(this);
    QPointer<Navigation> controller(&_controller);
    Appearance &appearance = _appearance;
    TazuClient &client = _providers.client();
    const ThemeSpec spec = _draft.copyWith({.name = ThemeDraft::nameOf(_name->text())});
    QSet<QString> release = _storedFiles;
    // From here the visit's files are this save's to release, even should the page go meanwhile.
    _finished = true;
    try {
        co_await appearance.saveTheme(spec);
    } catch (...) {
        // The page is still open after a failed save, so its files become the destructor's to
        // release again and the user can retry. The error goes on to whoever started the task.
        if (self) {
            _finished = false;
        }
        throw;
    }
    // Comes after the wait, so a theme that failed to save is not chosen.
    chooseTheme(appearance, client, spec);
    if (spec.wallpaper.file) {
        // The saved theme still needs its own picture. If the user stored a.jpg and then b.jpg and
        // saved with b.jpg, only a.jpg is released.
        release.remove(*spec.wallpaper.file);
    }
    for (const QString &file : std::as_const(release)) {
        startDetached(appearance.releaseFile(file), kWhat);
    }
    // If the user has already left, there is no page of this editor to pop, and popping anyway
    // would close a different one.
    if (self && controller) {
        controller->pop();
    }
}

QCoro::Task<void> ThemeEditorView::_deleteNow() {
    QPointer<ThemeEditorView> self(this);
    QPointer<Navigation> controller(&_controller);
    Appearance &appearance = _appearance;
    // Copied before the dialog opens, because the draft belongs to a page that may be gone once
    // the wait ends.
    const QString id = _draft.id;
    auto *dialog = new Dialog(window(), QStringLiteral("Удалить тему «%1»?").arg(_draft.name),
                              QStringLiteral("Если она сейчас выбрана, вернётся готовая тема."),
                              {QStringLiteral("Оставить"), QStringLiteral("Удалить")});
    dialog->setObjectName(QStringLiteral("deleteThemeDialog"));
    const std::optional<int> choice = co_await dialog->open();
    // Buttons count from 0, so 1 is the one that deletes; keeping the theme gives 0 and a dialog
    // closed without an answer gives none. Either of those, or a page that has gone, ends here
    // with nothing changed.
    if (!self || choice != 1) {
        co_return;
    }
    _finished = true;
    try {
        co_await appearance.deleteTheme(id);
    } catch (...) {
        // The theme was not deleted and the page stays, so leaving it later must again release the
        // pictures stored during the visit.
        if (self) {
            _finished = false;
        }
        throw;
    }
    if (self && controller) {
        controller->pop();
    }
}

// Fills the page with the surface colour of the app's current theme, not the draft's; the draft's
// colours appear in the preview.
void ThemeEditorView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

} // namespace tazu
