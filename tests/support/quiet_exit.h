#pragma once

namespace tazu::test {

// Before a test program ends: waits for closing connections to finish and
// stops GLib's idle pooled threads, then for the thread count to hold
// still, so that the leak check at exit neither sees a connection's state
// half freed nor a thread ending while it holds every thread still.
void settleBeforeExit();
// After the application object is gone: the threads it ended on its way
// out are gone too before the leak check holds every thread still.
void settleAfterApplication();

} // namespace tazu::test
