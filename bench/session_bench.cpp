// The session layer's everyday costs: one ratchet message sealed and
// opened on a running chain, a round trip that turns the Diffie-Hellman
// ratchet on both sides, and writing and reading the stored device state of
// an account with 500 peer-device sessions.

#include "smoke_run.h"

#include "crypto/bytes.h"
#include "crypto/signal/identity_key_pair.h"
#include "crypto/signal/pre_key_bundle.h"
#include "crypto/signal/ratchet_session.h"
#include "crypto/signal/session_cipher.h"
#include "e2e/device_state.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tazu;

// Both ends of one conversation, held by value, so each benchmark moves its own ratchets forward
// and shares no state with another.
struct RatchetPair {
    RatchetSession alice;
    RatchetSession bob;
};

// Both ends get the same associated data and shared secret, and alice starts from the public half
// of the key pair bob holds; if any of these differed, bob could not open her messages.
RatchetPair ratchetPair() {
    const QByteArray ad = randomBytes(130);
    const QByteArray shared = randomBytes(32);
    const DhKeyPair signedPreKey = DhKeyPair::generate();
    RatchetPair pair{RatchetSession::initInitiator(ad, signedPreKey.publicKey(), shared),
                     RatchetSession::initResponder(ad, shared, signedPreKey)};
    (void)pair.bob.decrypt(pair.alice.encrypt("start"));
    // Bob has opened a first message by now, so the cost of that first contact stays out of the
    // timed loops and he is able to reply.
    return pair;
}

// Made on the first call and reused, so the timed loops don't pay for fresh random bytes with each
// message.
const QByteArray &payload() {
    // A message key payload, the usual plain text of a session message.
    static const QByteArray bytes = randomBytes(65);
    return bytes;
}

void ratchetSameChain(benchmark::State &state) {
    RatchetPair pair = ratchetPair();
    for (auto _ : state) {
        // Bob never replies, so alice gets no new ratchet key from him and stays on one sending
        // chain.
        benchmark::DoNotOptimize(pair.bob.decrypt(pair.alice.encrypt(payload())));
    }
}

void ratchetRoundTrip(benchmark::State &state) {
    RatchetPair pair = ratchetPair();
    for (auto _ : state) {
        benchmark::DoNotOptimize(pair.bob.decrypt(pair.alice.encrypt(payload())));
        // The reply is what turns the ratchet: each change of direction brings the receiver a new
        // public key, which makes two turns per iteration.
        benchmark::DoNotOptimize(pair.alice.decrypt(pair.bob.encrypt(payload())));
    }
}

// An account state with 500 answered sessions, each a few messages in.
const DeviceState &stateWith500Sessions() {
    // Built once, on the first call, and shared by the write and read benchmarks; both call it
    // before their loops, so the building is not timed.
    static const DeviceState state = [] {
        const IdentityKeyPair own = IdentityKeyPair::generate();
        DeviceState out = DeviceState::create(1, own, 1);
        // One peer identity and one signed pre-key serve all the sessions; only the device number
        // differs.
        const IdentityKeyPair peer = IdentityKeyPair::generate();
        const SignedPreKey peerKey = SignedPreKey::generate(peer, 1);
        const PreKeyBundle bundle{peer.publicIdentity(), 1, peerKey.key().publicKey(), peerKey.sig(), std::nullopt,
                                  std::nullopt};
        // A smoke run builds 5 sessions, though the benchmark names still say 500.
        const qint64 sessions = tazu::bench::sized<qint64>(500, 5);
        for (qint64 device = 1; device <= sessions; ++device) {
            DeviceSession session = SessionCipher::start(bundle, own);
            // The sealed messages are dropped; only the session state they move forward matters
            // here.
            for (int i = 0; i < 3; ++i) {
                (void)SessionCipher::encrypt(session, own.publicIdentity(), payload());
            }
            // The loop number fills both parts of the key, so device 7 is stored under
            // sessionKey(7, 7) and no session lands on another's entry.
            out.sessions()[DeviceState::sessionKey(device, device)].promote(std::move(session));
        }
        return out;
    }();
    return state;
}

void deviceStateWrite(benchmark::State &state) {
    const DeviceState &device = stateWith500Sessions();
    for (auto _ : state) {
        // Times both steps: building the JSON tree and turning it into text.
        benchmark::DoNotOptimize(jsonText(device.toJson()));
    }
}

void deviceStateRead(benchmark::State &state) {
    // The text is made before the loop, so only decoding and rebuilding the state are timed.
    const QByteArray text = jsonText(stateWith500Sessions().toJson());
    // Reports the stored size beside the time, as the cost of reading depends on it.
    state.counters["bytes"] = static_cast<double>(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(DeviceState::fromJson(J::decode(text)));
    }
}

} // namespace

BENCHMARK(ratchetSameChain)->Name("ratchet_encrypt_decrypt_same_chain")->Unit(benchmark::kMicrosecond);
BENCHMARK(ratchetRoundTrip)->Name("ratchet_round_trip_two_dh_steps")->Unit(benchmark::kMicrosecond);
BENCHMARK(deviceStateWrite)->Name("device_state_json_write_500_sessions")->Unit(benchmark::kMillisecond);
BENCHMARK(deviceStateRead)->Name("device_state_json_read_500_sessions")->Unit(benchmark::kMillisecond);
