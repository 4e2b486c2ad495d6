// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The photos of a run turned on worker threads a few files ahead of the
// writing, which stays on the run's own thread and in the files' order.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/information_box.h"
#include "imaging/rotate.h"

namespace tolvenor {

// The number of processors this process may run on (at least 1).
int ProcessorCount();

// What an information box was told, kept to be told again later and
// elsewhere, in the same order.
class TRecordedBox : public IInformationBox {
public:
    void ShowInformation(const std::string& text) override { said_.emplace_back(Kind::Information, text); }
    void ShowWarning(const std::string& text) override { said_.emplace_back(Kind::Warning, text); }
    void ShowNote(const std::string& text) override { said_.emplace_back(Kind::Note, text); }
    void Replay(IInformationBox& box) const;

private:
    enum class Kind { Information, Warning, Note };
    std::vector<std::pair<Kind, std::string>> said_;
};

// What turning one file left for the writing.
struct TTurnResult {
    TRecordedBox Said;          // told while turning
    TTurnedPhoto Photo;         // made, or not (reported in Said)
    std::exception_ptr Thrown;  // what ends the run at this file, if anything
};

// Turns files 0..count-1 with `work`, up to `jobs` at once, and hands the
// results out in order. At most `jobs` files are in work or waiting to be
// taken, the one being waited for included, so memory stays at `jobs`
// files' worth. With `jobs` 1 no thread is made: each file is turned when it
// is taken, on the taker's thread.
//
// The workers never touch what the taker shows; a taker that stops taking
// (an error, a stop) destroys the pool, which takes no new file, waits for
// the files in work and throws their results away.
class TTurnWorkers {
public:
    using TWork = std::function<void(std::size_t index, IInformationBox& box, TTurnedPhoto& photo)>;

    TTurnWorkers(std::size_t count, int jobs, TWork work);
    ~TTurnWorkers();
    TTurnWorkers(const TTurnWorkers&) = delete;
    TTurnWorkers& operator=(const TTurnWorkers&) = delete;

    // The result of file `index`, taken in order from 0. While it is not
    // ready `waiting` is called every few hundredths of a second, on this
    // thread, without any lock held.
    TTurnResult Take(std::size_t index, const std::function<void()>& waiting = {});

    // Starts no further file; returns how many files were started, the
    // ones taken included. Those started and not taken yet are still
    // turned and can be taken as before.
    std::size_t StopTaking();

private:
    TTurnResult Turn(std::size_t index);
    void Serve();

    std::size_t count_;  // lowered to the files started by StopTaking
    const std::size_t jobs_;
    const TWork work_;
    std::mutex mutex_;
    std::condition_variable ready_;    // a result came in
    std::condition_variable movable_;  // the window moved, or the pool stops
    std::size_t first_ = 0;            // the first file not taken yet
    std::size_t next_ = 0;             // the next file a worker starts
    std::size_t taken_ = 0;            // the files taken
    bool stopping_ = false;
    std::map<std::size_t, TTurnResult> done_;
    std::vector<std::jthread> threads_;
};

}  // namespace tolvenor
