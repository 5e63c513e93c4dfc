#pragma once

#include "util/error.h"

namespace tazu {

// A failed update check, with the text the user sees.
class UpdateException final : public TazuError {
public:
    using TazuError::TazuError;
};

} // namespace tazu
