#include "http/exact_json.h"

#include "util/error.h"

#include <cmath>
#include <limits>

namespace tazu::server {

namespace {

// Every integer up to 2^53 has an exact double; beyond it a real names none.
constexpr double kExactReal = 9007199254740992.0;

// Walks the text once without building it and notes the first number that
// cannot be read exactly. A malformed text passes here: J::decode reports it.
class NumberCheck final : public nlohmann::json_sax<Json> {
public:
    bool inexact = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t value) override {
        return _note(value > static_cast<number_unsigned_t>(std::numeric_limits<qint64>::max()));
    }
    bool number_float(number_float_t value, const string_t &text) override {
        const bool integral = text.find_first_of(".eE") == string_t::npos;
        return _note(integral || !std::isfinite(value) || std::fabs(value) > kExactReal);
    }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t &) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    bool _note(bool bad) {
        inexact = inexact || bad;
        return !bad;
    }
};

} // namespace

J decodeExact(const QByteArray &text) {
    NumberCheck check;
    Json::sax_parse(text.constBegin(), text.constEnd(), &check);
    if (check.inexact) {
        throw FormatError(QStringLiteral("число вне диапазона целых"));
    }
    return J::decode(text);
}

} // namespace tazu::server
