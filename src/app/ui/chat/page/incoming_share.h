#pragma once

namespace tazu {

// The intake of files and texts that the desktop shares into the program.
// This build takes none: the gate shows the home shell's layout unchanged,
// with no wrapper, no lifecycle observer and no check at start.
class IncomingShareGate final {
public:
    IncomingShareGate() = delete;

    template<typename Child>
    [[nodiscard]] static Child *wrap(Child *child) {
        return child;
    }
};

} // namespace tazu
