// Work split over the machine's cores: contiguous chunks of an index range,
// each chunk run by one thread, the calling thread taking the first; or
// blocks handed out in turn by a crew of kept threads. Callers write each
// result into its own slot and combine them in index order, so the answer is
// the same for any thread count.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace quenmo {

// The threads a request stands for: 0 (or less) means every core.
inline int threadCount(int requested)
{
    if (requested > 0)
        return requested;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Calls body(chunk, begin, end) for chunks covering [0, count) in order, on up
// to `threads` threads (0 = every core). A chunk holds at least `grain` items,
// so small ranges stay on the calling thread. chunk counts from 0 and stays
// below chunkCount(count, threads, grain), for per-chunk scratch.
inline size_t chunkCount(size_t count, int threads, size_t grain)
{
    const size_t byGrain = std::max<size_t>(1, count / std::max<size_t>(1, grain));
    return std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(threadCount(threads)), byGrain));
}

template <class Body>
void parallelFor(size_t count, int threads, size_t grain, Body&& body)
{
    const size_t chunks = chunkCount(count, threads, grain);
    if (chunks <= 1) {
        body(size_t(0), size_t(0), count);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(chunks - 1);
    auto bounds = [&](size_t c) { return count * c / chunks; };
    for (size_t c = 1; c < chunks; ++c)
        helpers.emplace_back([&, c] { body(c, bounds(c), bounds(c + 1)); });
    body(size_t(0), bounds(0), bounds(1));
    for (std::thread& t : helpers)
        t.join();
}

// Threads kept for many runs, each handing out blocks of an index range in
// ascending order to whichever worker is free: for work whose cost varies
// along the range, and for runs too short to pay for starting threads. The
// calling thread is worker 0 of every run. body(worker, block, begin, end)
// returning false hands out no further block above it; every block below it
// still runs, and blocks above it already taken finish.
class ParallelCrew {
public:
    // threads: 0 = every core; never more than `useful`, the most any run can use.
    explicit ParallelCrew(int threads, size_t useful = static_cast<size_t>(-1))
    {
        const size_t n = std::max<size_t>(1, std::min(static_cast<size_t>(threadCount(threads)), useful));
        helpers_.reserve(n - 1);
        for (size_t w = 1; w < n; ++w)
            helpers_.emplace_back([this, w] { helperLoop(static_cast<int>(w)); });
    }
    ParallelCrew(const ParallelCrew&) = delete;
    ParallelCrew& operator=(const ParallelCrew&) = delete;

    ~ParallelCrew()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : helpers_)
            t.join();
    }

    // Workers, the calling thread included: per-worker scratch has this many slots.
    int size() const { return static_cast<int>(helpers_.size()) + 1; }

    template <class Body>
    void run(size_t count, size_t blockSize, Body&& body)
    {
        blockSize = std::max<size_t>(1, blockSize);
        const size_t blocks = (count + blockSize - 1) / blockSize;
        auto call = [](void* b, int worker, size_t block, size_t begin, size_t end) {
            return static_cast<bool>((*static_cast<Body*>(b))(worker, block, begin, end));
        };
        if (helpers_.empty() || blocks <= 1) {
            for (size_t block = 0; block < blocks; ++block)
                if (!call(&body, 0, block, block * blockSize, std::min(count, (block + 1) * blockSize)))
                    break;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = {&body, call, count, blockSize, blocks};
            nextBlock_.store(0);
            haltedAt_.store(kNoHalt);
            busy_ = static_cast<int>(helpers_.size());
            ++generation_;
        }
        wake_.notify_all();
        work(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
    }

private:
    struct Job {
        void* body = nullptr;
        bool (*call)(void*, int, size_t, size_t, size_t) = nullptr;
        size_t count = 0;
        size_t blockSize = 1;
        size_t blocks = 0;
    };

    void work(int worker)
    {
        const Job job = job_;
        // A block is judged against the halt only once taken: one taken below
        // a halt that came meanwhile still runs, so no block below it is lost.
        for (size_t block = nextBlock_.fetch_add(1); block < job.blocks && block < haltedAt_.load();
             block = nextBlock_.fetch_add(1)) {
            const size_t begin = block * job.blockSize;
            if (!job.call(job.body, worker, block, begin, std::min(job.count, begin + job.blockSize)))
                haltAt(block);
        }
    }

    // The halt stands at the lowest block that asked for it.
    void haltAt(size_t block)
    {
        size_t seen = haltedAt_.load();
        while (block < seen && !haltedAt_.compare_exchange_weak(seen, block)) {
        }
    }

    void helperLoop(int worker)
    {
        long seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_)
                    return;
                seen = generation_;
            }
            work(worker);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                --busy_;
            }
            done_.notify_one();
        }
    }

    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool stopping_ = false;
    long generation_ = 0;
    int busy_ = 0;
    Job job_;
    std::atomic<size_t> nextBlock_{0};
    static constexpr size_t kNoHalt = static_cast<size_t>(-1);
    std::atomic<size_t> haltedAt_{kNoHalt};
};

}  // namespace quenmo
