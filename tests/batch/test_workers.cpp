// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "batch/memory_gate.h"
#include "batch/workers.h"
#include "imaging/rotate.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using namespace std::chrono_literals;

namespace {

TEST(TurnWorkers, HandOutEveryFileInOrderWithWhatWasToldWhateverTheJobs) {
    for (const int jobs : {1, 2, 3, 4, 8}) {
        for (const std::size_t count : {std::size_t{1}, std::size_t{5}, std::size_t{13}}) {
            SCOPED_TRACE(testing::Message() << jobs << " jobs, " << count << " files");
            std::atomic<std::size_t> ahead_of_window{0};  // files started beyond the allowed look-ahead
            std::atomic<std::size_t> taking{0};
            TTurnWorkers workers(count, jobs, [&](std::size_t i, IInformationBox& box, TTurnedPhoto& photo) {
                if (i >= taking.load() + static_cast<std::size_t>(jobs)) ++ahead_of_window;
                // Later files finish first, so that results come in out of order.
                std::this_thread::sleep_for(std::chrono::milliseconds((count - i) % 4));
                box.ShowInformation("told " + std::to_string(i));
                box.ShowNote("noted " + std::to_string(i));
                photo.Made = i % 3 != 0;
                if (photo.Made) photo.LeftOutMetadata.push_back("part " + std::to_string(i));
            });
            for (std::size_t i = 0; i < count; ++i) {
                taking = i;
                const TTurnResult result = workers.Take(i);
                testkit::RecordingBox lines;
                result.Said.Replay(lines);
                EXPECT_EQ(lines.said, (std::vector<std::string>{"info told " + std::to_string(i),
                                                                "note noted " + std::to_string(i)}));
                EXPECT_EQ(result.Photo.Made, i % 3 != 0);
                EXPECT_EQ(result.Photo.LeftOutMetadata.size(), i % 3 != 0 ? 1u : 0u);
                EXPECT_FALSE(result.Thrown);
            }
            EXPECT_EQ(ahead_of_window.load(), 0u);
        }
    }
}

TEST(TurnWorkers, OneJobTurnsEachFileOnTheTakersThreadWhenTaken) {
    std::vector<std::size_t> turned;
    std::thread::id where;
    TTurnWorkers workers(3, 1, [&](std::size_t i, IInformationBox&, TTurnedPhoto&) {
        turned.push_back(i);
        where = std::this_thread::get_id();
    });
    EXPECT_TRUE(turned.empty());
    workers.Take(0);
    EXPECT_EQ(turned, std::vector<std::size_t>{0});
    EXPECT_EQ(where, std::this_thread::get_id());
}

TEST(TurnWorkers, WhatAFileThrowsReachesTheTakerAtThatFile) {
    for (const int jobs : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << jobs << " jobs");
        TTurnWorkers workers(6, jobs, [](std::size_t i, IInformationBox& box, TTurnedPhoto& photo) {
            box.ShowInformation("before the throw");
            if (i == 2) throw std::runtime_error("file 2 failed");
            photo.Made = true;
        });
        for (std::size_t i = 0; i < 2; ++i) EXPECT_FALSE(workers.Take(i).Thrown);
        const TTurnResult failed = workers.Take(2);
        ASSERT_TRUE(failed.Thrown);
        EXPECT_FALSE(failed.Photo.Made);
        testkit::RecordingBox lines;
        failed.Said.Replay(lines);
        EXPECT_EQ(lines.said, std::vector<std::string>{"info before the throw"});
        try {
            std::rethrow_exception(failed.Thrown);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "file 2 failed");
        }
    }
}

// A taker that stops early (an error, a stop) leaves no thread behind, and
// no file beyond the look-ahead was started.
TEST(TurnWorkers, AStoppedPoolStartsNoFurtherFileAndLeavesNoThread) {
    const int threads_before = testkit::ThreadCount();
    std::atomic<std::size_t> started{0};
    {
        TTurnWorkers workers(100, 3, [&](std::size_t, IInformationBox&, TTurnedPhoto&) {
            ++started;
            std::this_thread::sleep_for(5ms);
        });
        workers.Take(0);
        workers.Take(1);
    }
    const std::size_t at_stop = started.load();
    EXPECT_LE(at_stop, 1u + 3u);  // file 1 and the two after it, at most
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(started.load(), at_stop);
    EXPECT_TRUE(testkit::ThreadCountSettlesAt(threads_before));
}

// A stop that keeps what is in work: the files started are counted, each
// can still be taken whole, and no other is started.
TEST(TurnWorkers, StopTakingKeepsTheFilesStartedAndStartsNoOther) {
    for (const int jobs : {1, 3}) {
        SCOPED_TRACE(testing::Message() << jobs << " jobs");
        std::atomic<std::size_t> started{0};
        TTurnWorkers workers(20, jobs, [&](std::size_t i, IInformationBox&, TTurnedPhoto& photo) {
            ++started;
            photo.Width = static_cast<int>(i);
        });
        workers.Take(0);
        workers.Take(1);
        // With workers, the files up to the end of the look-ahead get going.
        if (jobs > 1) {
            for (int i = 0; i < 500 && started.load() < 1u + static_cast<std::size_t>(jobs); ++i)
                std::this_thread::sleep_for(2ms);
        }
        const std::size_t kept = workers.StopTaking();
        EXPECT_EQ(kept, jobs > 1 ? 1u + static_cast<std::size_t>(jobs) : 2u);
        for (std::size_t i = 2; i < kept; ++i) EXPECT_EQ(workers.Take(i).Photo.Width, static_cast<int>(i));
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(started.load(), kept);
    }
}

TEST(TurnWorkers, TheTakerIsCalledBackWhileItWaits) {
    const auto taker = std::this_thread::get_id();
    int calls = 0;
    bool elsewhere = false;
    TTurnWorkers workers(1, 2,
                         [](std::size_t, IInformationBox&, TTurnedPhoto&) { std::this_thread::sleep_for(300ms); });
    workers.Take(0, [&] {
        ++calls;
        elsewhere = elsewhere || std::this_thread::get_id() != taker;
    });
    EXPECT_GE(calls, 1);
    EXPECT_FALSE(elsewhere);
}

// The photos in work share the memory the process may take: with room for
// 100, one that needs 60 waits while another holds 60, and one that needs
// 150 is turned away, but only once it is alone.
class MemoryGate : public ::testing::Test {
protected:
    void SetUp() override {
        detail::SetMemoryProbe([]() -> std::size_t { return 100; });
    }
    void TearDown() override { detail::SetMemoryProbe(nullptr); }
};

TEST_F(MemoryGate, APhotoThatFitsOnlyAloneWaitsUntilItIsAlone) {
    TMemoryGate gate;
    ASSERT_TRUE(gate.Enter(60));
    std::atomic<bool> entered{false};
    std::thread second([&] {
        entered = gate.Enter(60);
        gate.Leave(60);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered.load());
    gate.Leave(60);
    second.join();
    EXPECT_TRUE(entered.load());
    // Two that fit side by side do not wait.
    EXPECT_TRUE(gate.Enter(50));
    EXPECT_TRUE(gate.Enter(50));
    gate.Leave(50);
    gate.Leave(50);
}

TEST_F(MemoryGate, APhotoThatDoesNotFitEvenAloneIsTurnedAwayOnceAlone) {
    TMemoryGate gate;
    EXPECT_FALSE(gate.Enter(150));
    ASSERT_TRUE(gate.Enter(10));
    std::atomic<int> answer{-1};
    std::thread big([&] { answer = gate.Enter(150) ? 1 : 0; });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(answer.load(), -1);  // still waiting: maybe it fits alone
    gate.Leave(10);
    big.join();
    EXPECT_EQ(answer.load(), 0);
}

}  // namespace
