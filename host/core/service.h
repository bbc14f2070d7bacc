// A service: a table from command name to handler, registered once at start-up. The bridge
// looks commands up here and never switches over command names.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/core/call.h"

namespace kzv {

enum class Dispatch {
  Inline,  // runs inside the dispatch on the main thread and answers before the next call
  Task,    // runs on the async runtime; its answer is handed back to the main thread
};

using Handler = std::function<Result<Reply>(const Call&)>;

// Hands a task's answer back; callable once, from any thread.
using Respond = std::function<void(Result<Reply>)>;
// The first step of a task, run inside the dispatch on the main thread. It must not block: it
// either takes the call over, answering through `respond` from whatever thread finishes the
// work, or returns false without touching `respond`, and the task then runs `run` on the async
// runtime as any other.
using Starter = std::function<bool(const std::shared_ptr<const Call>&, Respond&)>;

struct Command {
  Dispatch dispatch;
  Handler run;
  Starter start = nullptr;  // Task commands only; optional
  // How long the main thread waits for the answer of a call that `start` took over before it
  // goes back to its loop. An answer that comes within it is delivered at once, without the
  // thread that finished the work having to wake the main thread; a later one travels as any
  // task's answer does. For work that usually ends within tens of microseconds (one SQL
  // statement); zero for anything longer.
  std::chrono::microseconds answer_watch{0};
  // How long after this command's answer the main thread stays awake for the page's next call
  // (Platform::stay_awake). For commands that pages send one after another, each awaiting the
  // one before (the person directory's inserts); zero for the rest.
  std::chrono::microseconds next_call_watch{0};
};

struct Service {
  std::string name;                          // "fs" in "plugin:fs|exists"
  std::map<std::string, Command> commands;   // "exists" -> handler
  std::string page_script;                   // injected after the bridge scripts; may be empty
  std::function<void()> on_exit;             // told when the application exits (main thread)
};

}  // namespace kzv
