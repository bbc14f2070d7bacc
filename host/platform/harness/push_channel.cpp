/*
 * Keeps one queue of scripts for the newest document and hands them, in order, to that document's
 * newest stream. Three counters drive it. `document_` grows with each begin_document. `stream_`
 * grows with each attach. `closed_` ends everything. Every method takes `mutex_` and notifies
 * `changed_` after a change, so a stream blocked in next() rechecks whether it is still live. Ids
 * start at 0 and the first begin_document returns 1.
 */
#include "host/platform/harness/push_channel.h"

namespace kzv::harness {

uint64_t PushChannel::begin_document() {
  std::deque<std::string> old;
  uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = ++document_;
    // The dropped scripts are moved into `old` and destroyed after the lock is released.
    old.swap(queue_);
  }
  changed_.notify_all();
  return id;
}

uint64_t PushChannel::current_document() const {
  std::lock_guard lock(mutex_);
  return document_;
}

void PushChannel::push(std::string script) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(script));
  }
  changed_.notify_all();
}

std::optional<uint64_t> PushChannel::attach(uint64_t document) {
  uint64_t id;
  {
    std::lock_guard lock(mutex_);
    // A document id of 0 means begin_document has not run yet, so it never attaches. Each
    // successful attach bumps `stream_`, which makes every earlier stream of the document stop
    // being live.
    if (closed_ || document != document_ || document == 0) return std::nullopt;
    id = ++stream_;
  }
  changed_.notify_all();
  return id;
}

bool PushChannel::live(uint64_t document, uint64_t stream) const {
  // Only called from next(), with `mutex_` already held.
  return !closed_ && document == document_ && stream == stream_;
}

PushChannel::Next PushChannel::next(uint64_t document, uint64_t stream, std::string& script,
                                    std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // wait_for with a predicate returns the predicate's last value, so `woke` is false only when the
  // timeout passed with the stream live and the queue empty.
  bool woke = changed_.wait_for(lock, timeout, [&] {
    return !live(document, stream) || !queue_.empty();
  });
  // Checked before the queue, so a replaced or closed stream ends even when scripts are waiting.
  if (!live(document, stream)) return Next::Ended;
  if (!woke) return Next::Timeout;
  script = std::move(queue_.front());
  queue_.pop_front();
  return Next::Script;
}

void PushChannel::give_back(uint64_t document, uint64_t stream, std::string script) {
  {
    std::lock_guard lock(mutex_);
    // A newer stream of the same document takes it over.
    if (closed_ || document != document_) return;
    // Pushed at the front so the given-back script runs before anything queued after it.
    queue_.push_front(std::move(script));
  }
  changed_.notify_all();
}

void PushChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }
  changed_.notify_all();
}

size_t PushChannel::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace kzv::harness
