// A bounded watch: looks at a condition without sleeping, for a short while, before a thread
// goes to sleep until another wakes it. Waking a sleeping thread costs tens of microseconds on
// a busy machine and on a virtual machine, where an idle processor first has to be woken
// itself; a wait that usually ends sooner than that is cheaper watched than slept. The looks
// spin, with a processor pause between two of them, and every 128th yields the processor, so
// that on a crowded machine the watcher does not keep the thread it waits for from running.
// A watch that yielded at every look was a stream of system calls, and on a virtual machine
// that slowed the threads of other processes as well.
#pragma once

#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kzv {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Looks at `ready` until it answers true or `watch` has passed; answers its last answer.
template <class Ready>
bool watch_for(std::chrono::microseconds watch, Ready&& ready) {
  if (watch.count() <= 0) return ready();
  const auto until = std::chrono::steady_clock::now() + watch;
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    if (i % 128 == 0) {
      std::this_thread::yield();
    } else {
      cpu_relax();
    }
    if (i % 16 == 0 && std::chrono::steady_clock::now() >= until) return ready();
  }
}

}  // namespace kzv
