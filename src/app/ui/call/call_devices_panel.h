#pragma once

#include "app/ui/call/call_view_host.h"

#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace tazu {

class IconButton;
class LinearProgress;
class Spinner;
class CallText;
class TextLabel;
struct CallSession;

// One kind of device in the chooser: the system's default, then each
// device; the chosen one marked. While busy it shows a spinner and takes
// no choice.
class DeviceGroup final : public QWidget {
    Q_OBJECT

public:
    struct Fields {
        QString title;
        QList<RtcDevice> devices;
        std::optional<QString> selected;
        bool busy = false;
        std::optional<QString> note;
    };
    using Choose = std::function<void(std::optional<QString> id)>;

    DeviceGroup(Choose choose, QWidget *parent = nullptr);

    void setFields(Fields fields);
    [[nodiscard]] const Fields &fields() const { return _fields; }
    // The entries as shown: "Как в системе" first; the marked one.
    [[nodiscard]] QStringList entries() const;
    [[nodiscard]] int marked() const;
    [[nodiscard]] Spinner *spinner() const { return _spinner; }

private:
    void _rebuild();

    Choose _choose;
    Fields _fields;
    TextLabel *_title;
    Spinner *_spinner;
    QVBoxLayout *_rows;
};

// The device chooser over the call screen, on a veil that closes it.
// It asks for the devices each time it opens and on "refresh".
class CallDevicesPanel final : public QWidget {
    Q_OBJECT

public:
    CallDevicesPanel(CallViewHost &host, QWidget *parent = nullptr);

    void setSession(const CallSession &session);
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] QWidget *card() const { return _card; }
    [[nodiscard]] QList<DeviceGroup *> groups() const;
    [[nodiscard]] CallText *problem() const { return _problem; }
    [[nodiscard]] IconButton *refreshButton() const { return _refresh; }
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> _load();
    void _show();
    void _place();

    // What the groups read of the call.
    struct Choices {
        std::optional<QString> mic;
        bool micBusy = false;
        std::optional<QString> camera;
        bool cameraBusy = false;
        bool cameraOn = false;
    };

    CallViewHost &_host;
    Choices _choices;
    std::optional<CallDeviceList> _list;
    bool _loading = false;
    quint64 _turn = 0;
    QWidget *_card;
    IconButton *_refresh;
    LinearProgress *_progress;
    CallText *_problem;
    QScrollArea *_scroll;
    DeviceGroup *_mic;
    DeviceGroup *_camera;
    DeviceGroup *_output;
};

} // namespace tazu
