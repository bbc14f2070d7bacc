/*
 * Drives PushChannel on one thread with zero or short timeouts, so each next() call's outcome is
 * decided at once. The last test uses helper threads to show that a blocked next() wakes for a
 * push and for close(). Each test starts a document with begin_document before attaching, the
 * order the channel requires.
 */
#include "host/platform/harness/push_channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace kzv::harness {
namespace {

using namespace std::chrono_literals;
using Next = PushChannel::Next;

TEST(PushChannel, ScriptsPushedBeforeTheStreamConnectsArriveInOrder) {
  PushChannel push;
  uint64_t doc = push.begin_document();
  push.push("a()");
  push.push("b()");
  auto stream = push.attach(doc);
  ASSERT_TRUE(stream);
  std::string s;
  ASSERT_EQ(push.next(doc, *stream, s, 0ms), Next::Script);
  EXPECT_EQ(s, "a()");
  ASSERT_EQ(push.next(doc, *stream, s, 0ms), Next::Script);
  EXPECT_EQ(s, "b()");
  // With the queue drained and the stream still live, a wait ends in Timeout rather than Ended.
  EXPECT_EQ(push.next(doc, *stream, s, 10ms), Next::Timeout);
}

TEST(PushChannel, ANewDocumentDropsWhatWasQueuedForTheOldOneAndEndsItsStreams) {
  PushChannel push;
  uint64_t old_doc = push.begin_document();
  auto old_stream = push.attach(old_doc);
  push.push("for_old()");
  uint64_t doc = push.begin_document();
  EXPECT_NE(doc, old_doc);
  // Begin_document emptied the queue, so "for_old()" never reaches either document.
  EXPECT_EQ(push.queued(), 0u);
  std::string s;
  EXPECT_EQ(push.next(old_doc, *old_stream, s, 0ms), Next::Ended);
  EXPECT_FALSE(push.attach(old_doc)) << "a stale document cannot reconnect";
  push.push("for_new()");
  auto stream = push.attach(doc);
  ASSERT_EQ(push.next(doc, *stream, s, 0ms), Next::Script);
  EXPECT_EQ(s, "for_new()");
}

TEST(PushChannel, AReconnectReplacesTheOlderStreamOfTheSameDocument) {
  PushChannel push;
  uint64_t doc = push.begin_document();
  auto first = push.attach(doc);
  // Second attach makes `first` stale even though both share `doc`.
  auto second = push.attach(doc);
  push.push("x()");
  std::string s;
  EXPECT_EQ(push.next(doc, *first, s, 0ms), Next::Ended);
  ASSERT_EQ(push.next(doc, *second, s, 0ms), Next::Script);
  EXPECT_EQ(s, "x()");
}

TEST(PushChannel, AScriptGivenBackAfterAFailedWriteComesFirstAgain) {
  PushChannel push;
  uint64_t doc = push.begin_document();
  auto first = push.attach(doc);
  push.push("one()");
  push.push("two()");
  std::string s;
  ASSERT_EQ(push.next(doc, *first, s, 0ms), Next::Script);
  // The write failed and the page reconnected meanwhile.
  auto second = push.attach(doc);
  // Given back through the stale `first` stream, it is still accepted because only the document is
  // checked, and it lands ahead of "two()".
  push.give_back(doc, *first, s);
  ASSERT_EQ(push.next(doc, *second, s, 0ms), Next::Script);
  EXPECT_EQ(s, "one()");
  ASSERT_EQ(push.next(doc, *second, s, 0ms), Next::Script);
  EXPECT_EQ(s, "two()");
}

TEST(PushChannel, AWaitingStreamWakesForAPushAndForClose) {
  PushChannel push;
  uint64_t doc = push.begin_document();
  auto stream = push.attach(doc);
  std::thread pusher([&] {
    std::this_thread::sleep_for(20ms);
    push.push("late()");
  });
  std::string s;
  EXPECT_EQ(push.next(doc, *stream, s, 5s), Next::Script);
  EXPECT_EQ(s, "late()");
  pusher.join();
  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    push.close();
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(push.next(doc, *stream, s, 5s), Next::Ended);
  // Ended must arrive from the close well before the 5 s timeout would have expired.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  closer.join();
  // After close() a push is dropped, so the queue stays empty.
  push.push("dropped()");
  EXPECT_EQ(push.queued(), 0u);
}

TEST(PushChannel, NoDocumentYetTakesNoStream) {
  PushChannel push;
  EXPECT_FALSE(push.attach(0));
}

}  // namespace
}  // namespace kzv::harness
