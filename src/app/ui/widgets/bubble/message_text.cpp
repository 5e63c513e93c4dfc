/*
 * Turns marked-up message text into something that can be laid out, painted, tapped and selected.
 * A build joins the spoiler parts into one shown string and derives character formats and tappable
 * regions from it. The build drops the layout, so a new one must be made before painting or hit
 * tests give anything. Layout places the lines, leaves room for the trailing box and works out the
 * rects the dust covers. Regions, formats and the selection all count in offsets of the shown
 * string, and pointer input is mapped to such an offset before it becomes a tap or a selection.
 */
#include "app/ui/widgets/bubble/message_text.h"

#include "app/ui/widgets/bubble/spoiler_noise.h"
#include "app/ui/widgets/haptics.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontInfo>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tazu {

namespace {

// Revealed spoilers stay faintly marked with the text colour at this opacity.
constexpr double kRevealedShade = 0.07;
constexpr double kSelectionShade = 0.3;

// An empty string gives false, which is why the build skips empty parts instead of asking about
// them.
bool endsWithBlank(const QString &text) {
    if (text.isEmpty()) {
        return false;
    }
    const QChar last = text.back();
    return last == u' ' || last == u'\t' || last == u'\n' || last == u'\r';
}

// A font sized in points reports a pixel size of -1, so the resolved size comes from QFontInfo
// instead.
double emOf(const QFont &font) {
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

} // namespace

MessageText::MessageText(Style style, QColor linkColour, QSizeF trailing, Callbacks callbacks)
    : _style(std::move(style)), _link(linkColour), _trailing(trailing), _callbacks(std::move(callbacks)) {
    _build();
}

MessageText::~MessageText() = default;

void MessageText::setStyle(const Style &style, QColor linkColour) {
    if (style == _style && linkColour == _link) {
        return;
    }
    _style = style;
    _link = linkColour;
    _relayout();
}

void MessageText::_relayout() {
    // Saved first because the build resets the width to -1. A text that was never laid out stays
    // without a layout.
    const double width = _width;
    _build();
    if (width >= 0) {
        layout(width);
    }
}

void MessageText::setText(const QString &text) {
    if (text == _text) {
        return;
    }
    _text = text;
    // The reveal, the pending press and the selection belong to the old text; kept offsets could
    // point past the end of the new one.
    _revealed = false;
    _pressed.reset();
    _anchor = _cursor = 0;
    // No layout follows here, unlike after a style change: the caller has to ask for one.
    _build();
}

void MessageText::_build() {
    _parts = splitSpoilers(_text);
    _shown.clear();
    _partStarts.clear();
    _regions.clear();
    _formats.clear();
    for (const SpoilerPart &part : _parts) {
        _partStarts.append(_shown.size());
        _shown += part.text;
    }
    // The mention search is told whether its part begins after a blank or at the very start. An
    // empty part leaves the earlier answer standing: for "a ", "" and "@b" the third part still
    // starts a word.
    bool atWordStart = true;
    for (int i = 0; i < _parts.size(); ++i) {
        const SpoilerPart &part = _parts[i];
        if (i > 0 && !_parts[i - 1].text.isEmpty()) {
            atWordStart = endsWithBlank(_parts[i - 1].text);
        }
        const qsizetype offset = _partStarts[i];
        if (!part.hidden) {
            _addVisibleRuns(i, offset, part.text, atWordStart);
        } else if (_revealed) {
            QTextCharFormat shade;
            QColor background = _style.colour;
            // Scaled by the colour's own alpha, so a text colour at 0.5 gets a shade of 0.035
            // instead of 0.07.
            background.setAlphaF(static_cast<float>(kRevealedShade * background.alphaF()));
            shade.setBackground(background);
            _format(offset, part.text.size(), shade);
            _addVisibleRuns(i, offset, part.text, atWordStart);
        } else {
            // Transparent text still takes its room in the line, which the dust then covers. The
            // part is not searched for mentions or links, so until the reveal its only region is
            // the spoiler as a whole.
            QTextCharFormat veiled;
            veiled.setForeground(QColor(Qt::transparent));
            _format(offset, part.text.size(), veiled);
            _regions.append({RegionKind::spoiler, offset, part.text.size(), {}, i, true});
        }
    }
    // Text or formats may have changed, so the next layout call must not take its early return.
    _layout.reset();
    _width = -1;
    _hiddenRects.clear();
}

void MessageText::_addVisibleRuns(int part, qsizetype offset, const QString &text, bool atWordStart) {
    qsizetype cursor = 0;
    // Mentions are taken first and links are sought in the gaps between them, so the two never
    // overlap. With a mention at 3 of length 4 in a part of 12 characters, the gaps are 0 to 3 and
    // 7 to 12.
    for (const TextMention &mention : findMentionsInPart(text, atWordStart)) {
        // A match that overlaps the one before or runs past the end is dropped, so the cursor
        // moves only forward.
        if (mention.start < cursor || mention.start + mention.length > text.size()) {
            continue;
        }
        _addLinks(part, offset, text, cursor, mention.start);
        // Asked only while building, so the answer holds until the next build. An unknown name is
        // still coloured but takes no tap.
        const bool known = _callbacks.isKnownMention && _callbacks.isKnownMention(mention.username);
        QTextCharFormat format;
        format.setForeground(_link);
        format.setFontWeight(QFont::DemiBold);
        _format(offset + mention.start, mention.length, format);
        _regions.append({RegionKind::mention, offset + mention.start, mention.length, mention.username, part, known});
        cursor = mention.start + mention.length;
    }
    _addLinks(part, offset, text, cursor, text.size());
}

void MessageText::_addLinks(int part, qsizetype offset, const QString &text, qsizetype from, qsizetype to) {
    if (from >= to) {
        return;
    }
    const QString segment = text.mid(from, to - from);
    qsizetype cursor = 0;
    for (const TextLink &link : findLinks(segment)) {
        if (link.start < cursor || link.start + link.length > segment.size()) {
            continue;
        }
        QTextCharFormat format;
        format.setForeground(_link);
        // The link counts from the segment, the segment from the part and the part from the shown
        // text: offset 10, from 7 and start 2 make 19.
        _format(offset + from + link.start, link.length, format);
        _regions.append({RegionKind::link, offset + from + link.start, link.length, link.url, part, true});
        cursor = link.start + link.length;
    }
}

void MessageText::_format(qsizetype start, qsizetype length, const QTextCharFormat &format) {
    QTextLayout::FormatRange range;
    range.start = static_cast<int>(start);
    range.length = static_cast<int>(length);
    range.format = format;
    _formats.append(range);
}

QSizeF MessageText::layout(double width) {
    if (_layout && width == _width) {
        return _size;
    }
    _width = width;
    ++_layoutCount;
    // Plain text only; a line feed breaks the line as the layout expects.
    QString display = _shown;
    // One character replaces one, so the offsets of formats and regions still hold in the
    // displayed copy.
    display.replace(u'\n', QChar::LineSeparator);
    _layout = std::make_unique<QTextLayout>(display, _style.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _layout->setTextOption(option);
    _layout->setCacheEnabled(true);
    _layout->setFormats(_formats);

    const double lineBox = _style.lineHeight > 0 ? _style.lineHeight * emOf(_style.font) : 0;
    double y = 0;
    double textWidth = 0;
    _layout->beginLayout();
    for (QTextLine line = _layout->createLine(); line.isValid(); line = _layout->createLine()) {
        line.setLineWidth(width);
        const double box = std::max(lineBox, line.height());
        line.setPosition(QPointF(0, y + (box - line.height()) / 2));
        y += box;
        textWidth = std::max(textWidth, line.naturalTextWidth());
    }
    _layout->endLayout();

    // No inline boxes in a text layout: the trailing box goes after the last
    // line, or on a line of its own when it does not fit there.
    const int lines = _layout->lineCount();
    const double lastWidth = lines > 0 ? _layout->lineAt(lines - 1).naturalTextWidth() : 0;
    // With a width of 200 and a trailing box 60 wide, a last line of 150 would need 210 and sends
    // the box below. A last line of 130 keeps it alongside and makes the text at least 190 wide.
    if (lines == 0 || lastWidth + _trailing.width() > width) {
        y += _trailing.height();
        textWidth = std::max(textWidth, _trailing.width());
    } else {
        textWidth = std::max(textWidth, lastWidth + _trailing.width());
    }
    _size = QSizeF(std::ceil(textWidth), std::ceil(y));

    _hiddenRects.clear();
    if (!_revealed) {
        for (const Region &region : std::as_const(_regions)) {
            if (region.kind != RegionKind::spoiler) {
                continue;
            }
            for (int i = 0; i < lines; ++i) {
                const QTextLine line = _layout->lineAt(i);
                const qsizetype from = std::max<qsizetype>(region.start, line.textStart());
                const qsizetype to =
                    std::min<qsizetype>(region.start + region.length, line.textStart() + line.textLength());
                if (from >= to) {
                    continue;
                }
                const double a = line.cursorToX(static_cast<int>(from));
                const double b = line.cursorToX(static_cast<int>(to));
                // In right-to-left text the end can lie left of the start, so the edges are put in
                // order here.
                _hiddenRects.append(QRectF(std::min(a, b), line.y(), std::abs(b - a), line.height()));
            }
        }
    }
    return _size;
}

bool MessageText::paint(QPainter &painter, QPointF origin, const QRectF &clip, double phase) const {
    if (!_layout) {
        return false;
    }
    QList<QTextLayout::FormatRange> selections;
    if (_anchor != _cursor) {
        QTextLayout::FormatRange selection;
        selection.start = static_cast<int>(std::min(_anchor, _cursor));
        selection.length = static_cast<int>(std::abs(_cursor - _anchor));
        QColor shade = _link;
        shade.setAlphaF(static_cast<float>(kSelectionShade));
        selection.format.setBackground(shade);
        selections.append(selection);
    }
    painter.save();
    painter.setPen(_style.colour);
    _layout->draw(&painter, origin, selections, clip);
    painter.restore();

    if (_revealed) {
        return false;
    }
    QList<QRectF> shown;
    // The dust rects are relative to the text, so the clip is moved there before comparing. An
    // invalid clip means no clipping, and every rect is painted.
    const QRectF area = clip.isValid() ? clip.translated(-origin) : QRectF();
    for (const QRectF &rect : _hiddenRects) {
        if (!area.isValid() || area.intersects(rect)) {
            shown.append(rect);
        }
    }
    spoiler_noise::paint(painter, origin, shown, _style.colour, phase);
    return !shown.isEmpty();
}

// With onCharacter the point must lie on a line's text, as hovering and tapping need. Without it,
// a point above the text is read on the first line and one below on the last, so a drag may leave
// the text and still select.
std::optional<qsizetype> MessageText::_positionAt(QPointF point, bool onCharacter) const {
    if (!_layout || _layout->lineCount() == 0) {
        return std::nullopt;
    }
    const int lines = _layout->lineCount();
    int index = -1;
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = _layout->lineAt(i);
        if (point.y() >= line.y() && point.y() < line.y() + line.height()) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        if (onCharacter) {
            return std::nullopt;
        }
        index = point.y() < _layout->lineAt(0).y() ? 0 : lines - 1;
    }
    const QTextLine line = _layout->lineAt(index);
    if (onCharacter) {
        if (point.x() < line.x() || point.x() >= line.x() + line.naturalTextWidth()) {
            return std::nullopt;
        }
        return line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
    }
    return line.xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
}

std::optional<MessageText::Region> MessageText::regionAt(QPointF point) const {
    const std::optional<qsizetype> position = _positionAt(point, true);
    if (!position) {
        return std::nullopt;
    }
    for (const Region &region : _regions) {
        if (*position >= region.start && *position < region.start + region.length) {
            return region;
        }
    }
    return std::nullopt;
}

Qt::CursorShape MessageText::cursorAt(QPointF point) const {
    const std::optional<Region> region = regionAt(point);
    if (region && region->tappable) {
        return Qt::PointingHandCursor;
    }
    return _positionAt(point, true) ? Qt::IBeamCursor : Qt::ArrowCursor;
}

void MessageText::press(QPointF point, QPoint global) {
    const std::optional<Region> region = regionAt(point);
    _pressed = region && region->tappable ? region : std::nullopt;
    _pressGlobal = global;
    _pressPoint = point;
    _dragging = false;
    const bool hadSelection = _anchor != _cursor;
    // Both ends collapse onto the pressed point, which drops the old selection and anchors a new
    // one.
    _anchor = _cursor = _positionAt(point, false).value_or(0);
    if (hadSelection && _callbacks.repaint) {
        _callbacks.repaint();
    }
}

void MessageText::drag(QPointF point) {
    // Small movements below the platform's drag distance leave the tap alive. Once past it, the
    // drag goes on even if the pointer returns to where it started.
    if (!_dragging && (point - _pressPoint).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    _dragging = true;
    _pressed.reset();
    _cursor = _positionAt(point, false).value_or(_cursor);
    if (_callbacks.repaint) {
        _callbacks.repaint();
    }
}

void MessageText::release(QPointF point) {
    const std::optional<Region> pressed = std::exchange(_pressed, std::nullopt);
    if (_dragging || !pressed) {
        return;
    }
    const std::optional<Region> here = regionAt(point);
    // Regions do not overlap, so kind and start are enough to tell that the release is on the
    // pressed one.
    if (here && here->kind == pressed->kind && here->start == pressed->start) {
        // This region is a copy, which matters for a spoiler: revealing it rebuilds the list of
        // regions.
        _tap(*here);
    }
}

void MessageText::doubleClick(QPointF point) {
    _pressed.reset();
    const qsizetype position = _positionAt(point, false).value_or(0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, _shown);
    finder.setPosition(position);
    // On a word's first letter the previous boundary would belong to the text before it, so the
    // position itself is the start. At offset 5 of "hi there" the boundaries found are 3 and 8.
    const bool atStart = finder.isAtBoundary() && finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem);
    const qsizetype start = atStart ? position : finder.toPreviousBoundary();
    // Looking for the start may have moved the finder, so it is put back before the end is sought.
    finder.setPosition(position);
    const qsizetype end = finder.toNextBoundary();
    _anchor = std::max<qsizetype>(start, 0);
    _cursor = end < 0 ? _shown.size() : end;
    if (_callbacks.repaint) {
        _callbacks.repaint();
    }
}

void MessageText::clearSelection() {
    _anchor = _cursor = 0;
}

// Cuts the selection part by part, so a drag across a hidden spoiler yields just the text on
// either side.
QString MessageText::selectedText() const {
    const qsizetype from = std::min(_anchor, _cursor);
    const qsizetype to = std::max(_anchor, _cursor);
    QString out;
    for (int i = 0; i < _parts.size(); ++i) {
        if (_parts[i].hidden && !_revealed) {
            continue; // not given away
        }
        const qsizetype start = std::max(from, _partStarts[i]);
        const qsizetype end = std::min(to, _partStarts[i] + _parts[i].text.size());
        if (start < end) {
            out += QStringView(_shown).mid(start, end - start);
        }
    }
    return out;
}

const QString &MessageText::hiddenHint() {
    static const QString hint = QStringLiteral("Скрытый текст, нажмите, чтобы открыть");
    return hint;
}

QString MessageText::accessibleText() const {
    QString out;
    for (const SpoilerPart &part : _parts) {
        out += part.hidden && !_revealed ? hiddenHint() : part.text;
    }
    return out;
}

void MessageText::_tap(const Region &region) {
    switch (region.kind) {
    case RegionKind::mention:
        if (_callbacks.onMentionTap) {
            _callbacks.onMentionTap(region.target, _pressGlobal);
        }
        return;
    case RegionKind::link:
        openLink(region.target);
        return;
    case RegionKind::spoiler:
        Haptics::light();
        // One flag serves the whole text, so a tap on one spoiler opens them all. Revealed parts
        // get no spoiler region, so a second tap does not hide them.
        _revealed = true;
        _relayout();
        if (_callbacks.repaint) {
            _callbacks.repaint();
        }
        return;
    }
}

void MessageText::openLink(const QString &url) {
    // Strict parsing rejects a malformed url instead of repairing it.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != u"http" && parsed.scheme() != u"https")) {
        return;
    }
    // The desktop opens it on its own; a failure is nothing to tell.
    (void)QDesktopServices::openUrl(parsed);
}

} // namespace tazu
