#pragma once

#include <QList>
#include <QStringList>

namespace tazu::server {

// The schema as a list of steps: step N brings a database from version N to
// N + 1 (kept in PRAGMA user_version). Steps are only ever appended.
[[nodiscard]] QList<QStringList> schemaSteps();

} // namespace tazu::server
