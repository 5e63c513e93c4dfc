#pragma once

#include "util/error.h"

namespace tazu {

// A recorder's refusal, in words the recording session shows unchanged.
class RecorderException final : public TazuError {
public:
    using TazuError::TazuError;
};

} // namespace tazu
