#pragma once

#include "fixtures/signal_checks/signal_checks.h"

#include <functional>
#include <memory>

struct _GstElement;

namespace tazu::test {

// Listens to what an engine plays on the sink `sink` gives, following it
// when received audio is routed elsewhere.
class CallEar final {
public:
    explicit CallEar(std::function<_GstElement *()> sink) : _sink(std::move(sink)) {}

    // The tone settles within 3 % of `hz` before `ms` passed.
    [[nodiscard]] bool hears(double hz, int ms = 15000);
    // A full 400 ms below 1 % of full scale come before `ms` passed.
    [[nodiscard]] bool silent(int ms = 15000);

private:
    [[nodiscard]] bool _listen(const std::function<bool(const AudioTap &)> &check, int ms);

    std::function<_GstElement *()> _sink;
    _GstElement *_at = nullptr;
    std::unique_ptr<AudioTap> _tap;
};

} // namespace tazu::test
