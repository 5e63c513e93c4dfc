#pragma once

namespace tazu {

// Whether an account is signed in; the application root picks its home
// screen by it. `starting` lasts until the saved session has been read.
enum class AuthStatus { starting, loggedOut, loggedIn };

} // namespace tazu
