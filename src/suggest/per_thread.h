// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A detector for each worker thread, made at its first use there: the
// detectors keep state while they work, and one each spares the workers a
// lock between them.
#include <memory>

namespace tolvenor::suggest {

// The calling thread's object of the kind `make` makes (a
// std::unique_ptr<T>), made by `make` on the first call from that thread.
// Each place that calls it keeps its own objects. What `make` throws
// leaves nothing made, so the next call tries again.
template <class Make>
auto& PerThread(Make make) {
    using Made = decltype(make());
    thread_local Made made;
    if (!made) made = make();
    return *made;
}

}  // namespace tolvenor::suggest
