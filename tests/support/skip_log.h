#pragma once

namespace tazu::test {

// When TAZU_SKIPPED_LOG names a file, every case that skips appends a line
// "Suite.Case: reason" to it: cases run several to a process, so the run's
// summary cannot show them one by one.
void logSkippedCases();

} // namespace tazu::test
