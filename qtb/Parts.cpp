#include "Parts.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <new>
#include <system_error>

#include <pthread.h>

namespace morvane {

// The kept workers and the batches waiting for them, under one lock: a batch
// has at most a few dozen tasks, each long next to taking the lock.
class WorkerPool {
public:
    // The pool, or none once it has been taken down at exit.
    static WorkerPool* get()
    {
        static WorkerPool pool;
        return gone.load(std::memory_order_acquire) ? nullptr : &pool;
    }

    ~WorkerPool()
    {
        {
            const std::lock_guard lock(mutex_);
            gone.store(true, std::memory_order_release);
            closing_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_)
            t.join();
    }

    // Hands the batch to the workers, starting more of them when it has more
    // tasks than there are workers (each takes tasks as soon as it runs, so
    // the first ones start work while the others are being started).
    void queue(WorkerBatch& batch)
    {
        std::size_t start = 0;
        {
            const std::lock_guard lock(mutex_);
            if (closing_ || most_ == 0)
                return;
            queue_.push_back(&batch);
            batch.pool_ = this;
            const std::size_t wanted = std::min(batch.count_, most_), have = threads_.size() + starting_;
            start = wanted > have ? wanted - have : 0;
            starting_ += start;
        }
        if (batch.count_ == 1)
            wake_.notify_one();
        else
            wake_.notify_all();
        while (start > 0) {
            --start;
            std::thread worker;
            try {
                worker = std::thread([this] { work(); });
            } catch (const std::system_error&) {
            }
            const std::lock_guard lock(mutex_);
            --starting_;
            if (!worker.joinable()) {
                // No more threads to be had: none is asked for again. The
                // batch's tasks no worker takes run in finish().
                starting_ -= start;
                most_ = threads_.size();
                return;
            }
            threads_.push_back(std::move(worker));
        }
    }

    // Runs the batch's tasks no worker has taken and waits for the others.
    void finish(WorkerBatch& batch)
    {
        std::unique_lock lock(mutex_);
        while (batch.next_ < batch.count_) {
            const std::size_t i = take(batch);
            lock.unlock();
            batch.run_(batch.task_, i);
            lock.lock();
            ++batch.done_;
        }
        batch.ended_.wait(lock, [&] { return batch.done_ == batch.count_; });
    }

private:
    WorkerPool()
    {
        // A child of fork() has none of the workers: it forgets them, their
        // wait and the batches of the parent's threads, and runs every task
        // in the thread that asks (a thread started in the child of a
        // process of many threads may wait forever on a lock of the parent's).
        ::pthread_atfork(
            [] {
                if (WorkerPool* pool = get())
                    pool->mutex_.lock();
            },
            [] {
                if (WorkerPool* pool = get())
                    pool->mutex_.unlock();
            },
            [] {
                if (WorkerPool* pool = get()) {
                    for (auto& t : pool->threads_)
                        new (&t) std::thread(); // no join: that thread is not in this process
                    pool->threads_.clear();
                    pool->starting_ = 0;
                    pool->most_ = 0;
                    pool->queue_.clear(); // their tasks not taken run in the threads that made them, if any
                    new (&pool->wake_) std::condition_variable(); // without the parent's waiters
                    pool->mutex_.unlock();
                }
            });
    }

    // Takes the batch's next task, and the batch off the queue with its last.
    std::size_t take(WorkerBatch& batch)
    {
        const std::size_t i = batch.next_++;
        if (batch.next_ == batch.count_) {
            const auto at = std::find(queue_.begin(), queue_.end(), &batch);
            if (at != queue_.end())
                queue_.erase(at);
        }
        return i;
    }

    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (closing_)
                return;
            WorkerBatch& batch = *queue_.front();
            const std::size_t i = take(batch);
            lock.unlock();
            batch.run_(batch.task_, i);
            lock.lock();
            if (++batch.done_ == batch.count_)
                batch.ended_.notify_all();
        }
    }

    static std::atomic<bool> gone;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<WorkerBatch*> queue_; // the batches with tasks not yet taken
    std::vector<std::thread> threads_;
    std::size_t most_ = coreThreads() - 1; // the workers there may be
    std::size_t starting_ = 0;             // the workers being started
    bool closing_ = false;
};

std::atomic<bool> WorkerPool::gone{false};

WorkerBatch::WorkerBatch(std::size_t count, const void* task, Run run)
    : task_(task), run_(run), count_(count)
{
    if (count_ > 0)
        if (WorkerPool* pool = WorkerPool::get())
            pool->queue(*this);
}

void WorkerBatch::finish()
{
    if (finished_)
        return;
    finished_ = true;
    if (pool_) {
        pool_->finish(*this);
        return;
    }
    for (; next_ < count_; ++next_, ++done_)
        run_(task_, next_);
}

} // namespace morvane
