// Running a command's work on the platform's main thread, for the window and web-view commands.
// They are task commands of the bridge (their answers come back like any task's), while a window
// may only be touched on the main thread: the task posts its work there and waits for it.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "host/core/args.h"
#include "host/core/service.h"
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

// A command that needs only the main thread, not a particular window.
template <class F>
Command main_command(platform::Platform& platform, F answer) {
  return {Dispatch::Task, [&platform, answer](const Call& call) -> Result<Reply> {
            return on_main<Reply>(platform, [&] { return answer(call); });
          }};
}

// A command about one window or web view, by its `label`: absent or empty names the calling
// page's own (the call's `own` label); a label without a window answers `missing`.
template <class F>
Command labelled_command(platform::Platform& platform, std::string Call::*own,
                         const char* missing, F act) {
  return {Dispatch::Task, [&platform, own, missing, act](const Call& call) -> Result<Reply> {
            KZV_TRY(auto label, arg<std::optional<std::string>>(call, "label"));
            std::string l = label && !label->empty() ? *label : call.*own;
            return on_main<Reply>(platform, [&platform, &act, missing, l]() -> Result<Reply> {
              if (!platform.has_window(l)) return err(missing);
              return act(l);
            });
          }};
}

}  // namespace kzv::window
