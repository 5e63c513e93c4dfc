// The stand-in server's JSON input rules, one endpoint family per first
// byte: message versions, history records, profile fields, groups and
// sign-up keys. A refusal is an ApiError (400/413) or a FormatError (400).
#include "support/fuzz_support.h"

#include "api/group_input.h"
#include "api/input_rules.h"
#include "api/message_input.h"

using namespace tazu;
using namespace tazu::server;

namespace {

// Every key envelope of an accepted version is also run through the pre-key test, which sees bytes
// that passed the version rules.
void message(const QByteArray &input) {
    const J body = J::decode(input);
    (void)MessageInput::clientId(body);
    for (const QByteArray &envelope : MessageInput::version(body).keys) {
        (void)MessageInput::isPreKeyEnvelope(envelope);
    }
}

void history(const QByteArray &input) {
    for (const J &item : J::decode(input).objList("items")) {
        (void)item.integer("messageId");
        (void)MessageInput::historyRecord(item, "record");
    }
}

// Both fields are optional here: an absent bio is skipped, and a null style counts the same as an
// absent one.
void profile(const QByteArray &input) {
    const J body = J::decode(input);
    if (body.raw("bio")) {
        (void)InputRules::bioError(body.str("bio"));
    }
    if (const auto raw = body.raw("style"); raw && !raw->is_null()) {
        if (const auto style = InputRules::checkedStyle(*raw)) {
            (void)style->dump();
        }
    }
}

// The title is read every time, so a body without a usable one may stop there; about and policy
// are read when their keys are present.
void group(const QByteArray &input) {
    const J body = J::decode(input);
    (void)GroupInput::title(body.str("title"));
    if (body.has("about")) {
        (void)GroupInput::about(body.str("about"));
    }
    if (body.has("policy")) {
        (void)GroupInput::policy(body.obj("policy").map());
    }
}

// Equal bounds ask for exactly 32 bytes of authKey, while the salt may have 16 to 64.
void signUp(const QByteArray &input) {
    const J body = J::decode(input);
    (void)InputRules::boundedBytes(body, "authKey", 32, 32);
    (void)InputRules::boundedBytes(body, "kdfSalt", 16, 64);
}

} // namespace

// The list order is part of the input format: a first byte of 7 gives 7 % 5 = 2, which is profile.
// Reordering or adding entries changes what saved inputs exercise.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return fuzz::dispatch(data, size, {message, history, profile, group, signUp});
}
