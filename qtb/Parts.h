#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane {

class WorkerPool;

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

// Tasks 0..count-1 handed to the process's kept worker threads (up to
// coreThreads() - 1 of them, started on first use and joined at exit), so a
// short parallel step pays no thread start. A worker takes the next task not
// yet taken; finish() runs the rest in the calling thread and waits for those
// the workers took, so a batch ends even when every worker is busy (with
// other batches, or with the task that made this one), and batches made from
// several threads at once or from inside tasks cannot wait on each other.
// A task must not throw, and must outlive the batch; finish() (which the
// destructor calls) is for the thread that made the batch.
class WorkerBatch {
public:
    template <class Task>
    WorkerBatch(std::size_t count, const Task& task)
        : WorkerBatch(count, &task, [](const void* t, std::size_t i) { (*static_cast<const Task*>(t))(i); })
    {
    }
    template <class Task>
    WorkerBatch(std::size_t, const Task&&) = delete;
    WorkerBatch(const WorkerBatch&) = delete;
    WorkerBatch& operator=(const WorkerBatch&) = delete;
    ~WorkerBatch() { finish(); }
    void finish();

private:
    using Run = void (*)(const void*, std::size_t);
    WorkerBatch(std::size_t count, const void* task, Run run);
    friend class WorkerPool;

    const void* task_;
    Run run_;
    std::size_t count_;
    std::size_t next_ = 0;        // the next task to be taken
    std::size_t done_ = 0;        // the tasks ended
    WorkerPool* pool_ = nullptr;  // the pool it was handed to, if any (else every task runs in finish)
    bool finished_ = false;       // finish has returned
    std::condition_variable ended_;
};

// Runs part(k) for every k below `parts`: part 0 in this thread, the others
// on the kept workers, in this thread those no worker has taken once part 0
// has ended (all of them when no worker can be had). Once all have ended,
// the first error (the one of the lowest k) any of them threw is thrown
// again. A part may itself run parts.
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
    if (parts > 1) {
        const auto other = [&](std::size_t i) { run(i + 1); };
        WorkerBatch others(parts - 1, other);
        run(0);
        others.finish();
    } else if (parts == 1) {
        run(0);
    }
    for (auto& e : errors)
        if (e)
            std::rethrow_exception(e);
}

// Makes parts 0..parts-1 on up to `threads` kept workers and this thread and
// hands each on in order of k, so a long output is made in parallel and
// written as one pass would write it: make(k, slot) makes part k into the
// caller's buffer number `slot` (below `window`), at most `window` parts
// ahead of the one handed on, so memory stays bounded whatever the count;
// take(k, slot) then hands it on in this thread and returns false to stop
// there (parts not handed on are dropped). While the part next to be handed
// on is not made yet, this thread makes the next part to be made (every part
// when no worker can be had) rather than wait. The first error, in order of
// k, of a part reached is thrown once every part under way has ended.
template <class Make, class Take>
void runInOrder(std::size_t parts, std::size_t threads, std::size_t window, const Make& make, const Take& take)
{
    window = std::max<std::size_t>(window, 1);
    std::mutex mutex;
    std::condition_variable ready; // the part next to be handed on is made
    std::condition_variable room;  // a part more may be made
    std::size_t next = 0;          // the next part to be made
    std::size_t taken = 0;         // the parts handed on
    std::size_t waiting = 0;       // the workers waiting for room
    bool stop = false;
    std::vector<char> made(window, 0);
    std::vector<std::exception_ptr> errors(window);
    const auto mayMake = [&] { return !stop && next < parts && next < taken + window; };
    // Makes the next part, with `lock` held on entry and on return.
    const auto makeNext = [&](std::unique_lock<std::mutex>& lock) {
        const std::size_t k = next++;
        lock.unlock();
        std::exception_ptr error;
        try {
            make(k, k % window);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        errors[k % window] = std::move(error);
        made[k % window] = 1;
        if (k == taken)
            ready.notify_one();
    };
    const auto work = [&](std::size_t) {
        std::unique_lock lock(mutex);
        for (;;) {
            while (!mayMake() && !stop && next < parts) {
                ++waiting;
                room.wait(lock);
                --waiting;
            }
            if (!mayMake())
                return;
            makeNext(lock);
        }
    };
    WorkerBatch workers(parts > 1 ? std::min(threads, parts) : 0, work);
    std::exception_ptr failure;
    for (std::size_t k = 0; k < parts; ++k) {
        const std::size_t slot = k % window;
        {
            std::unique_lock lock(mutex);
            while (!made[slot]) {
                if (mayMake())
                    makeNext(lock);
                else
                    ready.wait(lock);
            }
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
        if (!more || failure)
            break;
        const std::lock_guard lock(mutex);
        made[slot] = 0;
        ++taken;
        if (waiting > 0)
            room.notify_one();
    }
    {
        const std::lock_guard lock(mutex);
        stop = true;
    }
    room.notify_all();
    workers.finish();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace morvane
