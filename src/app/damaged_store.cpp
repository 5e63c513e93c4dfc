/*
 * Splits damaged JSON text at its top-level commas without parsing it, and names the key under
 * which such text is kept. The scan tracks only strings, escapes and nesting depth, so the pieces
 * may themselves be invalid.
 */
#include "app/damaged_store.h"

#include <QDateTime>

namespace tazu {

namespace {

void addEntry(QList<QByteArray> &entries, const QByteArray &text, qsizetype from, qsizetype to) {
    const QByteArray entry = text.sliced(from, to - from).trimmed();
    if (!entry.isEmpty()) {
        entries.append(entry);
    }
}

} // namespace

// For [{"a":1},{"b": the result is {"a":1} and the cut {"b": as two entries. Entries of an object
// keep their key, as in "a":1.
QList<QByteArray> salvageEntries(const QByteArray &text) {
    QList<QByteArray> entries;
    const QByteArray body = text.trimmed();
    if (body.isEmpty() || (body.front() != '{' && body.front() != '[')) {
        return entries;
    }
    qsizetype start = 1;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype at = 1; at < body.size(); ++at) {
        const char c = body.at(at);
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // At depth 0 either closing bracket ends the outer container, matching or not, and
            // text after it is ignored.
            if (depth == 0) {
                addEntry(entries, body, start, at);
                return entries;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            addEntry(entries, body, start, at);
            start = at + 1;
        }
    }
    // A cut text: its last entry as far as it goes.
    addEntry(entries, body, start, body.size());
    return entries;
}

QString damagedKey(const QString &key, int number) {
    const QString base = key + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    return number == 0 ? base : base + QLatin1Char('-') + QString::number(number);
}

} // namespace tazu
