#pragma once

#include <QObject>

namespace tazu {

class Prefs;

// The passcode lock of the program: locked from the start when a passcode
// is set. Made once at start-up and kept until the process ends.
class AppLock final : public QObject {
    Q_OBJECT

public:
    explicit AppLock(Prefs &prefs);

    [[nodiscard]] bool locked() const { return _locked; }
    // Whether a passcode is set.
    [[nodiscard]] bool hasCode() const;
    // Locks at once when a passcode is set and it is not locked yet.
    void lockNow();

signals:
    void changed();

private:
    Prefs &_prefs;
    bool _locked;
};

} // namespace tazu
