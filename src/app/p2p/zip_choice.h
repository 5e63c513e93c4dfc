#pragma once

namespace tazu {

// Whether the sender compresses the next piece. Pieces that do not shrink
// (media, archives) cost a full gzip each for nothing, so after a run of
// them only every few pieces is tried, which still finds where a mixed file
// turns compressible again.
class ZipChoice final {
public:
    // Pieces in a row that did not pay before the sender stops trying.
    static constexpr int missesBeforeRest = 4;
    // While resting, one piece in this many is tried, about once a block.
    static constexpr int retryEvery = 64;

    // Asked once per piece, in the file's order.
    [[nodiscard]] bool tryNext() {
        if (_missesInRow < missesBeforeRest) {
            return true;
        }
        if (++_rested < retryEvery) {
            return false;
        }
        _rested = 0;
        return true;
    }

    // How a tried piece went, in the order the pieces were tried.
    void record(bool paid) {
        if (paid) {
            _missesInRow = 0;
            _rested = 0;
        } else {
            ++_missesInRow;
        }
    }

private:
    int _missesInRow = 0;
    int _rested = 0;
};

} // namespace tazu
