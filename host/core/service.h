// A service: a table from command name to handler, registered once at start-up. The bridge
// looks commands up here and never switches over command names.
#pragma once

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

struct Command {
  Dispatch dispatch;
  Handler run;
};

struct Service {
  std::string name;                          // "fs" in "plugin:fs|exists"
  std::map<std::string, Command> commands;   // "exists" -> handler
  std::string page_script;                   // injected after the bridge scripts; may be empty
  std::function<void()> on_exit;             // told when the application exits (main thread)
};

}  // namespace kzv
