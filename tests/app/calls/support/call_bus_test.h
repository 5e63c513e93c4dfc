/*
 * Gives call tests a fixture in which several phones share one in-process bus, so a whole call
 * runs and its signalling can be examined. A test makes phones, starts a call and polls for phases
 * while the event loop carries frames, then reads what the bus recorded or injects frames of its
 * own. Timings are handed over as a phone is built, so a test sets them before asking for it.
 */
#pragma once

#include "app/calls/support/call_bus.h"

#include "support/run_sync.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {

inline constexpr qint64 kChat = 100;
inline constexpr qint64 kAlice = 1;
inline constexpr qint64 kBob = 2;
inline constexpr int kWaitMs = 15000;

inline UserPublic person(qint64 id, const char *name) {
    UserPublic user;
    user.id = id;
    user.username = QString::fromLatin1(name);
    user.displayName = QString::fromLatin1(name);
    return user;
}

inline bool waitFor(const std::function<bool()> &done, int ms = kWaitMs) {
    return QTest::qWaitFor(done, ms);
}

// Alice calls Bob, who has two devices; Carol sometimes joins.
class CallBusTest : public ::testing::Test {
protected:
    // Declared before the phones, so it is destroyed after them: their clients hold a reference to
    // it.
    CallBus bus;
    CallTimings timings;
    std::vector<std::unique_ptr<Phone>> phones;

    void SetUp() override {
        bus.addUser(person(kAlice, "alice"));
        bus.addUser(person(kBob, "bobby"));
        bus.addUser(person(3, "carol"));
    }

    void TearDown() override {
        phones.clear();
        // Work the managers left behind runs out.
        QTest::qWait(50);
    }

    // The fixture owns the phone. Growing the vector moves the pointers, not the phones, so
    // earlier references stay valid until TearDown.
    Phone &phone(qint64 user, qint64 device) {
        phones.push_back(std::make_unique<Phone>(bus, user, device, timings));
        return *phones.back();
    }

    void start(Phone &from, bool video = false, qint64 to = kBob) {
        runSync(from.calls->start(kChat, bus.users.value(to), video));
    }

    // Alice calls Bob, one device each, up to active on both sides.
    void connectCall(Phone *&alice, Phone *&bob, bool video = true) {
        // Device numbers differ even between users, because sentBy and lastSent tell senders apart
        // by device alone.
        alice = &phone(kAlice, 11);
        bob = &phone(kBob, 21);
        start(*alice, video);
        ASSERT_TRUE(waitFor([&] { return phaseIs(*bob, CallPhase::incoming); }));
        runSync(bob->calls->accept());
        ASSERT_TRUE(waitFor([&] { return phaseIs(*alice, CallPhase::active) && phaseIs(*bob, CallPhase::active); }));
    }

    static bool phaseIs(const Phone &p, CallPhase phase) {
        return p.calls->session() && p.calls->session()->phase == phase;
    }

    static bool endedWith(const Phone &p, const QString &text) {
        return phaseIs(p, CallPhase::ended) && p.session()->endMessage == text;
    }

    // Kinds a device sent, in order.
    QStringList sentBy(const Phone &p) const {
        QStringList kinds;
        for (const BusFrame &frame : bus.sent) {
            if (frame.fromDevice == p.client->device) {
                kinds.append(frame.kind());
            }
        }
        return kinds;
    }

    // Searches from the newest frame back; null if none matches. The pointer leads into
    // `bus.sent`, so it may dangle once another frame is recorded.
    const BusFrame *lastSent(const Phone &p, const QString &kind) const {
        for (qsizetype i = bus.sent.size() - 1; i >= 0; --i) {
            if (bus.sent[i].fromDevice == p.client->device && bus.sent[i].kind() == kind) {
                return &bus.sent[i];
            }
        }
        return nullptr;
    }

    void inject(Phone &to, qint64 fromUser, qint64 fromDevice, Json data) {
        bus.deliver(BusFrame{kChat, fromUser, fromDevice, to.client->userId, to.client->device, std::nullopt,
                             QByteArray::fromStdString(data.dump())});
    }

    Json signalOf(const QString &kind, const QString &call, Json data, const Phone &at) const {
        // Stamped by the clock of `at`, so a phone with a shifted clock gets a signal that is
        // current for it.
        return CallSignal(kind, call, std::move(data), at.clock->wallMs()).toJson();
    }

    static bool lastToneIs(const Phone &p, const QByteArray &tone, bool loop) {
        return !p.tones->plays().isEmpty() && p.tones->plays().last().bytes == tone && p.tones->plays().last().loop == loop;
    }
};

} // namespace tazu::test
