#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qtx {

// The cores this process may run on, as the system's affinity mask gives them; at least 1.
unsigned AvailableCores();

// A piece of work for a WorkerPool. Run must not throw: a job is plain computation on
// memory that its owner provides.
class PoolJob {
 public:
  virtual void Run() noexcept = 0;

 protected:
  ~PoolJob() = default;

 private:
  friend class WorkerPool;
  bool done_ = false;  // under the pool's lock
};

// Threads that run jobs for the thread that owns the pool, which runs a job itself when it
// waits for one that no thread has started, so that a pool of no threads still gets
// everything done. Jobs are started in the order they were submitted. Destroying the pool
// drops the jobs that have not started and waits for those that have.
class WorkerPool {
 public:
  // Starts up to `threads` threads; as many as the system allows.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(PoolJob& job);
  void WaitFor(PoolJob& job);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable jobQueued_;
  std::condition_variable jobDone_;
  std::deque<PoolJob*> queue_;
  bool stopping_ = false;
  unsigned sleeping_ = 0;      // threads waiting for a job
  bool ownerWaiting_ = false;  // the owner waiting for a job to be done
  std::vector<std::thread> threads_;
};

}  // namespace qtx
