#pragma once

#include "protocol/j.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace tazu {

// Hands each frame the server pushes to whoever registered for its kind
// (the frame's "t"). Each model registers the kinds it handles; a kind may
// have several handlers, which run one after another in the order they
// registered. A kind nobody handles is dropped: a newer server may push
// frames this program does not know.
class FrameRouter final {
public:
    using Handler = std::function<QCoro::Task<void>(J frame)>;

    void on(const QString &kind, Handler handler);
    // A frame without a kind is dropped too; a handler's failure ends the
    // frame's turn and reaches the caller.
    QCoro::Task<void> route(J frame) const;

private:
    QHash<QString, QList<Handler>> _handlers;
};

} // namespace tazu
