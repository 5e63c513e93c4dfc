#pragma once

#include "app/rtc/rtc_types.h"
#include "app/ui/settings/settings_timings.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tazu {

class CallDeviceAccess;
class Prefs;
class Providers;

// The microphone, camera and output that calls use: each as the system
// chooses, or a device the engine lists. A choice is only stored here; the
// call takes it when the device is present at call time.
class CallDevicesSection final : public QWidget {
    Q_OBJECT

public:
    explicit CallDevicesSection(Providers &providers, QWidget *parent = nullptr);
    CallDevicesSection(Prefs &prefs, CallDeviceAccess &access, SettingsTimings timings = kSettingsTimings,
                       QWidget *parent = nullptr);

    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] const std::optional<QString> &error() const { return _error; }

private:
    void _redraw();
    void _build();
    // Reads the devices; with `ask` it opens the microphone and the camera first.
    QCoro::Task<void> _load(bool ask);
    void _addPicker(int kind);

    Prefs &_prefs;
    CallDeviceAccess &_access;
    SettingsTimings _timings;
    QVBoxLayout *_rows;
    QList<RtcDevice> _devices;
    bool _loading = true;
    std::optional<QString> _error;
    bool _scheduled = false;
};

} // namespace tazu
