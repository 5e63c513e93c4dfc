/*
 * Routes four kinds of feedback through one gate, which passes them to a replaceable callback only
 * while the process-wide switch is on.
 */
#include "app/ui/widgets/haptics.h"

namespace tazu {

namespace {

bool g_enabled = true;

Haptics::Sink &sink() {
    static Haptics::Sink current;
    return current;
}

void feedback(HapticKind kind) {
    // An empty sink must be tested for: calling an empty std::function throws.
    if (g_enabled && sink()) {
        sink()(kind);
    }
}

} // namespace

void Haptics::setEnabled(bool on) {
    g_enabled = on;
}

bool Haptics::enabled() {
    return g_enabled;
}

void Haptics::setSink(Sink next) {
    sink() = std::move(next);
}

void Haptics::light() {
    feedback(HapticKind::light);
}

void Haptics::medium() {
    feedback(HapticKind::medium);
}

void Haptics::heavy() {
    feedback(HapticKind::heavy);
}

void Haptics::selection() {
    feedback(HapticKind::selection);
}

} // namespace tazu
