#pragma once

namespace tazu::test {

// Puts the pointer back where the program found it before each case, so a
// case that ran before in the same process leaves no hover behind.
void resetPointerBeforeEachCase();

} // namespace tazu::test
