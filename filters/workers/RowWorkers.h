// A small set of persistent threads that split a frame's rows between them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tandrel::filters {

// Threads are started by `setThreads` only, so running a frame creates and allocates
// nothing. The calling thread takes part 0 of every job itself.
class RowWorkers {
public:
    RowWorkers() = default;
    ~RowWorkers();
    RowWorkers(const RowWorkers&) = delete;
    RowWorkers& operator=(const RowWorkers&) = delete;

    // Number of cores this process may use, at least 1.
    static int cores();
    // 0 or less means one thread per core.
    static int resolve(int requested) { return requested > 0 ? requested : cores(); }

    // Runs jobs on `threads` threads in all (the caller included) from now on.
    void setThreads(int threads);
    int threads() const { return int(workers_.size()) + 1; }

    // Calls job(part) for part = 0 .. parts - 1, spread over the threads, and returns when
    // all calls have returned.
    template <class Job> void run(int parts, Job& job) {
        run(
            parts, [](void* j, int part) { (*static_cast<Job*>(j))(part); }, &job);
    }
    void run(int parts, void (*fn)(void*, int), void* ctx);

    // Rows [first, last) of `rows` rows that part `part` of `parts` takes.
    static void band(int rows, int part, int parts, int& first, int& last) {
        first = int(std::int64_t(rows) * part / parts);
        last = int(std::int64_t(rows) * (part + 1) / parts);
    }

private:
    void stop();
    void loop(int index, std::uint64_t seen);

    std::vector<std::thread> workers_;
    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::uint64_t generation_ = 0;
    int parts_ = 0;
    int runners_ = 0;
    int pending_ = 0;
    bool quit_ = false;
    void (*fn_)(void*, int) = nullptr;
    void* ctx_ = nullptr;
};

} // namespace tandrel::filters
