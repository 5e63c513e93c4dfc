#pragma once

#include <QList>

namespace tazu::test {

// The ids from `from` to `to`, both included, as the key stores list them.
inline QList<qint64> idRange(qint64 from, qint64 to) {
    QList<qint64> ids;
    for (qint64 id = from; id <= to; ++id) {
        ids.append(id);
    }
    return ids;
}

} // namespace tazu::test
