// The JSON reader and every wire record and frame. The first byte picks the
// reader, the rest is the JSON text as it comes off the wire.
#include "samples.h"
#include "support/fuzz_support.h"

#include "protocol/api_error.h"
#include "protocol/device_map.h"
#include "protocol/frame.h"
#include "protocol/group_face.h"
#include "protocol/group_policy.h"
#include "protocol/profile_style.h"

#include <functional>

using namespace tazu;

namespace {

// A strict record's written form must read back to the same form.
void readStrict(const test::RecordReader &reader, const J &j) {
    const Json written = reader.readAndWrite(j);
    if (reader.readAndWrite(J::of(written)) != written) {
        __builtin_trap();
    }
}

template <typename T>
void readLenient(const J &j) {
    if (const auto value = T::tryParse(j.map())) {
        if (T::tryParse(value->toJson()) != value) {
            __builtin_trap();
        }
    }
}

QList<std::function<void(const J &)>> makeReaders() {
    QList<std::function<void(const J &)>> out;
    for (const auto &reader : test::recordReaders()) {
        out.append([reader](const J &j) { readStrict(reader, j); });
    }
    out.append([](const J &j) { (void)test::readFrame(j); });
    out.append([](const J &j) { (void)ApiError::fromJson(409, j).toJson(); });
    out.append([](const J &j) { (void)parseDeviceMap(j.map()); });
    out.append(readLenient<ProfileStyle>);
    out.append(readLenient<GroupFace>);
    out.append(readLenient<GroupPolicy>);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const QList<std::function<void(const J &)>> readers = makeReaders();
    if (size == 0) {
        return 0;
    }
    const auto &read = readers[data[0] % readers.size()];
    const QByteArray text = fuzz::bytesOf(data + 1, size - 1);
    return fuzz::guarded([&] { read(Frame::decode(text)); });
}
