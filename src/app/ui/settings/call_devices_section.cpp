/*
 * Lets the user pick the microphone, camera and output for calls and stores each pick in the
 * preferences. A load fills `_devices` or `_error` and asks for a redraw; the queued `_build` then
 * drops all rows and makes them anew from these members. Picks are not kept in the widget: each
 * picker reads its own from `Prefs` when built and writes back on activation. `_loading` decides
 * whether a build shows the spinner or the rows. A load may outlive the widget, so after an await
 * it reaches the members only through a guarded pointer.
 */
#include "app/ui/settings/call_devices_section.h"

#include "app/media/audio_guard.h"
#include "app/prefs.h"
#include "app/rtc/call_device_access.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/drop_down.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/nav/providers.h"
#include "app/ui/settings/settings_icons.h"
#include "app/ui/settings/settings_rows.h"
#include "app/ui/widgets/section_row.h"
#include "util/detached.h"
#include "util/error.h"
#include "util/with_timeout.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace tazu {

namespace {

constexpr int kTopGap = 8;
constexpr int kSpinnerPx = 24;
constexpr int kErrorPx = 14;
// The note under the pickers is 12.5 px; pixel sizes are whole, so the nearest.
constexpr int kDevicesNotePx = 13;

const QString kShowDevices = QStringLiteral("Показать устройства");
const QString kShowDevicesSubtitle =
    QStringLiteral("Браузер назовёт микрофоны и камеры, когда разрешите к ним доступ");
const QString kNote = QStringLiteral("Выбранное берётся, только если подключено — иначе системное.");
const QString kRefresh = QStringLiteral("Обновить");
const QString kAsSystem = QStringLiteral("Как в системе");
const QString kNotConnected = QStringLiteral("Выбранное не подключено");
const QString kListFailed = QStringLiteral("Не удалось получить список устройств: ");
const QString kTimedOut = QStringLiteral("истекло время ожидания");
const QString kDevicesDiagnostics = QStringLiteral("устройства: ");

// One device choice of calls: its settings key, the engine's kind and the row.
struct DeviceKind {
    // Used here only as the object name of the picker.
    const char *key;
    const char *kind;
    const char *title;
    Icon (*icon)();
    // Member pointers let `_addPicker` serve all three settings with the same code. An empty
    // optional stands for the system's choice.
    std::optional<QString> (Prefs::*stored)() const;
    void (Prefs::*store)(const std::optional<QString> &);
};

Icon micIcon() {
    return Glyphs::mic();
}
Icon cameraIcon() {
    return Glyphs::videocam();
}

// The order here is the order of the rows on the page, and `kOutput` has to stay the index of the
// output entry.
const std::array<DeviceKind, 3> kKinds{{
    {"callMicId", "audioinput", "Микрофон", &micIcon, &Prefs::callMicId, &Prefs::setCallMicId},
    {"callCamId", "videoinput", "Камера", &cameraIcon, &Prefs::callCamId, &Prefs::setCallCamId},
    {"callOutId", "audiooutput", "Голос собеседника", &SettingsIcons::speaker, &Prefs::callOutId,
     &Prefs::setCallOutId},
}};
constexpr int kOutput = 2;

// The devices of one kind that can be chosen: never the system's aliases.
QList<RtcDevice> devicesOf(const QList<RtcDevice> &devices, const QString &kind) {
    // Browsers give devices an empty id until access is granted. Such an entry cannot be told from
    // its neighbours once stored, so it is left out like the aliases.
    QList<RtcDevice> out;
    for (const RtcDevice &device : devices) {
        if (device.kind == kind && !device.deviceId.isEmpty() && device.deviceId != QLatin1String("default") &&
            device.deviceId != QLatin1String("communications")) {
            out.append(device);
        }
    }
    return out;
}

// One probe, as a value the time limit can wait for.
QCoro::Task<bool> probed(CallDeviceAccess &access, bool audio, bool video) {
    co_await access.probe(audio, video);
    co_return true;
}

} // namespace

CallDevicesSection::CallDevicesSection(Providers &providers, QWidget *parent)
    : CallDevicesSection(providers.client().prefs(), providers.callDevices(), kSettingsTimings, parent) {}

CallDevicesSection::CallDevicesSection(Prefs &prefs, CallDeviceAccess &access, SettingsTimings timings,
                                       QWidget *parent)
    : QWidget(parent), _prefs(prefs), _access(access), _timings(timings), _rows(new QVBoxLayout(this)) {
    _rows->setContentsMargins(0, kTopGap, 0, 0);
    _rows->setSpacing(0);
    // `_loading` starts as true, so this direct call shows the spinner at once instead of an empty
    // widget.
    _build();
    startDetached(_load(false), kDevicesDiagnostics);
}

void CallDevicesSection::_redraw() {
    // Rows are rebuilt after the event at hand: it may come from one of them.
    if (!_scheduled) {
        // The flag folds several requests into one build: a load that ends before the event loop
        // turns asks twice, yet the rows are made once.
        _scheduled = true;
        QMetaObject::invokeMethod(this, &CallDevicesSection::_build, Qt::QueuedConnection);
    }
}

void CallDevicesSection::_build() {
    // Cleared before the rows are made, so that a change from now on can schedule the next build.
    _scheduled = false;
    clearRows(*_rows);
    // With the spinner alone on show there is no button left from which a second load could be
    // started.
    if (_loading) {
        _rows->addWidget(new Spinner(kSpinnerPx), 0, Qt::AlignHCenter);
        return;
    }
    // An error does not end the build. The pickers still follow, filled with the devices of the
    // last load that succeeded, since a failing load leaves `_devices` as it was.
    if (_error) {
        auto *error = new TextLabel(*_error, kErrorPx, QFont::Normal, TextLabel::Tone::error);
        error->setObjectName(QStringLiteral("error"));
        _rows->addWidget(insetNote(error));
    }
    // One labelled device is enough to count as named. An empty list counts as unnamed, so the row
    // that asks for access is shown then too.
    const bool named = std::any_of(_devices.begin(), _devices.end(), [](const RtcDevice &d) {
        return !d.label.isEmpty();
    });
    if (!named) {
        auto *ask = new ListRow(Glyphs::refresh(), kShowDevices, kShowDevicesSubtitle);
        ask->setObjectName(QStringLiteral("showDevices"));
        ask->setSubtitleWraps(true);
        connect(ask, &ListRow::clicked, this, [this] { startDetached(_load(true), kDevicesDiagnostics); });
        _rows->addWidget(ask);
    }
    for (int kind = 0; kind < static_cast<int>(kKinds.size()); ++kind) {
        _addPicker(kind);
    }
    auto *footer = new QWidget;
    auto *line = new QHBoxLayout(footer);
    line->setContentsMargins(kit::kRowPaddingH, 0, kit::kRowPaddingH / 2, 0);
    auto *note = new TextLabel(kNote, kDevicesNotePx, QFont::Normal, TextLabel::Tone::muted);
    note->setWordWrap(true);
    line->addWidget(note, 1);
    auto *refresh = new Button(Button::Kind::text, kRefresh);
    refresh->setObjectName(QStringLiteral("refresh"));
    refresh->setIcon(Glyphs::refresh());
    connect(refresh, &Button::clicked, this, [this] { startDetached(_load(false), kDevicesDiagnostics); });
    line->addWidget(refresh);
    _rows->addWidget(footer);
}

void CallDevicesSection::_addPicker(int index) {
    const DeviceKind &kind = kKinds.at(index);
    const QString title = QString::fromUtf8(kind.title);
    const QList<RtcDevice> devices = devicesOf(_devices, QLatin1String(kind.kind));
    const std::optional<QString> stored = (_prefs.*kind.stored)();
    // With nothing to choose and nothing stored the output row would be useless. A stored output
    // keeps the row, so that the user can still go back to the system's choice. The microphone and
    // the camera are shown in any case.
    if (index == kOutput && devices.isEmpty() && !stored) {
        return;
    }
    // `labels` and `values` run in parallel, with the system's choice at index 0. Two unnamed
    // microphones give "Как в системе", "Микрофон 1", "Микрофон 2" against no value, the first id
    // and the second id.
    QStringList labels{kAsSystem};
    QList<std::optional<QString>> values{std::nullopt};
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const RtcDevice &device = devices[i];
        labels.append(device.label.isEmpty() ? title + QLatin1Char(' ') + QString::number(i + 1) : device.label);
        values.append(device.deviceId);
    }
    // The empty value is in the list from the start, so only a stored id can be missing. It gets
    // an entry of its own, which keeps the choice visible and lets `indexOf` below find it. With
    // one device listed and another one stored, that entry is at index 2.
    const bool missing = stored && !values.contains(stored);
    if (missing) {
        labels.append(kNotConnected);
        values.append(stored);
    }
    auto *choice = new DropDown(labels);
    choice->setObjectName(QLatin1String(kind.key));
    choice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (missing) {
        choice->setDangerItem(static_cast<int>(labels.size() - 1));
    }
    choice->setCurrentIndex(static_cast<int>(values.indexOf(stored)));
    // `values` is captured by copy, so an index is resolved against the list this very picker
    // shows, even if `_devices` has changed since. An index out of range yields an empty optional,
    // the system's choice. The redraw removes the entry of a missing device once something else is
    // picked.
    connect(choice, &DropDown::activated, this, [this, index, values](int at) {
        (_prefs.*kKinds.at(index).store)(values.value(at));
        _redraw();
    });
    _rows->addWidget(new SectionRow(kind.icon(), title, choice));
}

QCoro::Task<void> CallDevicesSection::_load(bool ask) {
    QPointer<CallDevicesSection> self(this);
    // Copied to locals before the first await, so that the code after it does not read members of
    // a widget that may be gone.
    CallDeviceAccess &access = _access;
    const SettingsTimings timings = _timings;
    _loading = true;
    _error.reset();
    _redraw();
    try {
        const AudioCheck check = co_await AudioGuard::check();
        // Without working audio the devices are not even listed; the reason takes the place of the
        // list failure text.
        if (check.dead()) {
            if (self) {
                self->_error = check.deadText();
            }
        } else {
            if (ask) {
                // Each pair says whether to open audio and video. They are asked one at a time, so
                // a refused camera does not cost the names of the microphones. When the check
                // rules the microphone out, only the camera is asked.
                QList<std::pair<bool, bool>> probes;
                if (check.micOk()) {
                    probes.append({true, false});
                }
                probes.append({false, true});
                for (const auto &[audio, video] : probes) {
                    // A refusal, a missing device or a hang only leaves the names unknown.
                    try {
                        // The limit applies to each probe, so two hanging ones delay the listing
                        // by twice `deviceProbe`.
                        auto probing = firstOfWithTimeout(probed(access, audio, video), timings.deviceProbe);
                        (void)co_await std::move(probing);
                    } catch (const std::exception &) {
                    }
                }
            }
            auto listing = firstOfWithTimeout(access.devices(), timings.deviceListing);
            const std::optional<QList<RtcDevice>> devices = co_await std::move(listing);
            // No value means the time ran out, while an empty list is a valid answer. Throwing
            // sends the timeout down the same path as a failed listing.
            if (!devices) {
                throw TazuError(kTimedOut);
            }
            if (self) {
                self->_devices = *devices;
            }
        }
    } catch (const std::exception &) {
        if (self) {
            self->_error = kListFailed + errorMessage(std::current_exception());
        }
    }
    // Reached after success, after dead audio and after a caught exception alike, so the spinner
    // gives way to the rows in each case.
    if (self) {
        self->_loading = false;
        self->_redraw();
    }
}

} // namespace tazu
