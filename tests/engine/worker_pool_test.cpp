/*
 * Tests a worker pool with jobs that count their runs and note the thread they ran on. The tests
 * own the jobs and hand them over by reference, waiting for a job before they read what it
 * recorded. Pools with no thread of their own show what the owner runs itself, and what is left
 * undone when the pool goes. On Linux the core count is checked too.
 */
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace qtx {
namespace {

class CountingJob final : public PoolJob {
 public:
  void Run() noexcept override {
    ++Runs;
    RanOn = std::this_thread::get_id();
  }
  std::atomic<int> Runs{0};
  std::thread::id RanOn;
};

TEST(WorkerPool, RunsEveryJobOnceAndWaitsForEach) {
  for (const unsigned threads : {0u, 1u, 4u}) {
    SCOPED_TRACE(threads);
    std::vector<std::unique_ptr<CountingJob>> jobs;
    for (int i = 0; i < 200; ++i) jobs.push_back(std::make_unique<CountingJob>());
    // Declared after the jobs and so destroyed before them, while the references it was given are
    // still valid.
    WorkerPool pool(threads);
    for (auto& job : jobs) pool.Submit(*job);
    for (auto& job : jobs) {
      pool.WaitFor(*job);
      EXPECT_EQ(job->Runs, 1);
    }
    // A job can be submitted again once it is done.
    pool.Submit(*jobs.front());
    pool.WaitFor(*jobs.front());
    EXPECT_EQ(jobs.front()->Runs, 2);
  }
}

TEST(WorkerPool, WithoutThreadsTheOwnerRunsTheJobItWaitsFor) {
  CountingJob job;
  WorkerPool pool(0);
  pool.Submit(job);
  pool.WaitFor(job);
  EXPECT_EQ(job.RanOn, std::this_thread::get_id());
}

TEST(WorkerPool, DropsTheJobsNotStartedWhenItGoes) {
  CountingJob job;
  {
    WorkerPool pool(0);
    pool.Submit(job);
  }
  EXPECT_EQ(job.Runs, 0);
}

#if defined(__linux__)
// Under taskset, or in a container's CPU set, a run uses the cores it was given.
TEST(AvailableCores, AreThoseOfTheAffinityMask) {
  unsigned seen = 0;
  // With a pid of 0 sched_setaffinity acts on the calling thread, so a thread of its own is
  // confined and the test's main thread keeps its cores.
  std::thread confined([&seen] {
    cpu_set_t one;
    CPU_ZERO(&one);
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    seen = AvailableCores();
  });
  confined.join();
  EXPECT_EQ(seen, 1u);
  EXPECT_GE(AvailableCores(), 1u);
}
#endif

}  // namespace
}  // namespace qtx
