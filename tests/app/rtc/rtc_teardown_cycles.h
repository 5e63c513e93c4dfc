#pragma once

namespace tazu::test {

// Where a cycle closes the answering side.
enum class CloseFrom { outside, openHandler, messageHandler, stateHandler };

// Creates a pair, connects it, opens the "file" channel, closes one side
// from `where` while the other keeps sending, then the other. Expectations
// fail in the calling test.
void runTeardownCycle(CloseFrom where);

struct ProcessCounts {
    int threads = 0;
    int descriptors = 0;
};
[[nodiscard]] ProcessCounts processCounts();

// `cycles` teardown cycles, each closing from another place; the threads
// and open descriptors after the last are no more than after the second.
void runTeardownCycles(int cycles);

// Where a media cycle closes the answering side.
enum class MediaCloseFrom { outside, trackHandler, stateHandler };

// A call with a tone and a colour each way, closed from `where` on the
// answering side while both send, then the other.
void runMediaTeardownCycle(MediaCloseFrom where);
// As `runTeardownCycles`, with media.
void runMediaTeardownCycles(int cycles);

} // namespace tazu::test
