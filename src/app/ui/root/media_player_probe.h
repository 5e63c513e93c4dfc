#pragma once

namespace tazu {

// Loads libmpv for playback: the library named by LIBMPV_LIBRARY_PATH,
// else the first of "libmpv.so", "libmpv.so.2", "libmpv.so.1" that loads.
// It stays loaded for the life of the process. A StateError tells why none
// could be used.
void loadMediaPlayer();

} // namespace tazu
