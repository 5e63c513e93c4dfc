#include "crypto/signal/session_record.h"

#include "crypto/signal/stored_json.h"
#include "protocol/json_write.h"

namespace tazu {

SessionRecord::SessionRecord(std::optional<DeviceSession> current, QList<DeviceSession> previous)
    : _current(std::move(current)), _previous(std::move(previous)) {}

DeviceSession &SessionRecord::sessionAt(qsizetype index) {
    Q_ASSERT(index >= 0 && index < sessionCount());
    if (_current) {
        return index == 0 ? *_current : _previous[index - 1];
    }
    return _previous[index];
}

void SessionRecord::promote(DeviceSession session) {
    if (_current) {
        _previous.prepend(std::move(*_current));
    }
    _current = std::move(session);
    while (_previous.size() > maxPrevious) {
        _previous.removeLast();
    }
}

void SessionRecord::promoteAt(qsizetype index) {
    Q_ASSERT(index >= 0 && index < sessionCount());
    if (_current && index == 0) {
        return;
    }
    const qsizetype at = _current ? index - 1 : index;
    DeviceSession session = _previous.takeAt(at);
    promote(std::move(session));
}

SessionRecord SessionRecord::fromJson(const J &json) {
    std::optional<DeviceSession> current;
    if (const auto cur = json.objOrNull("cur")) {
        current = DeviceSession::fromJson(*cur);
    }
    QList<DeviceSession> previous;
    if (storedJson::optionalList(json, "prev")) {
        const QList<J> items = json.objList("prev");
        if (items.size() > maxPrevious) {
            throw storedJson::fieldError(storedJson::pathOf(json, "prev"), "больше трёх прежних сеансов");
        }
        for (const J &item : items) {
            previous.append(DeviceSession::fromJson(item));
        }
    }
    return SessionRecord(std::move(current), std::move(previous));
}

Json SessionRecord::toJson() const {
    return jsonOfWritten(*this);
}

void SessionRecord::writeText(std::string &out) const {
    out += '{';
    if (_current) {
        appendJsonKey(out, "cur");
        _current->writeText(out);
    }
    appendJsonKey(out, "prev");
    out += '[';
    for (qsizetype i = 0; i < _previous.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        _previous[i].writeText(out);
    }
    out += "]}";
}

} // namespace tazu
