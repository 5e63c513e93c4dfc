#pragma once

#include "app/ui/widgets/emoji/emoji_picker_config.h"
#include "app/ui/widgets/emoji/recent_emoji.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QStackedLayout;
class QTextCursor;
class QTextEdit;

namespace tazu {

class EmojiCategoryBar;
class EmojiDrawability;
class EmojiGrid;
class EmojiTonePopup;
class Prefs;
class SearchField;
struct Emoji;

// The emoji picker: a category bar, the grid of the chosen category (or of
// the recent emoji), a bottom bar with search and backspace, a search view
// and a skin-tone popup. Picking emits picked(); bound to a text edit it
// also edits that text at its cursor. Until the process knows which emoji
// the font draws, the grid is an empty box.
class EmojiPicker final : public QWidget {
    Q_OBJECT

public:
    EmojiPicker(EmojiPickerConfig config, Prefs &prefs, QWidget *parent = nullptr);
    ~EmojiPicker() override;

    // Picks and backspaces edit `edit`'s text at its cursor from now on.
    void bind(QTextEdit &edit);
    void bind(QPlainTextEdit &edit);

    [[nodiscard]] const EmojiPickerConfig &config() const { return _config; }
    [[nodiscard]] bool isReady() const { return _ready; }
    // Recent (0), then the categories in order.
    [[nodiscard]] int tab() const;
    void showTab(int tab);
    [[nodiscard]] const QStringList &recent() const { return _recent.list(); }
    [[nodiscard]] bool isSearching() const;
    void openSearch();
    void closeSearch();

    // What a tap on `emoji` does.
    void pick(const QString &emoji);
    // What the backspace button does.
    void backspace();

    // The parts, for the chat screen's tests and screenshots.
    [[nodiscard]] EmojiGrid &grid() const { return *_grid; }
    [[nodiscard]] EmojiGrid &results() const { return *_results; }
    [[nodiscard]] EmojiCategoryBar &categoryBar() const { return *_bar; }
    [[nodiscard]] EmojiTonePopup &tonePopup() const { return *_tones; }
    [[nodiscard]] SearchField &searchField() const { return *_search; }

signals:
    void picked(const QString &emoji);
    // The bound text changed through the picker.
    void edited();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    template <class Edit> void _bindEdit(Edit &edit);
    void _onReady();
    [[nodiscard]] bool _offered(const QString &text) const;
    [[nodiscard]] QList<QString> _tonesOf(const Emoji &emoji) const;
    void _fill(int tab);
    void _showResults(const QString &query);
    void _openTones(EmojiGrid &grid, int index);
    [[nodiscard]] QWidget *_buildMain();
    [[nodiscard]] QWidget *_buildSearch();

    EmojiPickerConfig _config;
    RecentEmoji _recent;
    EmojiDrawability *_drawability = nullptr;
    bool _ready = false;
    QStackedLayout *_pages = nullptr;
    EmojiCategoryBar *_bar = nullptr;
    EmojiGrid *_grid = nullptr;
    EmojiGrid *_results = nullptr;
    SearchField *_search = nullptr;
    EmojiTonePopup *_tones = nullptr;
    QPointer<QWidget> _target;
    std::function<QTextCursor()> _cursor;
    std::function<void(const QTextCursor &)> _setCursor;
};

} // namespace tazu
