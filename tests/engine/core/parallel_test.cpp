#include "engine/core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace quenmo;

TEST(ParallelFor, ChunksCoverTheRangeOnceInOrder)
{
    for (int threads : {1, 3, 0})
        for (size_t count : {size_t(0), size_t(5), size_t(1000)}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " items");
            // Has to be called with the same three arguments as parallelFor, since it sizes the
            // arrays the chunks write to.
            const size_t chunks = chunkCount(count, threads, 10);
            std::vector<size_t> begins(chunks, 0), ends(chunks, 0);
            std::vector<std::atomic<int>> seen(count);
            parallelFor(count, threads, 10, [&](size_t chunk, size_t begin, size_t end) {
                ASSERT_LT(chunk, chunks);
                // Plain elements are enough here, as each chunk writes to the slot of its own
                // number.
                begins[chunk] = begin;
                ends[chunk] = end;
                for (size_t i = begin; i < end; ++i)
                    ++seen[i];
            });
            // Each chunk has to begin where the one before it ended, which rules out gaps whatever
            // order the threads ran in.
            for (size_t c = 0; c < chunks; ++c)
                EXPECT_EQ(begins[c], c == 0 ? 0 : ends[c - 1]);
            // Needs at least one chunk even for an empty range; that one is then expected to run
            // from 0 to 0.
            EXPECT_EQ(ends[chunks - 1], count);
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(seen[i].load(), 1) << i;
        }
}

// One crew serves run after run: every block once, with its own bounds, on
// a worker with a slot of its own.
TEST(ParallelCrew, EveryBlockOnceOnEveryRun)
{
    for (int threads : {1, 2, 4, 0}) {
        ParallelCrew crew(threads);
        ASSERT_GE(crew.size(), 1);
        for (int pass = 0; pass < 50; ++pass) {
            // Mixes the sizes from pass to pass, beginning with an empty run. Pass 1 has 37 items
            // in blocks of 2: 19 blocks, the last cut short to hold item 36 alone.
            const size_t count = size_t(pass * 37 % 301), blockSize = size_t(1 + pass % 9);
            SCOPED_TRACE(testing::Message() << threads << " threads, pass " << pass);
            std::vector<std::atomic<int>> seen(count);
            std::atomic<bool> badWorker{false}, badBounds{false};
            crew.run(count, blockSize, [&](int worker, size_t block, size_t begin, size_t end) {
                badWorker = badWorker || worker < 0 || worker >= crew.size();
                badBounds = badBounds || begin != block * blockSize || end != std::min(count, begin + blockSize);
                for (size_t i = begin; i < end; ++i)
                    ++seen[i];
                return true;
            });
            EXPECT_FALSE(badWorker.load());
            EXPECT_FALSE(badBounds.load());
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(seen[i].load(), 1) << i;
        }
    }
}

// A block that returns false hands out no further block, yet every block
// below it has been run: blocks go out in ascending order.
TEST(ParallelCrew, AHaltKeepsEveryBlockBelowIt)
{
    const size_t blocks = 400, halt = 150;
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        ParallelCrew crew(threads);
        std::vector<std::atomic<int>> ran(blocks);
        crew.run(blocks, 1, [&](int, size_t block, size_t, size_t) {
            ++ran[block];
            return block != halt;
        });
        for (size_t b = 0; b <= halt; ++b)
            ASSERT_EQ(ran[b].load(), 1) << b;
        size_t past = 0;
        for (size_t b = halt + 1; b < blocks; ++b)
            past += size_t(ran[b].load());
        // Blocks taken before the halt came may still have run: as many as the
        // other workers take while the halting block's body runs, which a
        // preempted worker can stretch. The halt stops the rest.
        EXPECT_LT(past, blocks - halt - 1);
        if (threads == 1) {
            EXPECT_EQ(past, 0u);
        }
    }
}

// A block taken just before another worker halts still runs when it lies
// below the halt: a scan that takes the lowest hit must see every block below
// it, whatever the thread count. The race is narrow, so it is run many times.
TEST(ParallelCrew, ABlockTakenBelowAHaltIsNeverDropped)
{
    // Far more workers than cores, so that workers are often preempted
    // between taking a block and starting it.
    ParallelCrew crew(4 * threadCount(0));
    const size_t blocks = 256;
    for (int round = 0; round < 1000; ++round) {
        const size_t halt = 16 + size_t(round) % 200;
        std::vector<std::atomic<int>> ran(blocks);
        crew.run(blocks, 1, [&](int, size_t block, size_t, size_t) {
            ++ran[block];
            return block != halt;
        });
        for (size_t b = 0; b <= halt; ++b)
            ASSERT_EQ(ran[b].load(), 1) << "round " << round << ", block " << b << " below the halt at " << halt;
    }
}

TEST(ParallelCrew, NeverMoreWorkersThanARunCanUse)
{
    // The second argument caps the crew at the number of blocks a run will have, yet even with
    // none one worker remains. A thread count of 0 leaves the choice to threadCount.
    EXPECT_EQ(ParallelCrew(8, 3).size(), 3);
    EXPECT_EQ(ParallelCrew(8, 0).size(), 1);
    EXPECT_EQ(ParallelCrew(1).size(), 1);
    EXPECT_EQ(ParallelCrew(0).size(), threadCount(0));
}
