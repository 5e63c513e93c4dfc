#pragma once

#include "app/data/text_markup.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace tazu {

// The body of a message: plain text with hidden spoiler parts, mentions and
// web links, laid out once per width and painted straight into the feed.
// Not a widget, so that thousands of rows cost no windows; the host passes
// pointer events in and repaints when asked.
class MessageText final {
public:
    struct Style {
        QFont font;
        QColor colour;
        // Times the font's pixel size; 0 keeps the font's own line spacing.
        double lineHeight = 0;

        bool operator==(const Style &) const = default;
    };

    struct Callbacks {
        // A tap on a known mention: the lower-cased username and where the press went down.
        std::function<void(const QString &username, QPoint globalPosition)> onMentionTap;
        std::function<bool(const QString &username)> isKnownMention;
        // The host should paint again: a reveal or a selection change.
        std::function<void()> repaint;
    };

    enum class RegionKind { mention, link, spoiler };

    // A tappable stretch of the shown text.
    struct Region {
        RegionKind kind = RegionKind::mention;
        qsizetype start = 0; // in `shownText`
        qsizetype length = 0;
        QString target; // the username or the url; empty for a spoiler
        int part = 0;   // the spoiler part the region lies in
        bool tappable = false;
    };

    MessageText(Style style, QColor linkColour, QSizeF trailing, Callbacks callbacks);
    ~MessageText();
    MessageText(const MessageText &) = delete;
    MessageText &operator=(const MessageText &) = delete;

    // A new look keeps the text and whether it is revealed.
    void setStyle(const Style &style, QColor linkColour);
    // An equal text keeps everything; a new one hides its spoilers again.
    void setText(const QString &text);
    [[nodiscard]] const QString &text() const { return _text; }
    // The text without spoiler marks, as laid out.
    [[nodiscard]] const QString &shownText() const { return _shown; }
    [[nodiscard]] const QList<SpoilerPart> &parts() const { return _parts; }
    [[nodiscard]] const QList<Region> &regions() const { return _regions; }

    // Lays the text out for `width` unless it already is; gives the size.
    QSizeF layout(double width);
    [[nodiscard]] QSizeF size() const { return _size; }
    // How many times the text was laid out.
    [[nodiscard]] int layoutCount() const { return _layoutCount; }

    // Paints the lines that meet `clip` (relative to the painter), the text's
    // top left at `origin`, the dust at `phase`. True when a hidden part was painted.
    bool paint(QPainter &painter, QPointF origin, const QRectF &clip, double phase) const;
    // Where the dust lies, relative to the text's top left; empty once revealed.
    [[nodiscard]] const QList<QRectF> &hiddenRects() const { return _hiddenRects; }
    [[nodiscard]] bool hasHidden() const { return !_revealed && !_hiddenRects.isEmpty(); }
    [[nodiscard]] bool revealed() const { return _revealed; }

    // The region under `point` (relative to the text), if any.
    [[nodiscard]] std::optional<Region> regionAt(QPointF point) const;
    [[nodiscard]] Qt::CursorShape cursorAt(QPointF point) const;

    // Pointer input, relative to the text. A press and a release on one
    // region without a drag in between is a tap; a drag selects.
    void press(QPointF point, QPoint global);
    void drag(QPointF point);
    void release(QPointF point);
    void doubleClick(QPointF point);
    void clearSelection();
    // The selected text, marks and hidden text left out.
    [[nodiscard]] QString selectedText() const;

    // The text for screen readers: every hidden part read as a hint.
    [[nodiscard]] QString accessibleText() const;
    // What a screen reader hears in place of a hidden part.
    [[nodiscard]] static const QString &hiddenHint();

    // Opens a valid http or https url in the desktop's browser; nothing else.
    static void openLink(const QString &url);

private:
    void _build();
    // Builds again for the same text, laid out at the same width.
    void _relayout();
    void _addVisibleRuns(int part, qsizetype offset, const QString &text, bool atWordStart);
    void _addLinks(int part, qsizetype offset, const QString &text, qsizetype from, qsizetype to);
    void _format(qsizetype start, qsizetype length, const QTextCharFormat &format);
    void _tap(const Region &region);
    [[nodiscard]] std::optional<qsizetype> _positionAt(QPointF point, bool onCharacter) const;

    Style _style;
    QColor _link;
    QSizeF _trailing;
    Callbacks _callbacks;

    QString _text;
    QString _shown;
    QList<SpoilerPart> _parts;
    // Where each part starts in `_shown`.
    QList<qsizetype> _partStarts;
    QList<Region> _regions;
    QList<QTextLayout::FormatRange> _formats;
    bool _revealed = false;

    std::unique_ptr<QTextLayout> _layout;
    double _width = -1;
    QSizeF _size;
    int _layoutCount = 0;
    QList<QRectF> _hiddenRects;

    std::optional<Region> _pressed;
    QPoint _pressGlobal;
    QPointF _pressPoint;
    bool _dragging = false;
    qsizetype _anchor = 0;
    qsizetype _cursor = 0;
};

} // namespace tazu
