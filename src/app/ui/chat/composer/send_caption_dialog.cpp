/*
 * Lets the user look over a batch, choose a quality for each video, write a caption and confirm.
 * The per-item state lives in maps keyed by the index in `_items`, and `_refresh` derives the
 * widgets from it after each change. Once shown, the dialog probes the videos one by one; the main
 * button then first compresses those that need it and, on a further press, sends. `_send` puts the
 * answer into the slot shared with the caller and finishes the dialog, while any other way out
 * leaves the slot empty.
 */
#include "app/ui/chat/composer/send_caption_dialog.h"

#include "app/data/media_format.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/drop_down.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/text_lines.h"
#include "app/ui/kit/theme_manager.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QBuffer>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

const QString kPhotoTitle = QStringLiteral("Отправить фото");
const QString kVideoTitle = QStringLiteral("Отправить видео");
const QString kFileTitle = QStringLiteral("Отправить файл");
const QString kManyTitle = QStringLiteral("Отправить: ");
const QString kCaptionCancel = QStringLiteral("Отмена");
const QString kPrepare = QStringLiteral("Подготовить");
const QString kSend = QStringLiteral("Отправить");
const QString kCaptionHint = QStringLiteral("Подпись");
const QString kAlbumHint = QStringLiteral("Фото и видео будут собраны в альбомы до 10 файлов");
const QString kCompressing = QStringLiteral("Сжимаю видео: ");
const QString kProbeFailed = QStringLiteral("Не удалось прочитать видео. Можно отправить оригинал");
const QString kCompressFailed = QStringLiteral("Не удалось сжать видео. Повтори подготовку или выбери «Оригинал»");
const QString kReading = QStringLiteral("Читаю параметры видео…");
const QString kNoEstimate = QStringLiteral("Не удалось оценить размер");
const QString kUnchanged = QStringLiteral(" · без изменений");
const QString kAbout = QStringLiteral(" → примерно ");
const QString kReady = QStringLiteral(" · готово");
const QString kAlreadySmaller = QStringLiteral(" · исходник уже компактнее, размер без изменений");
const QString kTooLargeVideo = QStringLiteral("Выбери более сильное сжатие или отправь как «Файл напрямую».");
const QString kTooLargeFile = QStringLiteral("Отправь как «Файл напрямую» через меню скрепки.");

constexpr int kContentWidth = 360;
// The panel rises this far into place as it appears.
constexpr int kRise = 24;
constexpr int kStripHeight = 120;
constexpr int kStripGap = 6;
constexpr double kStripRadius = 8;
constexpr int kRowIcon = 24;
constexpr int kGap = 12;
constexpr int kCaptionLinesMax = 3;
// Audio is estimated at this rate beside the video's, plus the container's share.
constexpr double kAudioBitrate = 96'000;
constexpr double kContainerShare = 1.04;

// The limit in MiB with one decimal.
QString limitText() {
    return QString::number(static_cast<double>(kSendLimit) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" МБ");
}

// The photos of the batch side by side, each cropped to a square.
class PhotoStrip final : public QWidget {
public:
    PhotoStrip(const QList<QByteArray> &photos, QWidget *parent) : QWidget(parent) {
        for (const QByteArray &bytes : photos) {
            QBuffer buffer;
            buffer.setData(bytes);
            QImageReader reader(&buffer);
            const QSize size = reader.size();
            // `size()` comes from the header where the format allows it, before any decoding. The
            // shorter side becomes 240, twice the box, to stay sharp on dense screens: 4000 x 3000
            // is decoded to 320 x 240.
            if (size.isValid() && !size.isEmpty()) {
                // Decoded straight to the strip's size.
                reader.setScaledSize(size.scaled(kStripHeight * 2, kStripHeight * 2, Qt::KeepAspectRatioByExpanding));
            }
            // Bytes that cannot be decoded give a null image, which is still appended, so the
            // photo keeps its place and shows as an empty square.
            _pictures.append(reader.read());
        }
        // One gap fewer than pictures: three photos take 3 * 126 - 6 = 372 px. The list must not
        // be empty, or the width would be negative.
        setFixedSize(static_cast<int>(_pictures.size()) * (kStripHeight + kStripGap) - kStripGap, kStripHeight);
    }
    [[nodiscard]] int count() const { return static_cast<int>(_pictures.size()); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const AppTheme &theme = ThemeManager::of(this);
        for (int i = 0; i < _pictures.size(); ++i) {
            const QRectF box(i * (kStripHeight + kStripGap), 0, kStripHeight, kStripHeight);
            QPainterPath clip;
            clip.addRoundedRect(box, kStripRadius, kStripRadius);
            // The clip has to be undone after each picture, since the next box lies outside it.
            painter.save();
            painter.setClipPath(clip);
            painter.fillRect(box, kit::colour(theme.scheme.surfaceContainerHighest));
            const QImage &picture = _pictures[i];
            if (!picture.isNull()) {
                const double side = std::min(picture.width(), picture.height());
                // The middle square of the picture: for 320 x 240 the side is 240 and the source
                // starts at x = 40, y = 0.
                const QRectF source((picture.width() - side) / 2, (picture.height() - side) / 2, side, side);
                painter.drawImage(box, picture, source);
            }
            painter.restore();
        }
    }

private:
    QList<QImage> _pictures;
};

// A muted icon of the theme.
class RowIcon final : public QWidget {
public:
    RowIcon(Icon icon, QWidget *parent) : QWidget(parent), _icon(std::move(icon)) {
        setFixedSize(kRowIcon, kRowIcon);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        _icon.paint(painter, rect(), kit::colour(ThemeManager::of(this).scheme.onSurfaceVariant));
    }

private:
    Icon _icon;
};

} // namespace

// Plain text in at most a few lines, the last one cut with an ellipsis:
// names are never read as markup.
class SendCaptionDialog::Lines final : public QWidget {
public:
    Lines(int maxLines, int pixelSize, bool muted, QWidget *parent)
        : QWidget(parent), _maxLines(maxLines), _muted(muted) {
        _font.setPixelSize(pixelSize);
        // The width hint is ignored, so a long file name is wrapped or cut instead of widening the
        // dialog.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        _fit();
    }
    void setText(const QString &text) {
        if (text != _text) {
            _text = text;
            _fit();
            update();
        }
    }
    [[nodiscard]] const QString &text() const { return _text; }
    // Both `_fit` and painting take their lines from here, so the height set always matches the
    // lines drawn.
    [[nodiscard]] QStringList shown() const { return wrappedLines(_text, _font, width(), _maxLines); }

protected:
    // A new width can change the wrapping and so the height. The height has no influence on the
    // wrapping, so the resize that `_fit` may cause settles at once.
    void resizeEvent(QResizeEvent *) override { _fit(); }
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const AppTheme &theme = ThemeManager::of(this);
        painter.setFont(_font);
        painter.setPen(kit::colour(_muted ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface));
        const QFontMetrics metrics(_font);
        int y = 0;
        for (const QString &line : shown()) {
            painter.drawText(QRect(0, y, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.height();
        }
    }

private:
    void _fit() {
        // Before the first layout there is no width to wrap at, and an empty text may give no
        // lines; one line's height is kept in both cases.
        const int lines = std::max<qsizetype>(1, width() > 0 ? shown().size() : 1);
        setFixedHeight(QFontMetrics(_font).height() * static_cast<int>(lines));
    }

    QFont _font;
    QString _text;
    int _maxLines;
    bool _muted;
};

// One item that is not a photo: icon, name and size; for a video also its
// quality, the size line and the last error.
struct SendCaptionDialog::Row {
    // The widgets belong to the dialog's content, and the row merely points at them. For a plain
    // file all three stay null, which is why the readers test them.
    DropDown *box = nullptr;
    Lines *line = nullptr;
    TextLabel *error = nullptr;
};

SendCaptionDialog::SendCaptionDialog(QWidget *host, QList<Outgoing> items, QString initialCaption, Answer answer)
    : ModalLayer(host, {kit::kDialogRadius, kit::kDialogRadius}, true), _items(std::move(items)),
      _answer(std::move(answer)), _cancellation(std::make_shared<VideoCancellation>()) {
    // Set before the first `_refresh`, so a dialog with videos opens with the main button disabled
    // and its size lines saying that they are being read. Without videos it can send at once.
    _probing = std::ranges::any_of(_items, [](const Outgoing &item) { return item.kind == u"video"; });
    _build(initialCaption);
    _refresh();
    // Work still running is stopped as soon as a choice is made, not just when the dialog is
    // destroyed.
    connect(this, &ModalLayer::chosen, this, &SendCaptionDialog::_dispose);
    // Once the dialog is shown: the caption takes the keys and probing starts.
    QTimer::singleShot(0, this, [this] {
        _caption->setFocus();
        if (_probing) {
            startDetached(_probeVideos(QPointer<SendCaptionDialog>(this)), QStringLiteral("Видео"));
        }
    });
}

SendCaptionDialog::~SendCaptionDialog() {
    _dispose();
}

void SendCaptionDialog::_build(const QString &initialCaption) {
    auto *column = new QVBoxLayout(panel());
    column->setContentsMargins(kit::kDialogPadding, kit::kDialogPadding, kit::kDialogPadding, kit::kDialogPadding);
    column->setSpacing(kGap);
    _title = new TextLabel(title(), kit::kDialogTitlePx, QFont::Normal, TextLabel::Tone::normal);
    column->addWidget(_title);

    auto *content = new QWidget;
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(kGap);

    QList<QByteArray> photos;
    for (const Outgoing &item : _items) {
        if (item.kind == u"photo") {
            photos.append(item.bytes);
        }
    }
    if (!photos.isEmpty()) {
        auto *strip = new QScrollArea;
        strip->setFrameShape(QFrame::NoFrame);
        strip->setFocusPolicy(Qt::NoFocus);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        strip->setFixedHeight(kStripHeight + strip->horizontalScrollBar()->sizeHint().height());
        strip->setAttribute(Qt::WA_TranslucentBackground);
        strip->viewport()->setAutoFillBackground(false);
        _strip = new PhotoStrip(photos, strip);
        strip->setWidget(_strip);
        body->addWidget(strip);
    }

    // Rows are keyed by the item's index, and photos leave holes: for a photo, a video and a
    // document the keys are 1 and 2.
    for (int i = 0; i < _items.size(); ++i) {
        const Outgoing &item = _items[i];
        if (item.kind == u"photo") {
            continue;
        }
        const bool video = item.kind == u"video";
        auto row = std::make_unique<Row>();
        auto *line = new QHBoxLayout;
        line->setSpacing(kGap);
        line->addWidget(new RowIcon(video ? Glyphs::videocam() : Glyphs::document(), content), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new Lines(1, kit::kRowTitlePx, false, content);
        name->setText(item.name);
        texts->addWidget(name);
        texts->addWidget(new TextLabel(formatBytes(item.size), kit::kRowSubtitlePx, QFont::Normal,
                                       TextLabel::Tone::variant, content));
        if (video) {
            QStringList labels;
            for (const VideoQuality quality : kVideoQualities) {
                labels.append(qualityLabel(quality));
            }
            row->box = new DropDown(labels, content);
            // The enum's value serves as the index in the box, here and in `_refresh`, so
            // `VideoQuality` and `kVideoQualities` must keep the same order.
            row->box->setCurrentIndex(static_cast<int>(VideoQuality::balanced));
            row->box->setMinimumSize(row->box->sizeHint());
            connect(row->box, &DropDown::activated, this,
                    [this, i](int index) { _choose(i, kVideoQualities.at(static_cast<size_t>(index))); });
            texts->addWidget(row->box, 0, Qt::AlignLeft);
            row->line = new Lines(2, kit::kRowSubtitlePx, true, content);
            texts->addWidget(row->line);
            row->error = new TextLabel(QString(), kit::kRowSubtitlePx, QFont::Normal, TextLabel::Tone::error, content);
            row->error->setWordWrap(true);
            texts->addWidget(row->error);
        }
        line->addLayout(texts, 1);
        body->addLayout(line);
        _rows.emplace(i, std::move(row));
    }

    _progressBox = new QWidget(content);
    auto *progress = new QVBoxLayout(_progressBox);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    _progressBar = new LinearProgress(_progressBox);
    progress->addWidget(_progressBar);
    _progressLabel = new Lines(2, kit::kRowSubtitlePx, true, _progressBox);
    progress->addWidget(_progressLabel);
    body->addWidget(_progressBox);

    // Starts empty; `_refresh` fills it with one notice for each item over the limit.
    _noticeBox = new QVBoxLayout;
    _noticeBox->setSpacing(6);
    body->addLayout(_noticeBox);

    _albumHint = new TextLabel(kAlbumHint, kit::kRowSubtitlePx, QFont::Normal, TextLabel::Tone::variant, content);
    _albumHint->setWordWrap(true);
    body->addWidget(_albumHint);

    _caption = new QPlainTextEdit(content);
    _caption->setPlaceholderText(kCaptionHint);
    _caption->setPlainText(initialCaption);
    _caption->setFrameShape(QFrame::NoFrame);
    _caption->setTabChangesFocus(true);
    // The field would otherwise take Enter as a new line before the dialog could treat it as
    // sending.
    _caption->installEventFilter(this);
    const auto fitCaption = [this] {
        const int lines = std::clamp(_caption->document()->lineCount(), 1, kCaptionLinesMax);
        // Up to three lines grow the field; beyond that it scrolls.
        _caption->setVerticalScrollBarPolicy(_caption->document()->lineCount() > kCaptionLinesMax
                                                 ? Qt::ScrollBarAsNeeded
                                                 : Qt::ScrollBarAlwaysOff);
        const QMargins margins = _caption->contentsMargins();
        _caption->setFixedHeight(lines * _caption->fontMetrics().lineSpacing() +
                                 2 * static_cast<int>(_caption->document()->documentMargin()) + margins.top() +
                                 margins.bottom());
    };
    connect(_caption, &QPlainTextEdit::textChanged, this, fitCaption);
    // The initial caption was set before the signal was connected, so the first fit is made by
    // hand.
    fitCaption();
    body->addWidget(_caption);

    _scroll = new QScrollArea;
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidgetResizable(true);
    _scroll->setWidget(content);
    _scroll->setFixedWidth(kContentWidth);
    _scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // The scroll area alone has a stretch, so in a low window it is the part that shrinks while
    // the title and the buttons stay in view.
    column->addWidget(_scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    _cancel = new Button(Button::Kind::text, kCaptionCancel);
    // Dismissing leaves `*_answer` untouched, and the caller takes the empty slot as not
    // confirmed.
    connect(_cancel, &Button::clicked, this, &ModalLayer::dismiss);
    buttons->addWidget(_cancel);
    _main = new Button(Button::Kind::text, kSend);
    connect(_main, &Button::clicked, this, &SendCaptionDialog::_send);
    buttons->addWidget(_main);
    column->addLayout(buttons);

    // The caption's colours follow the theme.
    const AppTheme &theme = ThemeManager::of(this);
    QPalette palette = _caption->palette();
    palette.setColor(QPalette::Base, kit::colour(theme.scheme.surfaceContainerHighest));
    palette.setColor(QPalette::Text, kit::colour(theme.scheme.onSurface));
    palette.setColor(QPalette::PlaceholderText, kit::colour(theme.scheme.onSurfaceVariant));
    _caption->setPalette(palette);
}

QString SendCaptionDialog::title() const {
    // Several items are counted whatever their kinds; a single one is named by its kind.
    if (_items.size() != 1) {
        return kManyTitle + QString::number(_items.size());
    }
    const QString &kind = _items.constFirst().kind;
    return kind == u"photo" ? kPhotoTitle : kind == u"video" ? kVideoTitle : kFileTitle;
}

int SendCaptionDialog::stripPhotos() const {
    // `_strip` is created in `_build` as a PhotoStrip, and only when the batch has photos; that
    // makes the cast valid and the null test necessary.
    return _strip ? static_cast<const PhotoStrip *>(_strip)->count() : 0;
}

// Null for a photo, for a plain file and for an index outside the batch.
DropDown *SendCaptionDialog::qualityBox(int index) const {
    const auto row = _rows.find(index);
    return row == _rows.end() ? nullptr : row->second->box;
}

QString SendCaptionDialog::sizeLine(int index) const {
    const auto row = _rows.find(index);
    return row == _rows.end() || !row->second->line ? QString() : row->second->line->text();
}

QString SendCaptionDialog::errorLine(int index) const {
    // `isHidden` tells whether the label itself was hidden. `isVisible` would also be false while
    // the dialog as a whole is not yet shown.
    const auto row = _rows.find(index);
    return row == _rows.end() || !row->second->error || row->second->error->isHidden() ? QString()
                                                                                        : row->second->error->text();
}

QStringList SendCaptionDialog::notices() const {
    QStringList texts;
    for (const TextLabel *notice : _notices) {
        texts.append(notice->text());
    }
    return texts;
}

bool SendCaptionDialog::albumHintShown() const {
    return !_albumHint->isHidden();
}

QString SendCaptionDialog::progressText() const {
    return _progressBox->isHidden() ? QString() : _progressLabel->text();
}

// The size that would really be sent: the prepared result once there is one, else the source.
qint64 SendCaptionDialog::_sendSize(int index) const {
    const auto prepared = _prepared.constFind(index);
    return prepared != _prepared.cend() ? prepared->size : _items[index].size;
}

// The map holds just the qualities the user chose; a missing entry means balanced, the same value
// the box starts with.
VideoQuality SendCaptionDialog::_quality(int index) const {
    return _qualities.value(index, VideoQuality::balanced);
}

// Decides between the two roles of the main button. With one video set to original and another on
// balanced but not yet compressed it is true; once the second is prepared it becomes false.
bool SendCaptionDialog::_needsVideo() const {
    for (int i = 0; i < _items.size(); ++i) {
        if (_items[i].kind == u"video" && _quality(i) != VideoQuality::original && !_prepared.contains(i)) {
            return true;
        }
    }
    return false;
}

QList<int> SendCaptionDialog::_oversized() const {
    QList<int> over;
    for (int i = 0; i < _items.size(); ++i) {
        // A video still to be compressed has no final size yet.
        const bool unknown =
            _items[i].kind == u"video" && _quality(i) != VideoQuality::original && !_prepared.contains(i);
        // The limit itself is still allowed: an item of exactly `kSendLimit` bytes is not listed.
        if (!unknown && _sendSize(i) > kSendLimit) {
            over.append(i);
        }
    }
    return over;
}

// The order of the cases matters. The original quality wins over any result, and a finished result
// wins over the estimate; since `_choose` drops the old result, the one found here belongs to the
// chosen quality.
QString SendCaptionDialog::_videoLine(int index) const {
    const qint64 source = _items[index].size;
    const VideoQuality quality = _quality(index);
    if (quality == VideoQuality::original) {
        return formatBytes(source) + kUnchanged;
    }
    if (const auto prep = _prepared.constFind(index); prep != _prepared.cend()) {
        return prep->compressed ? formatBytes(source) + QStringLiteral(" → ") + formatBytes(prep->size) + kReady
                                : formatBytes(prep->size) + kAlreadySmaller;
    }
    const auto compression = _compressions.find(index);
    if (compression == _compressions.end()) {
        // No opened video means that its probe has not come round yet or that it failed;
        // `_probing` tells which, once the whole pass is over.
        return _probing ? kReading : kNoEstimate;
    }
    const double seconds = compression->second->info().seconds;
    // Bits per second times seconds, divided by 8 for bytes, plus the container's share. At a
    // video rate of 1,000,000 and 60 seconds: 1,096,000 * 60 / 8 * 1.04 = 8,548,800 bytes.
    const double estimate =
        std::ceil((static_cast<double>(videoBitrate(quality)) + kAudioBitrate) * seconds / 8 * kContainerShare);
    // An estimate above the source is shown as the source's size.
    return formatBytes(source) + kAbout + formatBytes(std::min(source, static_cast<qint64>(estimate)));
}

// Brings the widgets in line with the state, so whoever changes a quality, a result, an error or
// the progress calls it afterwards. It can run many times during one compression.
void SendCaptionDialog::_refresh() {
    _title->setText(title());
    for (const auto &[index, row] : _rows) {
        if (!row->box) {
            continue;
        }
        row->box->setCurrentIndex(static_cast<int>(_quality(index)));
        // Locked while compressing: the coroutine has already read the quality it works with, and
        // a change meanwhile would let a result of the old quality be stored under the new one.
        row->box->setEnabled(!_preparing);
        row->line->setText(_videoLine(index));
        // Choosing the original hides the error but keeps it in `_errors`, so it shows again when
        // another quality is picked.
        const QString error = _quality(index) == VideoQuality::original ? QString() : _errors.value(index);
        row->error->setText(error);
        row->error->setVisible(!error.isEmpty());
    }
    _progressBox->setVisible(_preparing);
    _progressBar->setValue(_progress);
    _progressLabel->setText(kCompressing + QString::number(std::lround(_progress * 100)) + QStringLiteral("% · ") +
                            _currentName.value_or(QString()));

    // The notices are made anew each time. Deleting a label also takes it out of its layout, and
    // the list has to be cleared with it, since `notices()` reads through these pointers.
    qDeleteAll(_notices);
    _notices.clear();
    for (const int index : _oversized()) {
        const Outgoing &item = _items[index];
        auto *notice = new TextLabel(QStringLiteral("«") + item.name + QStringLiteral("»: готовый файл ") +
                                         formatBytes(_sendSize(index)) + QStringLiteral(", предел — ") + limitText() +
                                         QStringLiteral(". ") + (item.kind == u"video" ? kTooLargeVideo : kTooLargeFile),
                                     kit::kRowSubtitlePx, QFont::Normal, TextLabel::Tone::error);
        notice->setWordWrap(true);
        _noticeBox->addWidget(notice);
        // Counted by the layout at once, not after the next turn.
        notice->show();
        _notices.append(notice);
    }
    const auto media = std::ranges::count_if(
        _items, [](const Outgoing &item) { return item.kind == u"photo" || item.kind == u"video"; });
    _albumHint->setVisible(media > 1);

    const bool needs = _needsVideo();
    _main->setText(needs ? kPrepare : kSend);
    // Preparing stays possible while some other item is over the limit, because it sends nothing;
    // sending needs the list of oversized items to be empty.
    _main->setEnabled(!_probing && !_preparing && (needs || _oversized().isEmpty()));
    // Comes last, because the panel's height depends on the texts and boxes changed above.
    _place();
}

QRect SendCaptionDialog::_panelRect(double t) const {
    QLayout *layout = panel()->layout();
    QLayout *content = _scroll->widget()->layout();
    // Measured as if the scroll bar showed, so that showing it never rewraps a line out of view.
    const int narrowest = kContentWidth - _scroll->verticalScrollBar()->sizeHint().width();
    const int contentHeight =
        content->hasHeightForWidth() ? content->totalHeightForWidth(narrowest) : content->totalSizeHint().height();
    const int w = std::min(kContentWidth + 2 * kit::kDialogPadding, std::max(0, width() - 2 * kit::kDialogMargin));
    // The layout's hint counts the scroll area by its own hint, so that share is swapped for the
    // content's real height: 300 - 150 + 400 = 550. A window too low for this caps the height, and
    // the content scrolls.
    const int h = std::min(layout->sizeHint().height() - _scroll->sizeHint().height() + contentHeight,
                           std::max(0, height() - 2 * kit::kDialogMargin));
    // At t = 0 the panel sits 24 px below its place, at 0.5 it is 12 px below, and at 1 it has
    // arrived.
    const int rise = static_cast<int>(std::lround(kRise * (1 - t)));
    return {(width() - w) / 2, (height() - h) / 2 + rise, w, h};
}

bool SendCaptionDialog::_enterSends(const QKeyEvent &event) const {
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    // An input method composing in the caption keeps its Enter.
    const bool composing = !_caption->textCursor().block().layout()->preeditAreaText().isEmpty();
    // Shift+Enter is left to the caption as a line break; the other modifiers do not keep Enter
    // from sending.
    return enter && !(event.modifiers() & Qt::ShiftModifier) && !composing;
}

bool SendCaptionDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _caption && event->type() == QEvent::KeyPress) {
        if (_enterSends(static_cast<const QKeyEvent &>(*event))) {
            _send();
            return true;
        }
        // False lets the caption handle the key itself; the base class does not get to see the
        // caption's other key presses through this filter.
        return false;
    }
    return ModalLayer::eventFilter(watched, event);
}

// Gets the keys that the focused widget leaves unhandled, so Enter also works when the focus is
// not in the caption.
void SendCaptionDialog::keyPressEvent(QKeyEvent *event) {
    if (_enterSends(*event)) {
        _send();
        event->accept();
        return;
    }
    ModalLayer::keyPressEvent(event);
}

void SendCaptionDialog::_choose(int index, VideoQuality quality) {
    _qualities.insert(index, quality);
    // The result was made at the earlier quality, so it is dropped and the button may turn back to
    // preparing. The opened video stays in `_compressions`, so it need not be probed again.
    _prepared.remove(index);
    _refresh();
}

void SendCaptionDialog::_send() {
    // Enter arrives here without passing the button, so its disabled state is not enough.
    // `_preparing` keeps a second compression from starting beside the first, and `_sent` keeps
    // the answer from being given twice.
    if (_probing || _preparing || _sent) {
        return;
    }
    if (_needsVideo()) {
        startDetached(_prepareVideos(QPointer<SendCaptionDialog>(this)), QStringLiteral("Видео"));
        return;
    }
    // The same holds for the limit: Enter could otherwise send an oversized item although the
    // button is disabled.
    if (!_oversized().isEmpty()) {
        return;
    }
    SendAnswer answer{_caption->toPlainText(), _prepared};
    // Videos left at original quality have no prepared result, but the probe's info should go
    // along, so they are added with their own bytes and marked as not compressed. A video that
    // could not be probed gets no entry.
    for (const auto &[index, compression] : _compressions) {
        if (_quality(index) == VideoQuality::original) {
            const Outgoing &item = _items[index];
            answer.videos.insert(index, PreparedVideo{item.bytes, item.size, item.mime, compression->info(), false});
        }
    }
    _sent = true;
    *_answer = std::move(answer);
    // The answer has to be in place first, as the caller waiting on `open()` reads it once the
    // dialog is done. The infos were copied above because `_dispose`, tied to `chosen`, clears the
    // compressions.
    finish(0);
}

void SendCaptionDialog::_dispose() {
    // Kills a running ffprobe or ffmpeg; each compression removes its folder.
    _cancellation->cancel();
    _compressions.clear();
}

// The item comes by value, so the coroutine's frame owns its bytes and path across the waits,
// whatever becomes of the dialog.
QCoro::Task<std::unique_ptr<VideoCompression>> SendCaptionDialog::_openVideo(Outgoing item,
                                                                             VideoCompression::Cancellation c) {
    // A video too large to load is copied by path.
    if (item.bytes.isEmpty() && item.path && item.size > 0) {
        co_return co_await VideoCompression::openPath(*item.path, item.name, item.mime, std::move(c));
    }
    co_return co_await VideoCompression::open(item.bytes, item.name, item.mime, std::move(c));
}

// Opens the videos one after another to learn their length. The dialog can be destroyed during
// each wait, so `self` is tested after it before anything is touched. `_probing` stays set until
// the loop is through, which keeps the main button disabled that long.
QCoro::Task<void> SendCaptionDialog::_probeVideos(QPointer<SendCaptionDialog> self) {
    for (int i = 0; self && i < self->_items.size(); ++i) {
        if (self->_closed()) {
            co_return;
        }
        if (self->_items[i].kind != u"video") {
            continue;
        }
        // Copied, like the cancellation below, because the dialog's own members may be gone while
        // the video is being opened.
        const Outgoing item = self->_items[i];
        VideoCompression::Cancellation cancellation = self->_cancellation;
        try {
            std::unique_ptr<VideoCompression> compression = co_await _openVideo(item, cancellation);
            if (!self || self->_closed()) {
                // Its destructor removes the folder.
                co_return;
            }
            self->_compressions[i] = std::move(compression);
        } catch (const VideoCancelled &) {
            co_return;
        } catch (const std::exception &) {
            if (!self || self->_closed()) {
                co_return;
            }
            // A failed probe does not end the pass: the error is noted for this row and the next
            // video follows. It also does not rule out compressing, as `_prepareVideos` tries to
            // open the video again.
            self->_errors.insert(i, kProbeFailed);
        }
        // Refreshed after each video, so its estimate appears without waiting for the rest.
        self->_refresh();
    }
    if (self && !self->_closed()) {
        self->_probing = false;
        self->_refresh();
    }
}

QCoro::Task<void> SendCaptionDialog::_prepareVideos(QPointer<SendCaptionDialog> self) {
    // `self` needs no test yet: a QCoro task runs at once up to its first suspension, so this
    // still happens inside `_send`. The flag is therefore set before another Enter can arrive.
    self->_preparing = true;
    self->_refresh();
    for (int i = 0; self && i < self->_items.size(); ++i) {
        if (self->_closed()) {
            co_return;
        }
        const VideoQuality quality = self->_quality(i);
        // Results of an earlier pass are kept. If the third of three videos failed, the next press
        // skips the first two and goes on with the third.
        if (self->_items[i].kind != u"video" || quality == VideoQuality::original || self->_prepared.contains(i)) {
            continue;
        }
        const Outgoing item = self->_items[i];
        VideoCompression::Cancellation cancellation = self->_cancellation;
        self->_currentName = item.name;
        // Reset for each video, since the callback below accepts only growing values and the last
        // one may have ended at 1.
        self->_progress = 0;
        self->_errors.remove(i);
        self->_refresh();
        try {
            // Missing when the probe failed; the video then gets a second chance here, and a new
            // failure is reported as a failed compression.
            if (!self->_compressions.contains(i)) {
                std::unique_ptr<VideoCompression> opened = co_await _openVideo(item, cancellation);
                if (!self || self->_closed()) {
                    co_return;
                }
                self->_compressions[i] = std::move(opened);
            }
            VideoCompression::Progress progress = [self](double p) {
                // The bar never moves back.
                if (self && !self->_closed() && p > self->_progress) {
                    self->_progress = p;
                    self->_refresh();
                }
            };
            PreparedVideo prepared = co_await self->_compressions.at(i)->compress(quality, cancellation, progress);
            if (!self || self->_closed()) {
                co_return;
            }
            self->_prepared.insert(i, std::move(prepared));
            self->_refresh();
        } catch (const VideoCancelled &) {
            // Leaves the loop rather than the coroutine, so that a dialog still open is unlocked
            // below.
            break;
        } catch (const std::exception &) {
            if (self && !self->_closed()) {
                self->_errors.insert(i, kCompressFailed);
            }
            // One failure ends the pass. The videos after it stay unprepared, so the button still
            // offers preparing, and a further press starts again at the failed one.
            break;
        }
    }
    // Finishing does not send by itself: the buttons and boxes are released with the final sizes
    // in view, and the user has to press again.
    if (self && !self->_closed()) {
        self->_preparing = false;
        self->_currentName.reset();
        self->_refresh();
    }
}

} // namespace tazu
