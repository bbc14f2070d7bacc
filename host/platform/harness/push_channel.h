// Host-to-page scripts for the harness's one web view. The page opens a server-sent-event stream
// tagged with the id of the document it was served as; scripts are queued for the current
// document and handed to its newest stream in order, so a script evaluated before the stream is
// connected waits instead of being lost, and nothing meant for one document reaches the next.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace kzv::harness {

class PushChannel {
 public:
  // A new document was served: scripts still queued belong to the old one and are dropped, and
  // the old document's streams end. Returns the new document's id.
  uint64_t begin_document();
  uint64_t current_document() const;

  // Queues a script for the current document.
  void push(std::string script);

  // A stream of document `document` connects; it becomes the only one that takes scripts.
  // Nothing when that document is no longer the current one.
  std::optional<uint64_t> attach(uint64_t document);

  enum class Next { Script, Timeout, Ended };
  // Takes the next script for the stream, waiting at most `timeout`. Ended: the stream was
  // replaced, its document is gone, or the channel closed.
  Next next(uint64_t document, uint64_t stream, std::string& script,
            std::chrono::milliseconds timeout);
  // A stream that could not write `script` gives it back, at the front, while its document is
  // still the current one.
  void give_back(uint64_t document, uint64_t stream, std::string script);

  // Ends every stream; later pushes are dropped.
  void close();

  size_t queued() const;

 private:
  bool live(uint64_t document, uint64_t stream) const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t document_ = 0;
  uint64_t stream_ = 0;
  std::deque<std::string> queue_;
  bool closed_ = false;
};

}  // namespace kzv::harness
