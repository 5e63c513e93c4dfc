/*
 * Lists X11 screens and windows for sharing, builds the ximagesrc that captures one of them, and
 * ends a track whose window has gone. A source is known by a text id, "screen:" with an index or
 * "window:" with an X window number; displaySources writes these ids, and displayElement and
 * watchDisplay read them back through numberAfter. Everything goes over Qt's own xcb connection,
 * and without one the list is empty and opening fails. The window helpers wait for the server's
 * reply on each request, so their cost grows with the number of windows.
 */
#include "app/rtc/rtc_display.h"

#include "app/rtc/rtc_media_track.h"
#include "util/error.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <gst/gst.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tazu::rtc {

namespace {

constexpr QSize kThumbnail(320, 180);
// Window names are read up to this many 32-bit units, and shown up to this many characters.
constexpr uint32_t kNameUnits = 1024;
constexpr qsizetype kNameLength = 256;
constexpr uint32_t kMaxWindows = 65536;
// How often a shared window is looked for.
constexpr int kWindowCheckMs = 500;

const QString kScreenPrefix = QStringLiteral("screen:");
const QString kWindowPrefix = QStringLiteral("window:");

// xcb allocates replies with malloc, so they must go back through free, not delete. A null reply
// is fine here: unique_ptr then skips the deleter.
template<typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template<typename Reply>
Owned<Reply> own(Reply *reply) {
    return Owned<Reply>(reply, &std::free);
}

StateError notFound() {
    return StateError(QStringLiteral("NotFoundError: Requested device not found"));
}

// Null unless the program is a GUI application on Qt's xcb platform. The connection belongs to Qt
// and must not be closed by callers.
xcb_connection_t *connection() {
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (app == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The 0 lets the server create an unknown atom, so NONE comes back just when the request itself
// fails. Each call is a round trip; nothing is cached.
xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    auto reply = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_window_t rootOf(xcb_connection_t *c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// A name of any bytes and length as one line of plain text.
QString plainName(const QByteArray &bytes) {
    // Cut before cleaning, so a huge title costs no more than its first 256 characters. Control
    // and format characters become spaces and simplified() then folds the runs, which can leave an
    // empty name.
    QString name = QString::fromUtf8(bytes).left(kNameLength);
    for (QChar &ch : name) {
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format) {
            ch = QLatin1Char(' ');
        }
    }
    return name.simplified();
}

// Reads at most 1024 units of 4 bytes, thus 4096 bytes; a longer value is cut there, possibly
// inside a UTF-8 character. A missing property has format 0 and gives an empty result like any
// other that is not made of bytes.
QByteArray textProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property) {
    auto reply = own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kNameUnits), nullptr));
    if (!reply || reply->format != 8) {
        return {};
    }
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

QString nameOf(xcb_connection_t *c, xcb_window_t window) {
    QString name = plainName(textProperty(c, window, atom(c, "_NET_WM_NAME")));
    // Older programs set just WM_NAME, so it is asked for when the newer property is missing or
    // cleans down to nothing.
    return name.isEmpty() ? plainName(textProperty(c, window, XCB_ATOM_WM_NAME)) : name;
}

// The window manager's list of client windows; with no window manager, the
// root's children that are shown.
QList<xcb_window_t> windowsOf(xcb_connection_t *c) {
    const xcb_window_t root = rootOf(c);
    QList<xcb_window_t> windows;
    auto listed = own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, kMaxWindows), nullptr));
    // Type and format are checked before the bytes are read as window numbers. A valid but empty
    // list is returned as it is; the tree is walked when the property is absent or malformed.
    if (listed && listed->type == XCB_ATOM_WINDOW && listed->format == 32) {
        const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(listed.get()));
        // The value length is in bytes and a window number takes 4: a reply of 12 bytes holds 3
        // windows.
        windows = QList<xcb_window_t>(ids, ids + xcb_get_property_value_length(listed.get()) / 4);
        return windows;
    }
    auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) {
        return windows;
    }
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        auto attributes = own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
        // A child may vanish between the two requests; its reply is then null and it is skipped.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            windows.append(children[i]);
        }
    }
    return windows;
}

// Fits the picture into the fixed size without distortion and centres it on black. A 1920x1200
// screen scales to 288x180, so it is drawn at x = (320 - 288) / 2 = 16 and y = 0, with a bar on
// each side.
std::optional<QImage> thumbnailOf(const QPixmap &picture) {
    if (picture.isNull()) {
        return std::nullopt;
    }
    QImage thumbnail(kThumbnail, QImage::Format_RGB32);
    thumbnail.fill(Qt::black);
    const QImage fitted = picture.toImage().scaled(kThumbnail, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&thumbnail);
    painter.drawImage((kThumbnail.width() - fitted.width()) / 2, (kThumbnail.height() - fitted.height()) / 2, fitted);
    return thumbnail;
}

// "window:42" with the window prefix gives 42. Another prefix, no digits, trailing text or a
// number beyond 32 bits gives nothing, so callers can try one prefix after the other.
std::optional<uint32_t> numberAfter(const QString &id, const QString &prefix) {
    if (!id.startsWith(prefix)) {
        return std::nullopt;
    }
    bool ok = false;
    const uint32_t number = QStringView(id).mid(prefix.size()).toUInt(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

} // namespace

QList<RtcDisplaySource> displaySources() {
    xcb_connection_t *c = connection();
    if (c == nullptr) {
        return {};
    }
    QList<RtcDisplaySource> sources;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        // The id counts from 0 and the shown name from 1. displayElement looks the index up in the
        // screen list of its own moment.
        sources.append({kScreenPrefix + QString::number(i), QStringLiteral("screen"),
                        QStringLiteral("Экран %1").arg(i + 1), thumbnailOf(screens[i]->grabWindow(0))});
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    for (const xcb_window_t window : windowsOf(c)) {
        const QString name = nameOf(c, window);
        // Windows without a readable name are left out, as the user could not tell them apart.
        if (!name.isEmpty()) {
            sources.append({kWindowPrefix + QString::number(window), QStringLiteral("window"), name,
                            screen != nullptr ? thumbnailOf(screen->grabWindow(window)) : std::nullopt});
        }
    }
    return sources;
}

// Screens are not watched: an id without the window prefix, the empty one included, returns at
// once.
void watchDisplay(RtcMediaTrack &track, const QString &sourceId) {
    const auto window = numberAfter(sourceId, kWindowPrefix);
    if (!window) {
        return;
    }
    // The track owns the timer, so the timer dies with it and the reference captured below stays
    // valid for every tick.
    auto *timer = new QTimer(&track);
    QObject::connect(timer, &QTimer::timeout, &track, [&track, timer, window = *window] {
        xcb_connection_t *c = connection();
        // The server answers with an error, seen here as null, once the window is destroyed. A
        // window that is merely hidden still has attributes, so its share goes on.
        auto attributes = own(c != nullptr ? xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)
                                           : nullptr);
        if (!attributes || track.isStopped()) {
            timer->stop();
            track.end(QStringLiteral("NotFoundError: The shared window was closed"));
        }
    });
    timer->start(kWindowCheckMs);
}

_GstElement *displayElement(const std::optional<QString> &sourceId) {
    xcb_connection_t *c = connection();
    if (c == nullptr) {
        throw notFound();
    }
    const QString id = sourceId.value_or(kScreenPrefix + QLatin1Char('0'));
    GstElement *source = nullptr;
    if (const auto index = numberAfter(id, kScreenPrefix)) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        // An index past the end, such as "screen:2" with two screens, is refused before the list
        // is read.
        if (*index >= static_cast<uint32_t>(screens.size())) {
            throw notFound();
        }
        const QScreen *screen = screens[static_cast<qsizetype>(*index)];
        const qreal ratio = screen->devicePixelRatio();
        // Qt measures in device-independent units and ximagesrc in pixels. A 1920x1080 screen at
        // the origin with ratio 2 becomes 3840x2160; QRect's right() is then 3839, which suits
        // endx because that bound is inclusive.
        const QRect area(screen->geometry().topLeft() * ratio, screen->geometry().size() * ratio);
        source = gst_element_factory_make("ximagesrc", nullptr);
        if (source != nullptr) {
            g_object_set(source, "startx", static_cast<guint>(area.left()), "starty", static_cast<guint>(area.top()),
                         "endx", static_cast<guint>(area.right()), "endy", static_cast<guint>(area.bottom()), nullptr);
        }
    } else if (const auto window = numberAfter(id, kWindowPrefix)) {
        // Just windows in the current list can be opened, so a number that is stale or made up
        // fails here and not later in the pipeline.
        if (!windowsOf(c).contains(*window)) {
            throw notFound();
        }
        source = gst_element_factory_make("ximagesrc", nullptr);
        if (source != nullptr) {
            g_object_set(source, "xid", static_cast<gulong>(*window), nullptr);
        }
    } else {
        throw notFound();
    }
    if (source == nullptr) {
        throw StateError(QStringLiteral("Нет элемента GStreamer «ximagesrc»"));
    }
    // With damage tracking off, each frame is fetched whole instead of being patched from the
    // areas the server reports as changed.
    g_object_set(source, "use-damage", FALSE, nullptr);
    return source;
}

} // namespace tazu::rtc
