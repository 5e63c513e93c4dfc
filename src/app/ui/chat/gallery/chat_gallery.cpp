/*
 * Lays out sample messages in three fixed-width columns and paints the theme's background behind
 * them. The fill functions push samples into a Column, whose row method turns a message into
 * BubbleFields, lets the caller adjust them and builds a view sized for the column; chips go
 * through a small painted widget instead. The bubble views share one do-nothing actions object
 * owned by the gallery, so it has to exist before a column is filled. The entry function attaches
 * the theme to a root widget first, then builds, sizes and shows the gallery inside it.
 */
#include "app/ui/chat/gallery/chat_gallery.h"

#include "app/ui/chat/feed/bubble_view.h"
#include "app/ui/chat/gallery/chat_samples.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/bubble/bubble_actions.h"
#include "app/ui/widgets/bubble/bubble_chips.h"
#include "app/ui/widgets/bubble/message_bubble.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <functional>

namespace tazu {

namespace {

using namespace ChatSamples;

// Rows are both measured and laid out at this width, so a height worked out ahead of layout still
// fits when the row is shown.
constexpr int kColumnWidth = 440;
// Sender ids of the samples. A message from kMe becomes an own bubble, and the other two pick the
// author name and colours in Column::row.
constexpr qint64 kMe = 1;
constexpr qint64 kBoris = 5;
constexpr qint64 kVera = 9;
// The width the feed gives bubbles in a column this wide.
constexpr double kBubbleShare = 0.78;
// Taken off the column width in the lines layout: 440 - 68 leaves 372 for a message.
constexpr double kLinesInset = 68;

// A gallery only looks: every action is there and does nothing.
class StillActions final : public BubbleActions {
public:
    void onItemMenu(const ChatMessage &, QPoint) override {}
    void onLongPress(const ChatMessage &, QPoint) override {}
    void onContextTap(const ChatMessage &, QPoint, QPoint) override {}
    void onTextSelected(const ChatMessage &, const std::optional<QString> &) override {}
    void onRetry(const ChatMessage &) override {}
    // The can… questions answer true, so a view that asks is told the tap is possible, although
    // the matching handler is empty.
    bool canQuoteTap(const ChatMessage &) const override { return true; }
    void onQuoteTap(const ChatMessage &) override {}
    bool canCallBack(const ChatMessage &) const override { return true; }
    void onCallBack(const ChatMessage &, bool) override {}
    bool canAuthorTap(const ChatMessage &) const override { return true; }
    void onAuthorTap(const ChatMessage &, QPoint) override {}
    bool canReact(const ChatMessage &) const override { return true; }
    void onReact(const ChatMessage &, const QString &) override {}
    // Answers with an empty name for any id; the author names in the gallery come from
    // BubbleFields instead.
    QString nameOf(qint64) const override { return {}; }
    void onSticker(const MediaRef &) override {}
    void onMentionTap(const QString &, QPoint) override {}
    bool isKnownMention(const QString &) const override { return false; }
};

// A painted chip as a row of the gallery.
class ChipRow final : public QWidget {
public:
    // Takes the chip as two callbacks, so one widget serves both DayChip and ServiceChip without
    // knowing their types.
    ChipRow(std::function<double(double)> height, std::function<void(QPainter &, double)> paint, QWidget *parent)
        : QWidget(parent), _height(std::move(height)), _paint(std::move(paint)) {
        // Reads the member, since the parameter of nearly the same name has already been moved
        // from. Rounding up keeps a fractional height from cutting off the last row of pixels.
        setFixedHeight(qCeil(_height(kColumnWidth)));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        _paint(painter, width());
    }

private:
    std::function<double(double)> _height;
    std::function<void(QPainter &, double)> _paint;
};

// One column of rows, built from the samples in order.
class Column final {
public:
    // The widget belongs to `parent` through Qt, not to this object, so a Column can be a
    // short-lived local while its rows live on.
    Column(Providers &providers, BubbleActions &actions, const ChatStyle &style, QWidget *parent)
        : _providers(providers), _actions(actions), _style(style), _widget(new QWidget(parent)),
          _layout(new QVBoxLayout(_widget)) {
        // With no margins a row gets the full 440 pixels, the width its height was computed for.
        _layout->setContentsMargins(0, 0, 0, 0);
        _layout->setSpacing(0);
        _widget->setFixedWidth(kColumnWidth);
    }

    [[nodiscard]] QWidget *widget() const { return _widget; }

    void day(const QString &text) {
        const DayChip chip(text);
        // The callbacks hold their own copies of the chip, because painting happens long after
        // this local is gone.
        _layout->addWidget(new ChipRow([chip](double w) { return chip.height(w); },
                                       [chip](QPainter &p, double w) { chip.paint(p, w); }, _widget));
    }
    void service(const QString &text) {
        const ServiceChip chip(text);
        _layout->addWidget(new ChipRow([chip](double w) { return chip.height(w); },
                                       [chip](QPainter &p, double w) { chip.paint(p, w); }, _widget));
    }
    // Adds a row; `change` sets what differs from a lone message of its sender.
    void row(const ChatMessage &message, const std::function<void(BubbleFields &)> &change = {}) {
        // Starts from the defaults of a lone, read message with a tail; callers state only the
        // differences.
        BubbleFields fields(message);
        fields.mine = message.senderId == kMe;
        fields.read = true;
        fields.tail = true;
        fields.senderId = message.senderId;
        fields.myId = kMe;
        fields.style = _style;
        // The two layouts size bubbles differently. At 440 wide, lines give 440 - 68 = 372 and
        // bubbles 0.78 * 440 = 343.2; both fall inside their clamps, which matter only if the
        // column width changes.
        fields.maxWidth = _style.layout == ChatLayout::lines
                              ? std::clamp(kColumnWidth - kLinesInset, 160.0, 900.0)
                              : std::clamp(kBubbleShare * kColumnWidth, 200.0, 560.0);
        if (!fields.mine) {
            // Any sender other than kMe and kBoris is shown under the second name, so a new sample
            // sender needs a branch here.
            fields.authorName = message.senderId == kBoris ? QStringLiteral("Борис") : QStringLiteral("Вера Кольцова");
            // Only this sender gets explicit author colours, so the column shows both a default
            // and a coloured author.
            if (message.senderId == kVera) {
                fields.authorColors = {0xE17076, 0x7B68EE, 0x4DB7C8};
            }
        }
        // Runs after the defaults, so it can override any of them, and before the view is built,
        // so the measured height includes its changes.
        if (change) {
            change(fields);
        }
        auto *view = new BubbleView(_providers, fields, _actions, _widget);
        // The height follows from the width, so it is worked out once for the column and fixed.
        view->setFixedHeight(view->heightForWidth(kColumnWidth));
        _layout->addWidget(view);
    }
    // Call once after the last row: the stretch takes up spare height at the bottom, so the rows
    // stay packed at the top.
    void finish() { _layout->addStretch(1); }

private:
    Providers &_providers;
    BubbleActions &_actions;
    ChatStyle _style;
    QWidget *_widget;
    QVBoxLayout *_layout;
};

// Takes its message by value, as do the two helpers below, so the caller's sample stays unchanged
// and the calls can be nested.
ChatMessage failed(ChatMessage m) {
    m.status = MsgStatus::failed;
    return m;
}

ChatMessage sending(ChatMessage m) {
    m.status = MsgStatus::sending;
    return m;
}

ChatMessage edited(ChatMessage m) {
    // Times are in milliseconds, so the edit falls one minute after sending: a message of 9:34 is
    // edited at 9:35.
    m.editedAt = m.createdAt + 60'000;
    return m;
}

void texts(Column &c) {
    c.day(QStringLiteral("12 декабря"));
    const ChatMessage hello = text(kBoris, QStringLiteral("Привет! Ты уже дома?"), 9, 30);
    // The same sender writes again next, so this bubble gives up its tail and the following one
    // drops the author name; together they read as one run.
    c.row(hello, [](BubbleFields &f) { f.tail = false; });
    c.row(text(kBoris,
               QStringLiteral("Я взял билеты на субботу: начало в семь, встречаемся у главного входа за "
                              "полчаса. Если опоздаешь, позвони — буду ждать у кассы."),
               9, 31),
          [](BubbleFields &f) { f.authorName.reset(); });
    c.row(text(kMe, QStringLiteral("Да, только пришёл"), 9, 33), [](BubbleFields &f) { f.tail = false; });
    c.row(edited(text(kMe, QStringLiteral("Отлично, суббота подходит. Возьму с собой Веру, она давно хотела сходить."),
                      9, 34)));
    c.row(message(kVera, forwarded(QStringLiteral("Адрес: ул. Садовая, 12"), QStringLiteral("Анна Петрова")), 9, 35));
    // The quoted message is captured by copy and set together with its author's name, as row does
    // not look up replies itself.
    c.row(text(kMe, QStringLiteral("Спасибо, сохранил"), 9, 36), [hello](BubbleFields &f) {
        f.replyTo = hello;
        f.replyAuthor = QStringLiteral("Борис");
    });
    // The content carries a value where the other samples pass nullopt, yet replyTo stays unset
    // because no change is given.
    c.row(message(kBoris, MessageContent(QStringLiteral("text"), QStringLiteral("Это про то сообщение?"), 42), 9, 37));
    // Built directly rather than through message(), which would require a content; this one has
    // none and carries an error text. Its number, 77, stays clear of the counter in message(),
    // which hands out 101 and up.
    ChatMessage locked(1, QStringLiteral("locked"), at(9, 38), 77, kBoris);
    locked.error = QStringLiteral("🔒 Не расшифровано");
    c.row(locked);
    c.row(sending(text(kMe, QStringLiteral("Отправляется…"), 9, 39)), [](BubbleFields &f) { f.tail = false; });
    c.row(failed(text(kMe, QStringLiteral("Не ушло — нажми, чтобы повторить"), 9, 40)));
    c.service(QStringLiteral("Борис сменил фон чата"));
}

// Covers the call outcomes from both sides, then the bodies that are neither plain text nor photo
// or video: transfer, themes, stickers, file, voice and circle.
void calls(Column &c) {
    c.day(QStringLiteral("Звонки"));
    c.row(message(kBoris, call({false, QStringLiteral("ended"), 3725}), 10, 0));
    c.row(message(kMe, call({true, QStringLiteral("ended"), 65}), 10, 5));
    c.row(message(kBoris, call({true, QStringLiteral("missed"), 0}), 10, 10));
    c.row(message(kMe, call({false, QStringLiteral("missed"), 0}), 10, 12));
    c.row(message(kBoris, call({false, QStringLiteral("declined"), 0}), 10, 14));
    c.row(message(kMe, call({false, QStringLiteral("busy"), 0}), 10, 16));
    c.row(message(kBoris, call({true, QStringLiteral("failed"), 0}), 10, 18));
    c.day(QStringLiteral("Файлы и темы"));
    c.row(message(kMe, transfer({QStringLiteral("p1"), QStringLiteral("отчёт-2026.pdf"), 2'400'000,
                                 QStringLiteral("application/pdf"), 3}),
                  11, 0));
    c.row(message(kBoris, theme(QStringLiteral("Морской бриз")), 11, 2));
    // The empty name is never used, since an unreadable theme is built without it. The author name
    // is dropped because the row above has the same sender.
    c.row(message(kBoris, theme({}, false), 11, 3), [](BubbleFields &f) { f.authorName.reset(); });
    c.row(message(kBoris, withMedia(QStringLiteral("sticker"), media(QStringLiteral("cat.webp"), 20'000, 512, 512)), 11, 4));
    c.row(message(kMe, withMedia(QStringLiteral("sticker"), media(QStringLiteral("dog.webp"), 20'000, 512, 512)), 11, 5));
    // No width or height is passed here or for the voice message, so those references leave both
    // out.
    c.row(message(kBoris, withMedia(QStringLiteral("file"), media(QStringLiteral("смета.xlsx"), 48'000)), 11, 6));
    c.row(message(kMe, withMedia(QStringLiteral("voice"), media(QStringLiteral("голосовое.m4a"), 31'000)), 11, 7));
    c.row(message(kBoris, withMedia(QStringLiteral("circle"), media(QStringLiteral("кружок.mp4"), 900'000, 384, 384)),
                  11, 8));
}

void pictures(Column &c) {
    c.day(QStringLiteral("Фото и видео"));
    // Kept in a variable because the reply further down quotes this very message, with the same
    // id.
    const ChatMessage photo =
        message(kBoris, withMedia(QStringLiteral("photo"), media(QStringLiteral("море.jpg"), 300'000, 1600, 1200)), 12, 0);
    c.row(photo);
    c.row(message(kMe,
                  withMedia(QStringLiteral("photo"), media(QStringLiteral("закат.jpg"), 250'000, 1200, 1600),
                            QStringLiteral("Вид с балкона")),
                  12, 2));
    c.row(message(kMe, withMedia(QStringLiteral("photo"), media(QStringLiteral("ответ.jpg"), 200'000, 1600, 900)), 12, 3),
          [photo](BubbleFields &f) {
              f.replyTo = photo;
              f.replyAuthor = QStringLiteral("Борис");
          });
    c.row(message(kBoris, withMedia(QStringLiteral("video"), media(QStringLiteral("прогулка.mp4"), 5'000'000, 1920, 1080)),
                  12, 4));
    // Builds `count` photos of one sender and minute and adds them as a single row. `count` must
    // be at least 1, since the row is built on the first item.
    const auto album = [&](qint64 sender, int count, const QString &caption, int minute) {
        QList<ChatMessage> items;
        for (int i = 0; i < count; ++i) {
            items.append(message(sender,
                                 withMedia(QStringLiteral("photo"),
                                           media(QStringLiteral("снимок-%1.jpg").arg(i + 1), 100'000, 800, 600),
                                           i == 0 ? caption : QString()),
                                 12, minute));
        }
        // The group holds the whole album, including the front message the row itself is made
        // from.
        c.row(items.front(), [items](BubbleFields &f) { f.group = items; });
    };
    album(kBoris, 2, {}, 6);
    album(kMe, 3, QStringLiteral("Три кадра с дороги"), 7);
    album(kBoris, 5, {}, 8);
}

} // namespace

// The actions are created in the initialiser list because the columns below take a reference to
// them.
ChatGallery::ChatGallery(Providers &providers, const ChatStyle &style, QWidget *parent)
    : QWidget(parent), _actions(std::make_unique<StillActions>()) {
    auto *row = new QHBoxLayout(this);
    // The width comes to three columns of 440, two gaps of 16 and two margins of 12: 1376 pixels.
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(16);
    Column first(providers, *_actions, style, this);
    texts(first);
    Column second(providers, *_actions, style, this);
    calls(second);
    Column third(providers, *_actions, style, this);
    pictures(third);
    // The columns differ in height; top alignment lets each keep its own instead of being centred
    // beside the tallest.
    for (Column *c : {&first, &second, &third}) {
        c->finish();
        row->addWidget(c->widget(), 0, Qt::AlignTop);
    }
}

// Defined here, where BubbleActions is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
ChatGallery::~ChatGallery() = default;

void ChatGallery::paintEvent(QPaintEvent *) {
    // Looks the theme up at paint time and fills the whole widget, so the gaps between columns and
    // rows show the chat background.
    QPainter(this).fillRect(rect(), QColor::fromRgba(ThemeManager::of(this).colors.background));
}

} // namespace tazu

namespace tazu {

std::unique_ptr<QWidget> showChatGallery(Providers &providers, ThemeManager &theme, const ChatStyle &style) {
    auto root = std::make_unique<QWidget>();
    // Attached before the gallery is made, so the widgets below can find their theme from the
    // start, while they are built and measured.
    theme.attach(*root);
    auto *gallery = new ChatGallery(providers, style, root.get());
    // The root has no layout, so sizes are passed on by hand: the gallery takes its layout's size
    // hint, then the root copies it. Being a child, the gallery escapes the screen-based limit
    // adjustSize puts on windows.
    gallery->adjustSize();
    root->resize(gallery->size());
    root->show();
    // No event loop runs here, so the events queued by showing the window are handled now, before
    // the caller grabs it.
    QApplication::processEvents();
    return root;
}

} // namespace tazu
