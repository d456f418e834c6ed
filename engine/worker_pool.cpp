#include "worker_pool.h"

#include <system_error>

#if defined(__linux__)
#include <sched.h>
#endif

namespace qtx {

unsigned AvailableCores() {
#if defined(__linux__)
  // The mask, not the machine: under taskset or a container's CPU set the run uses the
  // cores it was given.
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
    const int count = CPU_COUNT(&cores);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

WorkerPool::WorkerPool(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads; the owner runs what they do not
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  jobQueued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Submit(PoolJob& job) {
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    job.done_ = false;
    queue_.push_back(&job);
    // A thread that is busy takes the job when it is done with its own, so one sleeping is
    // woken only when none is busy or a job already waits: the threads awake then match the
    // rate at which the owner submits, and stay awake, since each wake costs the owner a
    // system call and the woken thread a trip through the scheduler.
    wake = sleeping_ > 0 && (sleeping_ == threads_.size() || queue_.size() > 1);
  }
  if (wake) jobQueued_.notify_one();
}

void WorkerPool::WaitFor(PoolJob& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!job.done_) {
    // Only the job waited for: the owner has other work (its reading and writing) as soon as
    // that one is done, and a later job would keep it from that work for a job's time. A
    // job waited for that is still queued has found no free thread.
    if (queue_.empty() || queue_.front() != &job) {
      ownerWaiting_ = true;
      jobDone_.wait(lock);
      ownerWaiting_ = false;
      continue;
    }
    queue_.pop_front();
    lock.unlock();
    job.Run();
    lock.lock();
    job.done_ = true;
  }
}

void WorkerPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (!stopping_ && queue_.empty()) {
      ++sleeping_;
      jobQueued_.wait(lock);
      --sleeping_;
    }
    if (stopping_) return;
    PoolJob* const job = queue_.front();
    queue_.pop_front();
    lock.unlock();
    job->Run();
    lock.lock();
    job->done_ = true;
    if (ownerWaiting_) jobDone_.notify_one();
  }
}

}  // namespace qtx
