#include "util/work_strand.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <vector>

using namespace std::chrono_literals;
using tazu::WorkStrand;

namespace {

// A guard against a hang, not a bound on speed.
constexpr auto kHang = 30s;

TEST(WorkStrand, JobsRunOneAtATimeInTheOrderPosted) {
    WorkStrand strand;
    constexpr int count = 2000;
    std::vector<int> seen;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::binary_semaphore done(0);
    for (int i = 0; i < count; ++i) {
        strand.post([&, i] {
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            seen.push_back(i);
            running.fetch_sub(1);
            if (i == count - 1) {
                done.release();
            }
        });
    }
    ASSERT_TRUE(done.try_acquire_for(kHang));
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), std::size_t(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(seen[std::size_t(i)], i);
    }
}

TEST(WorkStrand, StrandsRunSideBySide) {
    // The first strand's job waits for the second strand's: were the two
    // strands one queue, it would wait for ever.
    WorkStrand first;
    WorkStrand second;
    std::binary_semaphore secondRan(0);
    std::binary_semaphore firstDone(0);
    std::atomic<bool> met = false;
    first.post([&] {
        met = secondRan.try_acquire_for(kHang);
        firstDone.release();
    });
    second.post([&] { secondRan.release(); });
    ASSERT_TRUE(firstDone.try_acquire_for(kHang));
    EXPECT_TRUE(met);
}

} // namespace
