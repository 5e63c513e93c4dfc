/*
 * Builds the input area of a chat: a growing text field between buttons, with an optional banner
 * above and an optional panel below. Clicks, pastes and the spoiler request leave as signals, and
 * the owner answers through setters. Row state lives in a few flags plus the phase of the shared
 * record session; setTrailing, setPanelOpen and the session's changed signal all end in _applyRow,
 * which derives every control's visibility from them. The field reports its height through
 * sizeHint, so a change in line count reaches the layout by updateGeometry. Text and hint colours
 * are refreshed during painting.
 */
#include "app/ui/chat/composer/composer.h"

#include "app/ui/chat/composer/composer_media.h"
#include "app/ui/chat/composer/mention_suggestions.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/glass.h"

#include <QAbstractTextDocumentLayout>
#include <algorithm>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QVBoxLayout>

namespace tazu {

namespace {

const QString kPlaceholder = QStringLiteral("Сообщение");
constexpr int kFieldPx = 15;
constexpr int kFieldPadH = 6;
constexpr int kFieldPadV = 12;
constexpr int kRowMargin = 4;
constexpr int kComposerGap = 8;
constexpr int kBannerBarWidth = 2;
constexpr int kBannerBarHeight = 34;

IconButton *rowButton(const Icon &icon, const QString &tooltip, QWidget *parent) {
    auto *button = new IconButton(icon, tooltip, parent);
    // A click leaves the keyboard focus in the field.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// The banner's icon and the bar beside it, in the primary colour.
class Composer::BannerIcon final : public QWidget {
public:
    // Width is 24 for the icon, 12 of space and 2 for the bar, 38 in all. paintEvent repeats these
    // numbers, with the bar at x = 36, so they must change together.
    explicit BannerIcon(QWidget *parent) : QWidget(parent) { setFixedSize(24 + 12 + kBannerBarWidth, kBannerBarHeight); }
    void setIcon(const Icon &icon) {
        _icon = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const QColor primary = kit::colour(ThemeManager::of(this).scheme.primary);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centred against the bar: (34 - 24) / 2 puts the icon 5 px from the top.
        _icon.paint(painter, QRectF(0, (height() - 24) / 2.0, 24, 24), primary);
        painter.fillRect(QRectF(36, 0, kBannerBarWidth, kBannerBarHeight), primary);
    }

private:
    Icon _icon;
};

ComposerField::ComposerField(QWidget *parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(kPlaceholder);
    setFont(kit::font(kFieldPx));
    setTabChangesFocus(true);
    // Past six lines the text scrolls with the caret.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With a fixed vertical policy the height is exactly what sizeHint gives, so the field grows
    // only when updateGeometry makes the layout ask again.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The padding lies outside the document, which is why _fitDocument zeroes the document's own
    // margin and _heightFor adds the vertical padding back.
    setViewportMargins(kFieldPadH, kFieldPadV, kFieldPadH, kFieldPadV);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    _fitDocument();
}

void ComposerField::adopt(QTextDocument &text) {
    // QPlainTextEdit works only with a plain text layout, so this must precede setDocument. A
    // document that already has one, such as one adopted before, keeps it.
    if (!qobject_cast<QPlainTextDocumentLayout *>(text.documentLayout())) {
        text.setDocumentLayout(new QPlainTextDocumentLayout(&text));
    }
    // Line heights in the document must match the field's font metrics, from which _heightFor
    // computes.
    text.setDefaultFont(font());
    setDocument(&text);
    _fitDocument();
    moveCursor(QTextCursor::End);
    // The new text may have another number of lines without its layout signalling a change, so the
    // size is asked for again here.
    updateGeometry();
}

// Works on the current document only: margin and connection belong to that document and its
// layout, so it has to run again after each setDocument.
void ComposerField::_fitDocument() {
    document()->setDocumentMargin(0);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

// Padding counts once above and once below: three lines at a spacing of 18 give 3 * 18 + 2 * 12 =
// 78.
int ComposerField::_heightFor(int lines) const {
    return lines * fontMetrics().lineSpacing() + 2 * kFieldPadV;
}

// The clamp keeps an empty document one line high and stops growth at kMaxLines: 4 lines stay 4, 9
// become 6.
QSize ComposerField::sizeHint() const {
    // A plain text document measures its size in lines.
    const int lines = std::clamp(static_cast<int>(document()->documentLayout()->documentSize().height()), 1, kMaxLines);
    return {200, _heightFor(lines)};
}

QSize ComposerField::minimumSizeHint() const {
    return {60, _heightFor(1)};
}

const QStringList &ComposerField::pictureTypes() {
    // Order is priority: insertFromMimeData takes the first type on offer, so PNG wins over JPEG
    // when both are there.
    static const QStringList types{QStringLiteral("image/png"),  QStringLiteral("image/bmp"),
                                   QStringLiteral("image/jpg"),  QStringLiteral("image/tiff"),
                                   QStringLiteral("image/gif"),  QStringLiteral("image/jpeg"),
                                   QStringLiteral("image/webp")};
    return types;
}

// The base class accepts text only; without this, Paste would be disabled and drops refused for
// data that holds just a picture.
bool ComposerField::canInsertFromMimeData(const QMimeData *source) const {
    return source->hasImage() || std::ranges::any_of(pictureTypes(), [source](const QString &type) {
               return source->hasFormat(type);
           }) || QPlainTextEdit::canInsertFromMimeData(source);
}

// Tries encoded bytes first, passed on unchanged, then a decoded image, then the base class's
// text. A picture therefore wins over text offered with it, and none ever enters the document.
void ComposerField::insertFromMimeData(const QMimeData *source) {
    for (const QString &type : pictureTypes()) {
        if (source->hasFormat(type)) {
            const QByteArray bytes = source->data(type);
            // An offered type without bytes ends the paste silently, which keeps the signal's
            // promise of at least one byte.
            if (!bytes.isEmpty()) {
                emit picturePasted(type, bytes);
            }
            return;
        }
    }
    if (source->hasImage()) {
        // Only a decoded picture on offer: it goes as PNG.
        const QImage image = qvariant_cast<QImage>(source->imageData());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A null image or a failed encoding emits nothing, for the same promise.
        if (!image.isNull() && image.save(&buffer, "PNG") && !bytes.isEmpty()) {
            emit picturePasted(QStringLiteral("image/png"), bytes);
        }
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void ComposerField::contextMenuEvent(QContextMenuEvent *event) {
    QMenu *menu = createStandardContextMenu(event->pos());
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (textCursor().hasSelection()) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Спойлер"), this, &ComposerField::spoilerAsked);
    }
    menu->popup(event->globalPos());
}

// Stacks banner, mention suggestions and input row in one column; setPanel later appends below
// them. The session is held by reference and must outlive the composer.
Composer::Composer(RecordSession &session, QWidget *parent) : QWidget(parent), _session(session) {
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);

    _banner = new QWidget(this);
    auto *bannerRow = new QHBoxLayout(_banner);
    bannerRow->setContentsMargins(14, 6, 4, 0);
    bannerRow->setSpacing(kComposerGap);
    _bannerIcon = new BannerIcon(_banner);
    bannerRow->addWidget(_bannerIcon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    _bannerTitle = new TextLabel(QString(), 14, QFont::Medium, TextLabel::Tone::primary, _banner);
    _bannerPreview = new TextLabel(QString(), 14, QFont::Normal, TextLabel::Tone::normal, _banner);
    texts->addWidget(_bannerTitle);
    texts->addWidget(_bannerPreview);
    bannerRow->addLayout(texts, 1);
    IconButton *close = rowButton(Glyphs::close(), QStringLiteral("Закрыть"), _banner);
    bannerRow->addWidget(close);
    connect(close, &IconButton::clicked, this, &Composer::bannerClosed);
    _banner->hide();
    _column->addWidget(_banner);
    _mentions = new MentionSuggestions(this);
    _column->addWidget(_mentions);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(kRowMargin, kRowMargin, kRowMargin, kRowMargin);
    row->setSpacing(0);
    _attach = rowButton(Glyphs::attach(), QStringLiteral("Фото, видео, файл"), this);
    _emoji = rowButton(Glyphs::smiley(), QStringLiteral("Смайлики и стикеры"), this);
    _keyboard = rowButton(Glyphs::keyboard(), QStringLiteral("Клавиатура"), this);
    _keyboard->hide();
    _field = new ComposerField(this);
    _send = rowButton(Glyphs::send(), QStringLiteral("Отправить"), this);
    _save = rowButton(Glyphs::check(), QStringLiteral("Сохранить"), this);
    _record = new RecordButton(session, this);
    _recordingBar = new RecordingBar(session, this);
    _recordingBar->hide();
    _gap = new QWidget(this);
    _gap->setFixedWidth(kComposerGap);
    // Bottom alignment keeps the buttons beside the last line while the field grows upwards.
    row->addWidget(_attach, 0, Qt::AlignBottom);
    row->addWidget(_emoji, 0, Qt::AlignBottom);
    row->addWidget(_keyboard, 0, Qt::AlignBottom);
    row->addWidget(_field, 1, Qt::AlignBottom);
    // Field and recording bar have the same stretch, and _applyRow shows just one of them, so
    // either fills the middle of the row.
    row->addWidget(_recordingBar, 1, Qt::AlignBottom);
    row->addWidget(_send, 0, Qt::AlignBottom);
    row->addWidget(_save, 0, Qt::AlignBottom);
    row->addWidget(_record, 0, Qt::AlignBottom);
    row->addWidget(_gap);
    _column->addLayout(row);
    // Runs _applyRow, which touches every widget of the row, so it has to come after all of them
    // are created.
    setTrailing(false, false, true);

    connect(_attach, &IconButton::clicked, this, &Composer::attachClicked);
    connect(_emoji, &IconButton::clicked, this, &Composer::emojiClicked);
    // Smiley and keyboard send one signal, as do send and save below; the receiver tells the cases
    // apart by its own state.
    connect(_keyboard, &IconButton::clicked, this, &Composer::emojiClicked);
    connect(_send, &IconButton::clicked, this, &Composer::sendClicked);
    connect(_save, &IconButton::clicked, this, &Composer::sendClicked);
    connect(&session, &RecordSession::changed, this, [this] {
        _applyRow();
        _applyHint();
    });
}

// Without a banner the old texts stay in the hidden labels, so bannerTitle checks bannerShown
// before reading them.
void Composer::setBanner(const std::optional<Banner> &banner) {
    _banner->setVisible(banner.has_value());
    if (banner) {
        _bannerIcon->setIcon(banner->icon);
        _bannerTitle->setText(banner->title);
        _bannerPreview->setText(banner->preview);
    }
}

bool Composer::bannerShown() const {
    // Asks relative to the composer, so the answer holds even while the composer itself is not on
    // screen.
    return _banner->isVisibleTo(this);
}

QString Composer::bannerTitle() const {
    return bannerShown() ? _bannerTitle->text() : QString();
}

void Composer::setTrailing(bool hasText, bool editing, bool recordAllowed) {
    _hasText = hasText;
    _editing = editing;
    _recordAllowed = recordAllowed;
    _applyRow();
}

// Recording overrides everything else. Otherwise text or an edit brings send or save; with
// neither, the record button shows if allowed, else the gap. An edit with its text cleared, for
// example, has _hasText false and _editing true: save shows, while send, record and gap hide.
void Composer::_applyRow() {
    // The button keeps its place and identity in both rows, so a held press goes on.
    const bool recording = _session.phase() != RecPhase::idle;
    const bool send = !recording && (_hasText || _editing);
    _attach->setVisible(!recording);
    _emoji->setVisible(!recording && !_panelOpen);
    _keyboard->setVisible(!recording && _panelOpen);
    // The part that comes takes the keyboard before the one it replaces hides: hidden with the focus, that
    // would pass it on down the window's chain (the chat list's search).
    const bool keyboard = _field->hasFocus() || _recordingBar->hasFocus();
    QWidget *shown = recording ? static_cast<QWidget *>(_recordingBar) : _field;
    shown->show();
    // Focus moves only if one of the two parts had it; focus elsewhere is left alone.
    if (keyboard) {
        shown->setFocus();
    }
    (recording ? static_cast<QWidget *>(_field) : _recordingBar)->hide();
    _send->setVisible(send && !_editing);
    _save->setVisible(!recording && _editing);
    // While recording, the button shows even if _recordAllowed has turned false, since the running
    // recording still needs it.
    _record->setVisible(recording || (!send && _recordAllowed));
    _gap->setVisible(!recording && !send && !_recordAllowed);
}

void Composer::_applyHint() {
    _field->setPlaceholderText(_session.hint().value_or(kPlaceholder));
    // The hint's colour is chosen in paintEvent, so the composer itself must repaint, not just the
    // field.
    update();
}

void Composer::setPanel(QWidget *panel) {
    // Setting the same panel again must stop here, or the delete below would destroy the panel
    // just passed in.
    if (_panel == panel) {
        return;
    }
    // The composer owns the panel: a replaced one is destroyed at once, and null simply removes
    // it. _panelOpen survives, so a panel set while it is true appears immediately.
    delete _panel;
    _panel = panel;
    if (_panel) {
        _column->addWidget(_panel);
        _panel->setVisible(_panelOpen);
    }
}

void Composer::setPanelOpen(bool open) {
    _panelOpen = open;
    _applyRow();
    if (_panel) {
        _panel->setVisible(open);
    }
}

IconButton &Composer::emojiButton() const {
    return _panelOpen ? *_keyboard : *_emoji;
}

IconButton &Composer::sendButton() const {
    // Follows what _applyRow last showed: send is returned whenever save is hidden, even if send
    // is hidden too.
    return _save->isVisibleTo(this) ? *_save : *_send;
}

void Composer::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    // The field's text and hint follow the theme, read at paint time like every kit widget.
    const QColor text = kit::colour(theme.scheme.onSurface);
    // A recording's hint stands in the placeholder's place, in the primary colour.
    const QColor hint = kit::colour(_session.hint() ? theme.scheme.primary : theme.scheme.onSurfaceVariant);
    // Setting a palette causes another repaint, so it is done only when a colour differs;
    // otherwise each paint would ask for the next.
    if (QPalette palette = _field->palette(); palette.color(QPalette::Text) != text ||
                                              palette.color(QPalette::PlaceholderText) != hint) {
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::PlaceholderText, hint);
        _field->setPalette(palette);
    }
    QPainter painter(this);
    Glass::over(painter, *this, kit::colour(theme.scheme.surface));
}

} // namespace tazu
