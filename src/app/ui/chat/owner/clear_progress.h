#pragma once

#include "app/state/server_admin.h"
#include "app/ui/kit/modal_layer.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class QTimer;

namespace tazu {

class Button;
class LinearProgress;
class TextLabel;

struct ClearProgressTimings final {
    // From one answer of the job to the next poll.
    std::chrono::milliseconds poll{1000};
};

// Follows a server's media clean-up job until it is done: its figures, a
// running bar, and after a failed poll its text with "Проверить". One poll
// runs at a time; closing the dialog stops polling while the job goes on.
class ClearProgress final : public ModalLayer {
    Q_OBJECT

public:
    using Status = ClearStatus;

    ClearProgress(QWidget *host, ClearJob job, ClearProgressTimings timings);
    ~ClearProgress() override;

    [[nodiscard]] const std::optional<Status> &status() const { return _status; }
    [[nodiscard]] const std::optional<QString> &error() const { return _error; }
    [[nodiscard]] bool polling() const { return _inFlight; }
    [[nodiscard]] bool pollPending() const;
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] Button &checkButton() const { return *_check; }
    [[nodiscard]] Button &closeButton() const { return *_close; }

protected:
    [[nodiscard]] QRect _panelRect(double t) const override;

private:
    static QCoro::Task<void> _pollTask(QPointer<ClearProgress> self, ClearJob job);
    void _poll();
    void _answered(const std::optional<Status> &status);
    void _rebuild();

    ClearJob _job;
    std::optional<Status> _status;
    std::optional<QString> _error;
    bool _inFlight = false;
    QTimer *_timer;
    TextLabel *_title;
    LinearProgress *_bar;
    TextLabel *_figures;
    TextLabel *_compaction;
    TextLabel *_failure;
    Button *_check;
    Button *_close;
};

} // namespace tazu
