// The auto nest's threading, without the window: one worker runs nestParts
// (with helper threads of its own) while this thread polls the progress
// counter and raises the cancel flag, the way the Nest page does. Built with
// ThreadSanitizer this shows the run shares nothing else.
#include "engine/nest/nest.h"

#include "bench/nest_parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace quenmo;

namespace {

struct Job {
    std::vector<NestPartSpec> specs;
    NestSheet sheet;
    NestOptions options;
};

Job makeJob(int copies)
{
    Job job;
    for (int i = 0; i < 8; ++i)
        job.specs.push_back({bench::irregularPart(i, 80), copies});
    job.sheet.width = 3000;
    job.sheet.height = 1500;
    job.sheet.margin = 5;
    job.options.gap = 2;
    job.options.rotations = 4;
    job.options.threads = 4;
    job.options.fixedParts.push_back({{{{{500, 300}, {700, 300}, {700, 500}, {500, 500}}, true}}});
    return job;
}

}  // namespace

TEST(NestWorker, PolledRunsToTheEndOrToACancel)
{
    struct Case {
        const char* name;
        int cancelAfterPolls;  // -1: never
    };
    for (const Case& c : {Case{"a run to the end", -1}, Case{"a run cancelled part way", 1}}) {
        SCOPED_TRACE(c.name);
        Job job = makeJob(c.cancelAfterPolls < 0 ? 4 : 60);
        std::atomic<int> progressCounter{0};
        std::atomic<bool> cancelFlag{false};
        job.options.progress = [&](int done, int) {
            progressCounter.store(done);
            return !cancelFlag.load();
        };
        NestStats stats;
        std::vector<NestPlacement> placements;
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            nestParts(job.specs, job.sheet, job.options, &stats, &placements);
            finished.store(true);
        });
        int polls = 0, last = 0;
        while (!finished.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const int now = progressCounter.load();
            EXPECT_GE(now, last) << "copies are reported in order";
            last = now;
            if (++polls == c.cancelAfterPolls)
                cancelFlag.store(true);
        }
        worker.join();
        EXPECT_EQ(stats.cancelled, c.cancelAfterPolls >= 0);
        EXPECT_EQ(int(placements.size()), stats.placed);
        EXPECT_EQ(stats.placed + stats.unplaced, c.cancelAfterPolls < 0 ? 32 : 480);
    }
}
