/*
 * Tests RowWorkers, which runs a job split into numbered parts on a resizable pool, and its static
 * helpers that cut rows into bands and resolve a requested thread count. One pool is resized
 * through all cases, checking call counts and who runs part 0.
 */
#include "RowWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using tandrel::filters::RowWorkers;

namespace {

// Every part runs exactly once, on as many threads as there are, however the part count
// compares with the thread count; the pool can grow and shrink between jobs.
TEST(RowWorkers, EveryPartRunsOnceWhateverTheThreadCount) {
    struct Case {
        int threads, parts;
    } cases[] = {{1, 1}, {1, 4}, {2, 2}, {3, 2}, {3, 7}, {4, 4}, {2, 1}, {1, 3}};
    RowWorkers workers;
    for (const Case& c : cases) {
        workers.setThreads(c.threads);
        EXPECT_EQ(workers.threads(), c.threads);
        // Fifty rounds per case give races a chance to show as a missed or repeated part.
        for (int round = 0; round < 50; ++round) {
            std::vector<std::atomic<int>> calls(std::size_t(c.parts));
            std::vector<std::thread::id> who(std::size_t(c.parts));
            auto job = [&](int part) {
                calls[std::size_t(part)]++;
                who[std::size_t(part)] = std::this_thread::get_id();
            };
            workers.run(c.parts, job);
            for (int p = 0; p < c.parts; ++p)
                ASSERT_EQ(calls[std::size_t(p)], 1)
                    << c.threads << " threads, part " << p << " of " << c.parts;
            EXPECT_EQ(who[0], std::this_thread::get_id()); // the caller takes part 0
        }
    }
}

TEST(RowWorkers, BandsCoverTheRowsInOrder) {
    for (int rows : {0, 1, 7, 1080})
        for (int parts : {1, 2, 3, 8}) {
            int expectedFirst = 0;
            // Bands are half-open and contiguous: each starts where the last ended, so 0 rows, or
            // 1 row in 8 parts, gives empty bands with first == last.
            for (int p = 0; p < parts; ++p) {
                int first = -1, last = -1;
                RowWorkers::band(rows, p, parts, first, last);
                EXPECT_EQ(first, expectedFirst) << rows << " rows, part " << p;
                EXPECT_LE(first, last);
                expectedFirst = last;
            }
            EXPECT_EQ(expectedFirst, rows);
        }
    // A request of 0 must resolve to at least one thread.
    EXPECT_GE(RowWorkers::resolve(0), 1);
    EXPECT_EQ(RowWorkers::resolve(3), 3);
}

} // namespace
