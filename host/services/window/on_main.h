// Runs a piece of work on the platform's main thread and waits for its result, for the window
// commands, which run as tasks while the window may only be touched on the main thread.
#pragma once

#include <future>
#include <memory>

#include "host/platform/platform.h"
#include "host/util/result.h"

namespace kzv::window {

template <class T, class F>
Result<T> on_main(platform::Platform& platform, F work) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  platform.post_to_main([promise, work = std::move(work)]() mutable {
    promise->set_value(work());
  });
  try {
    return future.get();
  } catch (const std::future_error&) {
    // The loop ended and dropped the work without running it.
    return err("the window is no longer available");
  }
}

}  // namespace kzv::window
