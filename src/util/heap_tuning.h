#pragma once

namespace tazu {

// Keeps the heap from growing and shrinking with every large buffer. The
// program moves files and media through buffers of a quarter to one
// mebibyte; left to itself, glibc sets its release threshold from the last
// large block it freed, which lands at about two such buffers, so it hands
// the memory back to the system after nearly every one and faults it in
// again on the next. Called first thing in `main`.
void keepLargeBuffersInHeap();

} // namespace tazu
