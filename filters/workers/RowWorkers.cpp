/*
 * Spreads a job of numbered parts over the calling thread and the threads - 1 workers that
 * setThreads starts. run stores the function, context and counts under lock_, bumps generation_
 * and wakes the workers. The caller then runs parts 0, runners, 2 × runners and so on, while
 * worker i runs i, i + runners and so on. run returns once pending_ reaches zero. setThreads and
 * the destructor both go through stop, which joins every worker.
 */
#include "RowWorkers.h"

#include <algorithm>

#include <sched.h>

namespace tandrel::filters {

int RowWorkers::cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(CPU_COUNT(&set), 1);
    return std::max(int(std::thread::hardware_concurrency()), 1);
}

RowWorkers::~RowWorkers() {
    stop();
}

void RowWorkers::stop() {
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
    workers_.clear();
    // Reset so that the next set of workers started by setThreads does not quit at once.
    quit_ = false;
}

void RowWorkers::setThreads(int threads) {
    threads = std::max(threads, 1);
    if (threads == this->threads())
        return;
    stop();
    workers_.reserve(std::size_t(threads - 1));
    for (int i = 1; i < threads; ++i)
        workers_.emplace_back([this, i, seen = generation_] { loop(i, seen); });
}

// `seen` is the last job before the thread started, which it must not take up.
void RowWorkers::loop(int index, std::uint64_t seen) {
    for (;;) {
        std::unique_lock guard(lock_);
        wake_.wait(guard, [&] { return quit_ || generation_ != seen; });
        if (quit_)
            return;
        seen = generation_;
        // Threads beyond the job's runner count note the job but leave pending_ alone, because run
        // counted only runners - 1 helpers.
        if (index >= runners_)
            continue;
        auto* fn = fn_;
        void* ctx = ctx_;
        const int parts = parts_, step = runners_;
        guard.unlock();
        for (int part = index; part < parts; part += step)
            fn(ctx, part);
        guard.lock();
        if (--pending_ == 0)
            done_.notify_one();
    }
}

void RowWorkers::run(int parts, void (*fn)(void*, int), void* ctx) {
    // For 3 parts on 8 threads, runners is 3: the caller takes part 0, workers 1 and 2 take parts
    // 1 and 2, and the rest sit out.
    const int runners = std::clamp(parts, 1, threads());
    if (runners > 1) {
        {
            std::lock_guard guard(lock_);
            fn_ = fn;
            ctx_ = ctx;
            parts_ = parts;
            runners_ = runners;
            pending_ = runners - 1;
            ++generation_;
        }
        wake_.notify_all();
    }
    for (int part = 0; part < parts; part += runners)
        fn(ctx, part);
    if (runners > 1) {
        std::unique_lock guard(lock_);
        done_.wait(guard, [&] { return pending_ == 0; });
    }
}

} // namespace tandrel::filters
