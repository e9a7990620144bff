#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace morvane {

// How many threads a job spread over the cores runs in: one a core, sixteen
// at most.
inline std::size_t coreThreads()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
}

// How many parts a job over `rows` rows is cut into: one below 65,536 rows,
// where a thread costs more than it saves; else one a core.
inline std::size_t partsFor(std::size_t rows)
{
    return rows < (std::size_t(1) << 16) ? 1 : coreThreads();
}

// Runs part(k) for every k below `parts`: part 0 in this thread, the others in
// threads of their own (in this one when no thread can be started). Once all
// have ended, the first error any of them threw is thrown again.
template <class Part>
void runParts(std::size_t parts, const Part& part)
{
    std::vector<std::exception_ptr> errors(parts);
    const auto run = [&](std::size_t k) {
        try {
            part(k);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < parts; ++k) {
        try {
            threads.emplace_back(run, k);
        } catch (const std::system_error&) {
            run(k);
        }
    }
    if (parts > 0)
        run(0);
    for (auto& t : threads)
        t.join();
    for (auto& e : errors)
        if (e)
            std::rethrow_exception(e);
}

// Makes parts 0..parts-1 in up to `threads` threads and hands each on in
// order of k, so a long output is made in parallel and written as one pass
// would write it: make(k, slot) makes part k into the caller's buffer number
// `slot` (below `window`), at most `window` parts ahead of the one handed on,
// so memory stays bounded whatever the count; take(k, slot) then hands it on
// in this thread and returns false to stop there (parts not handed on are
// dropped). The first error, in order of k, of a part reached is thrown
// once every thread has ended.
template <class Make, class Take>
void runInOrder(std::size_t parts, std::size_t threads, std::size_t window, const Make& make, const Take& take)
{
    window = std::max<std::size_t>(window, 1);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;  // the next part to be made
    std::size_t taken = 0; // the parts handed on
    bool stop = false;
    std::vector<char> made(window, 0);
    std::vector<std::exception_ptr> errors(window);
    const auto makeOne = [&](std::size_t k) {
        std::exception_ptr error;
        try {
            make(k, k % window);
        } catch (...) {
            error = std::current_exception();
        }
        return error;
    };
    const auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || next >= parts || next < taken + window; });
            if (stop || next >= parts)
                return;
            const std::size_t k = next++;
            lock.unlock();
            std::exception_ptr error = makeOne(k);
            lock.lock();
            errors[k % window] = std::move(error);
            made[k % window] = 1;
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t t = 0; parts > 1 && t < std::min(threads, parts); ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    std::exception_ptr failure;
    for (std::size_t k = 0; k < parts && !failure; ++k) {
        const std::size_t slot = k % window;
        if (workers.empty()) {
            failure = makeOne(k);
        } else {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return made[slot] != 0; });
            failure = std::move(errors[slot]);
            errors[slot] = nullptr;
        }
        if (failure)
            break;
        bool more = true;
        try {
            more = take(k, slot);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex);
            made[slot] = 0;
            ++taken;
            stop = stop || !more;
        }
        changed.notify_all();
        if (!more)
            break;
    }
    {
        const std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    for (auto& w : workers)
        w.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace morvane
