/*
 * Finds capture and output devices through GStreamer's device monitor and turns a chosen one into
 * an element. A Listing probes once, in its constructor, and owns what it found; each of the calls
 * at the bottom builds its own, narrows it by a row of the kind table and tells devices apart by
 * the text idOf gives. Listing and opening use that same function, so an id handed out earlier
 * finds its device in a later probe while the device keeps that text. An input falls back step by
 * step to a plain element, while an output that is not listed gives null.
 */
#include "app/rtc/rtc_devices.h"

#include "app/rtc/rtc_native.h"
#include "util/error.h"

#include <gst/gst.h>

#include <algorithm>

namespace tazu::rtc {

namespace {

// Ties the kind's name in requests and results to the class the monitor filters by and to the
// element that stands in when no listed device can be opened. A null fallback means nothing stands
// in.
struct Kind {
    const char *name;
    const char *deviceClass;
    const char *fallback;
};

constexpr Kind kKinds[] = {
    {"audioinput", "Audio/Source", "pulsesrc"},
    {"videoinput", "Video/Source", "v4l2src"},
    {"audiooutput", "Audio/Sink", nullptr},
};

// Names browsers give their stand-in entries; never a device of ours.
constexpr const char *kPseudoIds[] = {"default", "communications"};

// The device's own stable name: the sound server's name of it, or the video
// node's path.
constexpr const char *kIdProperties[] = {"internal-name", "device-path"};
constexpr const char *kIdFields[] = {"device.path", "api.v4l2.path"};

// The property is looked up first because providers' device types differ, and g_object_get on an
// unknown one logs a warning. A property holding null ends as an empty string, which idOf takes as
// "try the next source".
QString propertyText(GstDevice *device, const char *name) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), name) == nullptr) {
        return {};
    }
    gchar *value = nullptr;
    g_object_get(device, name, &value, nullptr);
    QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

// The first non-empty text wins: object properties, then fields of the properties structure, then
// the display name. A change of this order changes the ids of devices, so ids a caller has kept
// would stop matching.
QString idOf(GstDevice *device) {
    for (const char *name : kIdProperties) {
        if (QString id = propertyText(device, name); !id.isEmpty()) {
            return id;
        }
    }
    GstStructure *properties = gst_device_get_properties(device);
    QString id;
    for (const char *field : kIdFields) {
        if (properties != nullptr && id.isEmpty()) {
            id = QString::fromUtf8(gst_structure_get_string(properties, field));
        }
    }
    // gst_device_get_properties hands over a structure of the caller's own, or null, so each
    // helper here frees what it got.
    if (properties != nullptr) {
        gst_structure_free(properties);
    }
    if (id.isEmpty()) {
        gchar *name = gst_device_get_display_name(device);
        id = QString::fromUtf8(name);
        g_free(name);
    }
    return id;
}

bool fieldIs(GstDevice *device, const char *field, const char *text) {
    GstStructure *properties = gst_device_get_properties(device);
    // g_strcmp0 takes null, so a device without the field simply does not match.
    const bool same = properties != nullptr && g_strcmp0(gst_structure_get_string(properties, field), text) == 0;
    if (properties != nullptr) {
        gst_structure_free(properties);
    }
    return same;
}

bool isDefault(GstDevice *device) {
    GstStructure *properties = gst_device_get_properties(device);
    // Stays FALSE when the field is missing, since the getter then leaves it untouched.
    gboolean marked = FALSE;
    if (properties != nullptr) {
        gst_structure_get_boolean(properties, "is-default", &marked);
        gst_structure_free(properties);
    }
    return marked != FALSE;
}

const Kind &kindNamed(const QString &name) {
    for (const Kind &kind : kKinds) {
        if (name == QLatin1String(kind.name)) {
            return kind;
        }
    }
    throw StateError(QStringLiteral("Неизвестный вид устройства: %1").arg(name));
}

// One probe of every provider; the devices live as long as it does.
class Listing final {
public:
    // The monitor is never started, so asking it for devices probes the providers on the spot;
    // that is the step that may block.
    Listing() : _monitor(gst_device_monitor_new()) {
        for (const Kind &kind : kKinds) {
            gst_device_monitor_add_filter(_monitor, kind.deviceClass, nullptr);
        }
        _devices = gst_device_monitor_get_devices(_monitor);
    }
    ~Listing() {
        // The list holds a reference to each device, and of() and find() return bare pointers into
        // it. Such a pointer must not outlive the Listing.
        g_list_free_full(_devices, gst_object_unref);
        gst_object_unref(_monitor);
    }
    Listing(const Listing &) = delete;
    Listing &operator=(const Listing &) = delete;

    // The devices of `kind`, in the monitor's order; a sound server's
    // monitors of its outputs are not microphones.
    [[nodiscard]] QList<GstDevice *> of(const Kind &kind) const {
        QList<GstDevice *> found;
        for (GList *item = _devices; item != nullptr; item = item->next) {
            auto *device = GST_DEVICE(item->data);
            if (gst_device_has_classes(device, kind.deviceClass) && !fieldIs(device, "device.class", "monitor")) {
                found.append(device);
            }
        }
        return found;
    }

    [[nodiscard]] GstDevice *find(const Kind &kind, const QString &id) const {
        for (GstDevice *device : of(kind)) {
            if (idOf(device) == id) {
                return device;
            }
        }
        return nullptr;
    }

private:
    GstDeviceMonitor *_monitor;
    GList *_devices = nullptr;
};

} // namespace

QList<RtcDevice> listDevices() {
    const Listing listing;
    QList<RtcDevice> devices;
    for (const Kind &kind : kKinds) {
        for (GstDevice *device : listing.of(kind)) {
            gchar *name = gst_device_get_display_name(device);
            RtcDevice entry{idOf(device), QLatin1String(kind.name), QString::fromUtf8(name)};
            g_free(name);
            const bool pseudo = std::any_of(std::begin(kPseudoIds), std::end(kPseudoIds),
                                            [&](const char *id) { return entry.deviceId == QLatin1String(id); });
            // Providers can report one device twice; an entry equal to one already taken is left
            // out, so the first in the monitor's order stays.
            if (!pseudo && !devices.contains(entry)) {
                devices.append(entry);
            }
        }
    }
    return devices;
}

// Tries the device asked for, then the one marked default, then the kind's plain element. An id
// that is no longer present is therefore no error: the caller learns from the returned id which
// device it really got.
OpenedDevice openInput(const QString &kindName, const std::optional<QString> &deviceId) {
    const Kind &kind = kindNamed(kindName);
    const Listing listing;
    GstDevice *device = deviceId ? listing.find(kind, *deviceId) : nullptr;
    if (device == nullptr) {
        const QList<GstDevice *> present = listing.of(kind);
        const auto marked = std::find_if(present.begin(), present.end(), isDefault);
        device = marked != present.end() ? *marked : nullptr;
    }
    if (device != nullptr) {
        // A device that is listed but yields no element falls through to the plain element below,
        // with an empty id.
        if (GstElement *element = gst_device_create_element(device, nullptr)) {
            paceSound(element);
            return {element, idOf(device)};
        }
    }
    GstElement *element = kind.fallback != nullptr ? gst_element_factory_make(kind.fallback, nullptr) : nullptr;
    if (element == nullptr) {
        throw StateError(QStringLiteral("NotFoundError: Requested device not found"));
    }
    paceSound(element);
    return {element, QString()};
}

_GstElement *openOutput(const QString &deviceId, const char *name) {
    const Listing listing;
    GstDevice *device = listing.find(kindNamed(QStringLiteral("audiooutput")), deviceId);
    // The element does not depend on the listing, so it stays valid after the probe's devices are
    // released here.
    return device != nullptr ? gst_device_create_element(device, name) : nullptr;
}

} // namespace tazu::rtc
