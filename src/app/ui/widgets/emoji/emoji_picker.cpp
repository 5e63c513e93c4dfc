/*
 * Puts together the emoji picker: a main page with category tabs and a grid, a search page with a
 * grid of its own, and a popup of skin tones. Cells are filled once _onReady() has run, either at
 * once or when the font check ends, and _offered() decides there what may be shown. A tap in
 * either grid or in the popup ends in pick(), which records the emoji as recent, inserts it into
 * the bound edit and emits the signals. Tab 0 holds the recent emoji and tab n the category n - 1.
 */
#include "app/ui/widgets/emoji/emoji_picker.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/search_field.h"
#include "app/ui/widgets/emoji/emoji_category_bar.h"
#include "app/ui/widgets/emoji/emoji_drawability.h"
#include "app/ui/widgets/emoji/emoji_editing.h"
#include "app/ui/widgets/emoji/emoji_grid.h"
#include "app/ui/widgets/emoji/emoji_table.h"
#include "app/ui/widgets/emoji/emoji_tone_popup.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace tazu {

namespace {

const QString kSearchTip = QStringLiteral("Поиск");
const QString kBackspaceTip = QStringLiteral("Стереть");
const QString kBackTip = QStringLiteral("Назад");

constexpr int kBarHeight = 44;
constexpr int kButtonEdge = 36;
constexpr int kPickerIconPx = 22;
constexpr int kBarPadding = 6;
constexpr int kSearchHeight = 36;
constexpr int kSearchGap = 4;

// A round button of the picker's bars, in the colours the picker is given.
class BarButton final : public Pressable {
public:
    BarButton(Icon icon, const QString &tip, QColor fill, QColor content, QWidget *parent)
        : Pressable(parent), _icon(std::move(icon)), _fill(fill), _content(content) {
        setToolTip(tip);
        setAccessibleName(tip);
        setFixedSize(kButtonEdge, kButtonEdge);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addEllipse(QRectF(rect()));
        painter.fillPath(shape, _fill);
        ink().paint(painter, shape, _content);
        // Centres the icon: (36 - 22) / 2 leaves 7 pixels on each side.
        const double inset = (kButtonEdge - kPickerIconPx) / 2.0;
        _icon.paint(painter, QRectF(inset, inset, kPickerIconPx, kPickerIconPx), _content);
        paintFocus(painter, shape);
    }

private:
    Icon _icon;
    QColor _fill;
    QColor _content;
};

// A strip filled with one colour, holding buttons or a field.
class Strip final : public QWidget {
public:
    Strip(QColor fill, QWidget *parent) : QWidget(parent), _fill(fill) { setFixedHeight(kBarHeight); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), _fill); }

private:
    QColor _fill;
};

} // namespace

EmojiPicker::EmojiPicker(EmojiPickerConfig config, Prefs &prefs, QWidget *parent)
    : QWidget(parent), _config(std::move(config)), _recent(prefs, _config.recentCount) {
    setFixedHeight(_config.height);
    _pages = new QStackedLayout(this);
    // The order sets the page numbers: main is 0 and search is 1, which isSearching(),
    // openSearch() and closeSearch() rely on.
    _pages->addWidget(_buildMain());
    _pages->addWidget(_buildSearch());
    _tones = new EmojiTonePopup(_config, this);
    connect(_tones, &EmojiTonePopup::picked, this, &EmojiPicker::pick);

    // Without a font check _offered() goes by the table alone, so the picker can be filled right
    // away.
    if (!_config.onlyDrawable) {
        _onReady();
        return;
    }
    _drawability = &EmojiDrawability::of(_config.family);
    // An answer from an earlier run is ready without ever emitting ready(), so waiting for the
    // signal alone would leave the grid empty.
    if (_drawability->isReady()) {
        _onReady();
    } else {
        connect(_drawability, &EmojiDrawability::ready, this, &EmojiPicker::_onReady);
    }
}

EmojiPicker::~EmojiPicker() = default;

QWidget *EmojiPicker::_buildMain() {
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The 1 skips the tab of recent emoji in front of the categories.
    _bar = new EmojiCategoryBar(_config, 1 + int(_config.firstCategory), page);
    _grid = new EmojiGrid(_config, page);
    auto *bottom = new Strip(_config.bottomBarBackground, page);
    auto *row = new QHBoxLayout(bottom);
    row->setContentsMargins(kBarPadding, 0, kBarPadding, 0);
    auto *search = new BarButton(Glyphs::search(), kSearchTip, _config.buttonBackground, _config.buttonIcon, bottom);
    row->addWidget(search);
    row->addStretch();
    if (_config.backspace) {
        auto *erase = new BarButton(Glyphs::backspace(), kBackspaceTip, _config.buttonBackground,
                                    _config.backspaceIcon, bottom);
        row->addWidget(erase);
        connect(erase, &QAbstractButton::clicked, this, &EmojiPicker::backspace);
    }
    column->addWidget(_bar);
    column->addWidget(_grid, 1);
    column->addWidget(bottom);

    connect(_bar, &EmojiCategoryBar::tabClicked, this, &EmojiPicker::showTab);
    connect(_grid, &EmojiGrid::picked, this, &EmojiPicker::pick);
    // held() carries just an index, so the lambda adds which of the two grids it belongs to.
    connect(_grid, &EmojiGrid::held, this, [this](int index) { _openTones(*_grid, index); });
    connect(search, &QAbstractButton::clicked, this, &EmojiPicker::openSearch);
    return page;
}

QWidget *EmojiPicker::_buildSearch() {
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *top = new Strip(_config.searchBackground, page);
    auto *row = new QHBoxLayout(top);
    row->setContentsMargins(kBarPadding, 0, kBarPadding, 0);
    row->setSpacing(kSearchGap);
    auto *back = new BarButton(Glyphs::back(), kBackTip, _config.searchBackground, _config.searchButtons, top);
    _search = new SearchField(_config.searchHint, kSearchHeight, top);
    row->addWidget(back);
    row->addWidget(_search, 1);
    _results = new EmojiGrid(_config, page);
    column->addWidget(top);
    column->addWidget(_results, 1);

    connect(back, &QAbstractButton::clicked, this, &EmojiPicker::closeSearch);
    connect(_search->input(), &QLineEdit::textChanged, this, &EmojiPicker::_showResults);
    // Clearing the field emits textChanged, so the results follow without a call of their own.
    connect(_search, &SearchField::clearRequested, _search->input(), &QLineEdit::clear);
    connect(_results, &EmojiGrid::picked, this, &EmojiPicker::pick);
    connect(_results, &EmojiGrid::held, this, [this](int index) { _openTones(*_results, index); });
    return page;
}

// The two edit classes share no base with a text cursor, so their cursor calls are wrapped in
// closures here and the rest of the picker need not know which one is bound. The closures refer to
// the edit itself, so pick() and backspace() test _target before calling them. Binding again
// replaces all three.
template <class Edit> void EmojiPicker::_bindEdit(Edit &edit) {
    _target = &edit;
    _cursor = [&edit] { return edit.textCursor(); };
    _setCursor = [&edit](const QTextCursor &cursor) { edit.setTextCursor(cursor); };
}

void EmojiPicker::bind(QTextEdit &edit) {
    _bindEdit(edit);
}

void EmojiPicker::bind(QPlainTextEdit &edit) {
    _bindEdit(edit);
}

void EmojiPicker::_onReady() {
    // Set before _fill(), which does nothing until then. The recent list is loaded in between
    // because tab 0 shows it, and the filter needs the font check's answer.
    _ready = true;
    _recent.load([this](const QString &text) { return _offered(text); });
    _fill(tab());
}

bool EmojiPicker::_offered(const QString &text) const {
    if (!EmojiTable::instance().find(text)) {
        return false;
    }
    // The table must know the text in either case; the font is asked only where a check is in use.
    return !_drawability || _drawability->drawable(text);
}

QList<QString> EmojiPicker::_tonesOf(const Emoji &emoji) const {
    QList<QString> tones;
    if (!_config.skinTones) {
        return tones;
    }
    // Variants the font cannot draw are left out. If none remain, the cell gets no marker and
    // holding it does nothing.
    for (const QString &variant : emoji.variants) {
        if (_offered(variant)) {
            tones.append(variant);
        }
    }
    return tones;
}

int EmojiPicker::tab() const {
    return _bar->current();
}

void EmojiPicker::showTab(int tab) {
    if (tab == this->tab() || tab < 0 || tab >= EmojiCategoryBar::kTabs) {
        return;
    }
    // Must come before the two calls below: the direction is judged against the old tab, and the
    // picture that slides out is taken of the old cells.
    _grid->slideNext(tab > this->tab() ? 1 : -1);
    _bar->setCurrent(tab);
    _fill(tab);
}

void EmojiPicker::_fill(int tab) {
    if (!_ready) {
        return;
    }
    const EmojiTable &table = EmojiTable::instance();
    QList<EmojiGrid::Cell> cells;
    if (tab == 0) {
        for (const QString &text : _recent.list()) {
            const Emoji *emoji = table.find(text);
            // A recent entry can itself be a toned variant. It then differs from its emoji's own
            // text and is not marked, so tones are offered on base emoji alone.
            cells.append({text, emoji && emoji->text == text && !_tonesOf(*emoji).isEmpty()});
        }
        _grid->setCells(std::move(cells), _config.emptyRecentText);
        return;
    }
    // The table gives indices into all(), not emoji. Tab 3, for example, reads category 2.
    for (int index : table.category(EmojiCategory(tab - 1))) {
        const Emoji &emoji = table.all()[index];
        if (_offered(emoji.text)) {
            cells.append({emoji.text, !_tonesOf(emoji).isEmpty()});
        }
    }
    _grid->setCells(std::move(cells));
}

bool EmojiPicker::isSearching() const {
    return _pages->currentIndex() == 1;
}

void EmojiPicker::openSearch() {
    _pages->setCurrentIndex(1);
    _search->input()->setFocus(Qt::OtherFocusReason);
}

void EmojiPicker::closeSearch() {
    // Emptying the field first runs _showResults() with an empty query, so the last search is not
    // still there when the page is opened again.
    _search->input()->clear();
    _pages->setCurrentIndex(0);
}

void EmojiPicker::_showResults(const QString &query) {
    QList<EmojiGrid::Cell> cells;
    if (_ready) {
        const EmojiTable &table = EmojiTable::instance();
        for (int index : table.search(query)) {
            const Emoji &emoji = table.all()[index];
            if (_offered(emoji.text)) {
                cells.append({emoji.text, !_tonesOf(emoji).isEmpty()});
            }
        }
    }
    _results->setCells(std::move(cells));
}

void EmojiPicker::_openTones(EmojiGrid &grid, int index) {
    const QString &text = grid.cells()[index].text;
    const Emoji *emoji = EmojiTable::instance().find(text);
    if (!emoji) {
        return;
    }
    // The base goes first, so the plain emoji can be chosen from the popup too.
    const QStringList texts = QStringList{emoji->text} + _tonesOf(*emoji);
    // The cell is in the grid viewport's coordinates and the popup belongs to the picker: with the
    // viewport at (0, 44), a cell at (80, 10) becomes (80, 54).
    const QRectF cell = grid.cellRect(index).translated(grid.viewport()->mapTo(this, QPoint(0, 0)));
    _tones->open(texts, cell, grid.cellEdge(), grid.emojiPx());
}

void EmojiPicker::pick(const QString &emoji) {
    _recent.add(emoji);
    // Refilled only when the recent tab was empty; otherwise its cells keep their places under the
    // pointer until the tab is filled again. A pick from this grid means it has cells, so the text
    // `emoji` refers to is not replaced during the call.
    if (tab() == 0 && _grid->cells().isEmpty()) {
        _fill(0);
    }
    bool changed = false;
    if (_target) {
        QTextCursor cursor = _cursor();
        EmojiEditing::insert(cursor, emoji);
        // textCursor() returns a copy, so the edit's own cursor moves only when the changed one is
        // set back.
        _setCursor(cursor);
        changed = true;
    }
    emit picked(emoji);
    // Comes after picked(), and only if a bound edit took the emoji; without one the picker just
    // reports the choice.
    if (changed) {
        emit edited();
    }
}

void EmojiPicker::backspace() {
    if (!_target) {
        return;
    }
    QTextCursor cursor = _cursor();
    // False at the very start of the text, where nothing was removed and no edit is reported.
    if (EmojiEditing::backspace(cursor)) {
        _setCursor(cursor);
        emit edited();
    }
}

void EmojiPicker::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), _config.background);
}

} // namespace tazu
