#pragma once

// Locking that Clang's -Wthread-safety checks at compile time: which mutex guards a
// member, which helpers must run with it held. The macros expand to nothing for
// other compilers. libstdc++'s std::mutex carries no annotations, so guarded
// members use MivoMutex and MivoLockGuard below, which behave exactly like
// std::mutex and std::lock_guard.

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define MIVO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define MIVO_THREAD_ANNOTATION(x)
#endif

#define MIVO_CAPABILITY(x) MIVO_THREAD_ANNOTATION(capability(x))
#define MIVO_SCOPED_CAPABILITY MIVO_THREAD_ANNOTATION(scoped_lockable)
#define MIVO_GUARDED_BY(x) MIVO_THREAD_ANNOTATION(guarded_by(x))
#define MIVO_PT_GUARDED_BY(x) MIVO_THREAD_ANNOTATION(pt_guarded_by(x))
#define MIVO_REQUIRES(...) MIVO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define MIVO_EXCLUDES(...) MIVO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define MIVO_ACQUIRE(...) MIVO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define MIVO_RELEASE(...) MIVO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define MIVO_TRY_ACQUIRE(...) MIVO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define MIVO_RETURN_CAPABILITY(x) MIVO_THREAD_ANNOTATION(lock_returned(x))
#define MIVO_NO_THREAD_SAFETY_ANALYSIS MIVO_THREAD_ANNOTATION(no_thread_safety_analysis)

class MIVO_CAPABILITY("mutex") MivoMutex {
 public:
  void lock() MIVO_ACQUIRE() { mutex_.lock(); }
  void unlock() MIVO_RELEASE() { mutex_.unlock(); }
  bool try_lock() MIVO_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  // For std::condition_variable, which waits on the plain mutex.
  std::mutex& native() MIVO_RETURN_CAPABILITY(this) { return mutex_; }

 private:
  std::mutex mutex_;
};

class MIVO_SCOPED_CAPABILITY MivoLockGuard {
 public:
  explicit MivoLockGuard(MivoMutex& mutex) MIVO_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MivoLockGuard() MIVO_RELEASE() { mutex_.unlock(); }
  MivoLockGuard(const MivoLockGuard&) = delete;
  MivoLockGuard& operator=(const MivoLockGuard&) = delete;

 private:
  MivoMutex& mutex_;
};

// A guard that may let go of its mutex and take it again, for a call that must run
// unlocked in the middle of a locked stretch.
class MIVO_SCOPED_CAPABILITY MivoUniqueLock {
 public:
  explicit MivoUniqueLock(MivoMutex& mutex) MIVO_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MivoUniqueLock() MIVO_RELEASE() {
    if (owns_) mutex_.unlock();
  }
  void lock() MIVO_ACQUIRE() {
    mutex_.lock();
    owns_ = true;
  }
  void unlock() MIVO_RELEASE() {
    owns_ = false;
    mutex_.unlock();
  }
  MivoUniqueLock(const MivoUniqueLock&) = delete;
  MivoUniqueLock& operator=(const MivoUniqueLock&) = delete;

 private:
  MivoMutex& mutex_;
  bool owns_ = true;
};

// Condition-variable waits on a mutex the caller holds through a guard. The wait lets
// go of it and takes it back before returning, so to the analysis it stays held and
// the caller's loop may read what the mutex guards.
inline void MivoWait(std::condition_variable& cv, MivoMutex& mutex) MIVO_REQUIRES(mutex) {
  std::unique_lock<std::mutex> lock(mutex.native(), std::adopt_lock);
  cv.wait(lock);
  lock.release();
}

inline std::cv_status MivoWaitUntil(std::condition_variable& cv, MivoMutex& mutex,
                                    std::chrono::steady_clock::time_point deadline)
    MIVO_REQUIRES(mutex) {
  std::unique_lock<std::mutex> lock(mutex.native(), std::adopt_lock);
  std::cv_status status = cv.wait_until(lock, deadline);
  lock.release();
  return status;
}
