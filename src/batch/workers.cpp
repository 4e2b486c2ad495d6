// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/workers.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace tolvenor {

namespace {
// Often enough for a window to repaint and take a click while the run
// waits for a photo.
constexpr auto kWaitingInterval = std::chrono::milliseconds(40);
}  // namespace

int ProcessorCount() {
    // The processors the process may use (taskset, a container's cpuset),
    // not all the machine has.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void TRecordedBox::Replay(IInformationBox& box) const {
    for (const auto& [kind, text] : said_) switch (kind) {
            case Kind::Information: box.ShowInformation(text); break;
            case Kind::Warning: box.ShowWarning(text); break;
            case Kind::Note: box.ShowNote(text); break;
        }
}

TTurnWorkers::TTurnWorkers(std::size_t count, int jobs, TWork work)
    : count_(count), jobs_(static_cast<std::size_t>(std::max(1, jobs))), work_(std::move(work)) {
    if (jobs_ == 1) return;
    const std::size_t threads = std::min(jobs_, count_);
    // Workers start with the signals that ask a run to stop blocked, so
    // that a terminal's Ctrl-C is handled on the run's own thread, the one
    // that asks whether to stop.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { Serve(); });
        } catch (const std::system_error&) {
            // Out of threads: fewer workers, or none, and the files are
            // turned as they are taken.
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TTurnWorkers::~TTurnWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    movable_.notify_all();
    for (std::jthread& thread : threads_) thread.join();
}

TTurnResult TTurnWorkers::Turn(std::size_t index) {
    TTurnResult result;
    try {
        work_(index, result.Said, result.Photo);
    } catch (...) {
        result.Thrown = std::current_exception();
    }
    return result;
}

void TTurnWorkers::Serve() {
    std::unique_lock lock(mutex_);
    while (true) {
        movable_.wait(lock, [this] { return stopping_ || next_ >= count_ || next_ < first_ + jobs_; });
        if (stopping_ || next_ >= count_) return;
        const std::size_t index = next_++;
        lock.unlock();
        TTurnResult result = Turn(index);
        lock.lock();
        done_.emplace(index, std::move(result));
        ready_.notify_all();
    }
}

TTurnResult TTurnWorkers::Take(std::size_t index, const std::function<void()>& waiting) {
    std::unique_lock lock(mutex_);
    taken_ = std::max(taken_, index + 1);
    if (threads_.empty()) {
        lock.unlock();
        return Turn(index);
    }
    // Files before this one are written: their places go to later files.
    if (index > first_) {
        first_ = index;
        movable_.notify_all();
    }
    auto it = done_.end();
    while ((it = done_.find(index)) == done_.end()) {
        if (ready_.wait_for(lock, kWaitingInterval) == std::cv_status::timeout && waiting) {
            lock.unlock();
            waiting();
            lock.lock();
        }
    }
    TTurnResult result = std::move(it->second);
    done_.erase(it);
    return result;
}

std::size_t TTurnWorkers::StopTaking() {
    std::lock_guard lock(mutex_);
    count_ = std::max(taken_, threads_.empty() ? 0 : next_);
    movable_.notify_all();
    return count_;
}

}  // namespace tolvenor
