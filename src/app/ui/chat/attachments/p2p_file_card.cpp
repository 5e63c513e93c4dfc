/*
 * Paints the header of a file offered from device to device and, under it, keeps a body that fits
 * the transfer's present state. A change in the transfers or the keys runs _rebuild, which asks
 * _own and _here who is looking, makes a SharingHere or a Download and drops the old body. Both
 * fill their rows once, in their constructors, and CardBody places and paints them, so a new state
 * needs a new body. Presses go the other way, through callbacks that start detached tasks; a
 * failed start or reveal ends in a snack bar.
 */
#include "app/ui/chat/attachments/p2p_file_card.h"

#include "app/data/media_format.h"
#include "app/media/downloads.h"
#include "app/p2p/file_transfers.h"
#include "app/p2p/received_files.h"
#include "app/state/e2e_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/bubble/live_sizes.h"
#include "e2e/e2e_engine.h"
#include "util/detached.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <functional>

namespace tazu {

namespace {

constexpr double kCardBadge = 40;
constexpr double kBadgeGap = 10;
constexpr int kCardNamePx = 15;
constexpr int kLinePx = 13;
constexpr int kNameLines = 2;
// Room for the tallest view: in own bubbles the sharing device with two
// compressed uploads; elsewhere a download receiving with compression.
constexpr double kBarHeight = 4;
constexpr double kBarGap = 3;
constexpr double kLineGap = 1;
// Buttons get this as a fixed height, because _place moves down by this number and does not ask
// the button for its height.
constexpr int kButtonHeight = 30;
constexpr int kSpinner = 14;
constexpr double kSpinnerGap = 6;
constexpr double kCardIconShare = 0.55;

const QString kDirect = QStringLiteral(" · напрямую, без сервера");
const QString kStopped = QStringLiteral("Раздача остановлена");
const QString kSharingHere = QStringLiteral("Раздаётся с этого устройства — пока Tazu запущен");
const QString kSent = QStringLiteral("Передано %1 из %2");
const QString kWire = QStringLiteral("По сети: %1 · сжатие сэкономило %2");
const QString kStopSharing = QStringLiteral("Остановить раздачу");
const QString kOtherDevice = QStringLiteral("Раздаётся с другого вашего устройства");
const QString kDownloadHere = QStringLiteral("Скачать сюда");
const QString kDownload = QStringLiteral("Скачать");
const QString kConnecting = QStringLiteral("Соединяюсь с отправителем…");
const QString kCardCancel = QStringLiteral("Отмена");
const QString kOffline = QStringLiteral("Отправитель не в сети");
const QString kTryNow = QStringLiteral("Попробовать сейчас");
const QString kOf = QStringLiteral("%1 из %2");
const QString kPerSecond = QStringLiteral("%1/с");
const QString kLeft = QStringLiteral("осталось ");
const QString kViaLan = QStringLiteral("по локальной сети");
const QString kPause = QStringLiteral("Пауза");
const QString kPaused = QStringLiteral("Пауза: %1 из %2");
const QString kContinue = QStringLiteral("Продолжить");
const QString kDone = QStringLiteral("Скачано");
const QString kCardSaved = QStringLiteral("Сжатие сэкономило %1");
const QString kOpen = QStringLiteral("Открыть");
const QString kReveal = QStringLiteral("Показать в папке");
const QString kCardFailed = QStringLiteral("Не скачалось");
const QString kAgain = QStringLiteral("Скачать заново");

// A fraction of a total that may be zero, negative or huge, kept in 0..1.
double fraction(qint64 part, qint64 whole, double whenEmpty) {
    // The caller decides what a missing total means: an upload of an empty file passes 1.0 and
    // shows a full bar. Otherwise 30 of 120 gives 0.25, and 130 of 120 is held at 1.0.
    if (whole <= 0) {
        return whenEmpty;
    }
    return std::clamp(static_cast<double>(part) / static_cast<double>(whole), 0.0, 1.0);
}

// The rows of a view laid out top to bottom: plain text lines painted here,
// and the kit's bars, spinners and buttons as children.
class CardBody : public QWidget {
public:
    // Subclasses add rows in their own constructors, and the order of those calls is the order on
    // screen. Nothing has a position until the first resize or show.
    CardBody(QColor meta, QWidget *parent) : QWidget(parent), _meta(meta) {}

    // Gives the full texts, not the elided ones that are painted. Rows of bars or buttons carry no
    // text and are skipped.
    [[nodiscard]] QStringList lines() const {
        QStringList texts;
        for (const Row &row : _rows) {
            if (!row.text.isEmpty()) {
                texts.append(row.text);
            }
        }
        return texts;
    }

protected:
    // An empty text would still take up a line's height in _place, though it is neither painted
    // nor listed by lines().
    void line(const QString &text, std::optional<QColor> colour = std::nullopt) {
        _rows.append(Row{text, colour.value_or(_meta), nullptr, {}});
    }
    // A widget without text is what _place recognises as a bar, so this row must stay without
    // text.
    void bar(std::optional<double> value) {
        auto *progress = new LinearProgress(this);
        progress->setValue(value);
        _rows.append(Row{{}, {}, progress, {}});
    }
    // Text and widget together mark a spinner row: _place puts the spinner at the left and
    // paintEvent moves the text aside for it.
    void spinnerLine(const QString &text) {
        auto *spinner = new Spinner(kSpinner, this);
        _rows.append(Row{text, _meta, spinner, {}});
    }
    // Calls in a row share one row of buttons, left to right; a button after a text, bar or
    // spinner begins a new one. Pause followed by cancel therefore stands side by side under the
    // progress line.
    Button *button(const QString &label, std::function<void()> action, Button::Kind kind = Button::Kind::text) {
        auto *made = new Button(kind, label, this);
        made->setFixedHeight(kButtonHeight);
        // The body is the connection's context, so the action can't run once the body is
        // destroyed.
        connect(made, &Button::clicked, this, std::move(action));
        if (_rows.isEmpty() || _rows.last().buttons.isEmpty()) {
            _rows.append(Row{{}, {}, nullptr, {}});
        }
        _rows.last().buttons.append(made);
        return made;
    }

    void resizeEvent(QResizeEvent *) override { _place(); }
    // A body is filled before it is shown, so the rows are placed here too and don't depend on a
    // later change of size.
    void showEvent(QShowEvent *) override { _place(); }

    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QFont font = kit::font(kLinePx);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        for (const Row &row : _rows) {
            if (row.text.isEmpty()) {
                continue;
            }
            // Beside a spinner the text starts at 14 + 6 = 20 pixels, otherwise at the left edge.
            const double left = row.widget ? kSpinner + kSpinnerGap : 0;
            const double width = std::max(0.0, this->width() - left);
            painter.setPen(row.colour);
            // Plain text: names and error texts come from a peer.
            painter.drawText(QRectF(left, row.top, width, metrics.height()), Qt::AlignLeft | Qt::TextSingleLine,
                             metrics.elidedText(row.text, Qt::ElideRight, width));
        }
    }

private:
    // What a row is follows from the fields that are filled: buttons, a widget alone (a bar), a
    // widget with text (a spinner line) or text alone. The pointers don't own; the widgets are
    // children of the body and go with it.
    struct Row {
        QString text;
        QColor colour;
        QWidget *widget;
        QList<Button *> buttons;
        double top = 0;
    };

    // Walks the rows with a running y, moves the child widgets and stores each row's top for
    // paintEvent. A button row takes 3 + 30 = 33 pixels, a bar 3 + 4 + 3 = 10, and a text line its
    // font height plus 1. The buttons are tested first, since their rows have neither text nor
    // widget.
    void _place() {
        const double lineHeight = QFontMetricsF(kit::font(kLinePx)).height();
        double y = 0;
        for (Row &row : _rows) {
            row.top = y;
            if (!row.buttons.isEmpty()) {
                int x = 0;
                y += kBarGap;
                for (Button *made : std::as_const(row.buttons)) {
                    const int w = made->sizeHint().width();
                    made->setGeometry(x, static_cast<int>(y), w, kButtonHeight);
                    x += w;
                }
                y += kButtonHeight;
            } else if (row.text.isEmpty() && row.widget) {
                row.widget->setGeometry(0, static_cast<int>(std::round(y + kBarGap)), width(),
                                        static_cast<int>(kBarHeight));
                y += kBarHeight + 2 * kBarGap;
            } else {
                if (row.widget) {
                    row.widget->setGeometry(0, static_cast<int>(y + (lineHeight - kSpinner) / 2), kSpinner, kSpinner);
                }
                y += lineHeight + kLineGap;
            }
        }
        // Texts are painted at the stored tops, so moved rows need a repaint even where no child
        // widget changed.
        update();
    }

    QColor _meta;
    QList<Row> _rows;
};

// The view on the device that shares the file.
class SharingHere final : public CardBody {
public:
    SharingHere(const P2pFileInfo &file, FileTransfers &transfers, QColor meta, QWidget *parent)
        : CardBody(meta, parent) {
        // A file no longer shared gets the one line and no button, as there is nothing left to
        // stop.
        if (!transfers.sharing(file.id)) {
            line(kStopped);
            return;
        }
        line(kSharingHere);
        // Each upload adds its own bar and text, and the compression line only if something was
        // saved, so the number of rows grows with the uploads.
        for (const UploadState &upload : transfers.uploads(file.id)) {
            bar(fraction(upload.sent, upload.size, 1.0));
            line(kSent.arg(formatBytes(upload.sent), formatBytes(upload.size)));
            if (upload.savedBytes > 0) {
                line(kWire.arg(formatBytes(upload.wireBytes), formatBytes(upload.savedBytes)));
            }
        }
        // The action outlives this constructor, so it holds a copy of the id and a guarded
        // pointer, not the references passed in.
        const QString id = file.id;
        QPointer<FileTransfers> owner(&transfers);
        button(kStopSharing, [owner, id] {
            if (owner) {
                startDetached(owner->stopSharing(id), QStringLiteral("раздача"));
            }
        });
    }
};

// What the download view does on a press; the card carries them out.
struct DownloadActions {
    std::function<void()> start;
    std::function<void()> pause;
    std::function<void()> cancel;
    std::function<void(QString)> reveal;
};

// The view of everyone else: the download with its state and actions.
class Download final : public CardBody {
public:
    // Reads the state once and keeps no link to it. Later progress is shown by the next Download
    // that the card builds.
    Download(const DownloadState &state, bool own, QColor meta, QColor error, const DownloadActions &act,
             QWidget *parent)
        : CardBody(meta, parent) {
        // With 50 of 200 bytes verified and 80 received, a receiving view shows 0.4 and a paused
        // one 0.25. A size of zero or less gives the bar no value at all.
        const qint64 size = state.file.size;
        // A running transfer shows what arrived; otherwise what a resume keeps.
        const qint64 done = state.status == DownloadStatus::receiving ? state.received : state.verified;
        const std::optional<double> progress =
            size > 0 ? std::optional<double>(fraction(done, size, 0.0)) : std::nullopt;
        // The start action serves several buttons: download, try now, continue, open and download
        // again all call it, and startDownload is given the same message each time.
        switch (state.status) {
        case DownloadStatus::idle: {
            if (own) {
                line(kOtherDevice);
            }
            Button *start = button(own ? kDownloadHere : kDownload, act.start, Button::Kind::tonal);
            start->setIcon(Glyphs::download());
            break;
        }
        case DownloadStatus::connecting:
            // Here and while waiting, a bar appears only if verified bytes exist; a first attempt
            // has no progress to show.
            if (state.verified > 0) {
                bar(progress);
            }
            spinnerLine(state.message.value_or(kConnecting));
            button(kCardCancel, act.cancel);
            break;
        case DownloadStatus::waiting:
            if (state.verified > 0) {
                bar(progress);
            }
            line(state.message.value_or(kOffline));
            button(kTryNow, act.start);
            button(kCardCancel, act.cancel);
            break;
        case DownloadStatus::receiving: {
            bar(progress);
            // Speed, remaining time and the local network mark join the line only when known, so
            // it may be just the two sizes. A speed below 1 byte per second is left out, and a NaN
            // fails the same test and never reaches speedBytes.
            QStringList parts{kOf.arg(formatBytes(done), formatBytes(size))};
            if (state.speed >= 1) {
                parts.append(kPerSecond.arg(formatBytes(speedBytes(state.speed))));
            }
            if (const std::optional<std::chrono::seconds> left = state.eta()) {
                parts.append(kLeft + P2pFileCard::eta(*left));
            }
            if (state.viaLan) {
                parts.append(kViaLan);
            }
            line(parts.join(QStringLiteral(" · ")));
            if (state.savedBytes > 0) {
                line(kWire.arg(formatBytes(state.wireBytes), formatBytes(state.savedBytes)));
            }
            button(kPause, act.pause);
            button(kCardCancel, act.cancel);
            break;
        }
        case DownloadStatus::paused:
            bar(progress);
            // A message in the state replaces the standard text, as it does when connecting,
            // waiting or failed.
            line(state.message.value_or(kPaused.arg(formatBytes(state.verified), formatBytes(size))));
            button(kContinue, act.start);
            button(kCardCancel, act.cancel);
            break;
        case DownloadStatus::done: {
            line(kDone);
            if (state.savedBytes > 0) {
                line(kCardSaved.arg(formatBytes(state.savedBytes)));
            }
            button(kOpen, act.start);
            // The path and the callback are copied into the press handler, because both references
            // are only good during construction. Without a saved path the button stays visible but
            // disabled.
            const std::optional<QString> path = state.savedPath;
            const auto reveal = act.reveal;
            Button *show = button(kReveal, [reveal, path] {
                if (path) {
                    reveal(*path);
                }
            });
            show->setEnabled(path.has_value());
            break;
        }
        case DownloadStatus::failed:
            line(state.message.value_or(kCardFailed), error);
            button(kAgain, act.start);
            break;
        }
    }

private:
    // A speed rounded to whole bytes, kept finite.
    static qint64 speedBytes(double speed) {
        // The limit lies just under the largest qint64, about 9.22e18. Converting a double beyond
        // that range is undefined, so an infinite speed becomes 9.0e18 first.
        constexpr double kMost = 9.0e18;
        return static_cast<qint64>(std::round(std::min(speed, kMost)));
    }
};

} // namespace

// The message and the file are copied, since rebuilds and presses need them long after the
// caller's objects may be gone. The providers are held by reference and must outlive the card.
P2pFileCard::P2pFileCard(Providers &providers, const ChatMessage &message, const P2pFileInfo &file, bool outgoing,
                         QWidget *parent)
    : QWidget(parent), _providers(providers), _message(message), _file(file), _outgoing(outgoing) {
    // The sender chose the name: no bidi override or zero-width character
    // may make it read as another.
    _file.name = plainFileName(_file.name);
    setAccessibleName(_file.name);
    connect(&providers.transfers(), &FileTransfers::changed, this, [this] { _rebuild(); });
    // The keys matter because _here needs the engine's device id: a card built before they are
    // ready shows the download view and can switch to the sharing view once this signal comes.
    connect(&providers.client().e2e(), &E2eModel::changed, this, [this] { _rebuild(); });
    _rebuild();
}

// Rounds down to whole minutes and drops a zero part: 59 seconds is worded as less than a minute,
// 119 as 1 minute, 3600 as 1 hour and 5400 as 1 hour 30 minutes. A negative time also falls under
// the first case.
QString P2pFileCard::eta(std::chrono::seconds left) {
    const qint64 s = left.count();
    const qint64 h = s / 3600;
    const qint64 m = (s % 3600) / 60;
    if (s < 60) {
        return QStringLiteral("меньше минуты");
    }
    if (h == 0) {
        return QStringLiteral("%1 мин").arg(m);
    }
    if (m == 0) {
        return QStringLiteral("%1 ч").arg(h);
    }
    return QStringLiteral("%1 ч %2 мин").arg(h).arg(m);
}

QStringList P2pFileCard::lines() const {
    const auto *body = dynamic_cast<const CardBody *>(_body);
    return body ? body->lines() : QStringList();
}

bool P2pFileCard::sharingView() const {
    return dynamic_cast<const SharingHere *>(_body) != nullptr;
}

bool P2pFileCard::_own() const {
    const std::optional<MeDto> &me = _providers.client().me();
    // Without a loaded account the sender is compared with 0.
    return _message.senderId == (me ? me->user.id : 0);
}

// True only if the file was offered by this very device. Until the keys are ready and an engine
// exists, the answer is no.
bool P2pFileCard::_here() const {
    const E2eModel &keys = _providers.client().e2e();
    return keys.ready() && keys.engine() && keys.engine()->deviceId() == _file.dev;
}

// Replaces the whole body and runs on each change signal, so nothing may keep a pointer to a body
// between events. The old one is only hidden and queued for deletion, while _body already points
// to its successor.
void P2pFileCard::_rebuild() {
    if (_body) {
        // Later: the press that led here may still be running in the old view.
        _body->hide();
        _body->deleteLater();
    }
    const AppTheme &theme = ThemeManager::of(this);
    const QColor meta = QColor::fromRgba(_outgoing ? theme.colors.timeOut : theme.colors.timeIn);
    FileTransfers &transfers = _providers.transfers();
    const bool own = _own();
    // Both tests are needed: the user's own message seen on another of their devices gets the
    // download view, with own set to change its wording.
    if (own && _here()) {
        _body = new SharingHere(_file, transfers, meta, this);
    } else {
        // The actions hold guarded pointers, as a press or its task can come when the card or the
        // transfers are gone; then it does nothing.
        QPointer<P2pFileCard> self(this);
        QPointer<FileTransfers> owner(&transfers);
        const std::shared_ptr<DownloadState> state = transfers.stateOf(_message);
        // Pause and cancel capture the key by value, so they act on the download this view was
        // built for and don't need the card.
        const QString key = state->key();
        DownloadActions actions;
        actions.start = [self, owner] {
            if (self && owner) {
                startDetached(_start(self, owner, self->_message), QStringLiteral("скачивание"));
            }
        };
        actions.pause = [owner, key] {
            if (owner) {
                startDetached(owner->pause(key), QStringLiteral("скачивание"));
            }
        };
        actions.cancel = [owner, key] {
            if (owner) {
                startDetached(owner->cancel(key), QStringLiteral("скачивание"));
            }
        };
        actions.reveal = [self](QString path) {
            if (self) {
                startDetached(_reveal(self, std::move(path)), QStringLiteral("папка"));
            }
        };
        _body = new Download(*state, own, meta, QColor::fromRgba(theme.scheme.error), actions, this);
    }
    _placeBody();
    // A child added to a parent that is already visible stays hidden until it is shown.
    _body->show();
}

// Static, with the message passed by value, so that the running task needs nothing from the card.
// A download may take longer than the card lives; the guarded pointer is checked after the wait,
// and without a card the error is dropped.
QCoro::Task<void> P2pFileCard::_start(QPointer<P2pFileCard> card, FileTransfers *transfers, ChatMessage message) {
    try {
        co_await transfers->startDownload(std::move(message));
    } catch (...) {
        const QString text = errorMessage(std::current_exception());
        if (card) {
            card->_snack(text);
        }
    }
}

QCoro::Task<void> P2pFileCard::_reveal(QPointer<P2pFileCard> card, QString path) {
    try {
        co_await revealReceived(std::move(path));
    } catch (...) {
        const QString text = errorMessage(std::current_exception());
        if (card) {
            card->_snack(text);
        }
    }
}

void P2pFileCard::_snack(const QString &text) {
    SnackBarHost::of(*this).show(text);
}

void P2pFileCard::resizeEvent(QResizeEvent *) {
    if (_body) {
        _placeBody();
    }
}

void P2pFileCard::_placeBody() {
    const int top = static_cast<int>(TransferCardMetrics::kHeader + TransferCardMetrics::kBodyGap);
    // The body gets what is left under the header, and a card shorter than that gives it a height
    // of zero, not a negative one. _body must be set, which resizeEvent checks and _rebuild
    // ensures.
    _body->setGeometry(0, top, width(), std::max(0, height() - top));
}

void P2pFileCard::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(0, (TransferCardMetrics::kHeader - kCardBadge) / 2, kCardBadge, kCardBadge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(theme.scheme.primary));
    painter.drawEllipse(badge);
    // The glyph takes 0.55 of the 40 pixel badge, 22 pixels, and is centred in it.
    const double side = kCardBadge * kCardIconShare;
    Glyphs::transfer().paint(painter, QRectF(badge.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                             Qt::white);

    // The text column starts at 40 + 10 = 50 pixels, and a card narrower than that leaves it a
    // width of zero.
    const double left = badge.right() + kBadgeGap;
    const double width = std::max(0.0, this->width() - left);
    const QFont nameFont = kit::font(kCardNamePx, QFont::Medium);
    const QFont detailFont = kit::font(kLinePx);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF detailMetrics(detailFont);

    // The name in at most two lines, the last one cut with an ellipsis; laid
    // out as plain text, since it comes from a peer.
    QTextLayout layout(_file.name, nameFont);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList nameLines;
    layout.beginLayout();
    for (int i = 0; i < kNameLines; ++i) {
        QTextLine next = layout.createLine();
        if (!next.isValid()) {
            break;
        }
        next.setLineWidth(width);
        const bool last = i == kNameLines - 1;
        // The first line takes just the characters the layout put there. The last one takes the
        // whole rest of the name, so that eliding sees what doesn't fit: if a name of 60
        // characters breaks after 25, the second line is cut from the remaining 35. A short name
        // ends the loop early with one line.
        const QString rest = _file.name.mid(next.textStart(), last ? -1 : next.textLength());
        nameLines.append(last ? nameMetrics.elidedText(rest, Qt::ElideRight, width) : rest.trimmed());
    }
    layout.endLayout();
    // The block of name and detail line is centred in the header by its real number of lines, so a
    // one-line name doesn't leave a gap.
    const double textHeight = nameLines.size() * nameMetrics.height() + detailMetrics.height();
    double y = (TransferCardMetrics::kHeader - textHeight) / 2;
    painter.setFont(nameFont);
    painter.setPen(QColor::fromRgba(_outgoing ? theme.colors.textOut : theme.colors.textIn));
    for (const QString &nameLine : std::as_const(nameLines)) {
        painter.drawText(QRectF(left, y, width, nameMetrics.height()), Qt::AlignLeft | Qt::TextSingleLine, nameLine);
        y += nameMetrics.height();
    }
    painter.setFont(detailFont);
    painter.setPen(QColor::fromRgba(_outgoing ? theme.colors.timeOut : theme.colors.timeIn));
    painter.drawText(QRectF(left, y, width, detailMetrics.height()), Qt::AlignLeft | Qt::TextSingleLine,
                     detailMetrics.elidedText(formatBytes(_file.size) + kDirect, Qt::ElideRight, width));
}

} // namespace tazu
