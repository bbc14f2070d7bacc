// The main loop under stay_awake: it goes on polling, without sleeping, until the watch has
// passed, then sleeps again as before; a second call before the end moves the end.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "host/platform/gtk/gtk_platform.h"
#include "host/platform/gtk/testkit/x_session.h"

namespace kzv::platform::gtk {
namespace {

using namespace kzv::gtktest;
using namespace std::chrono_literals;

// A source that is never ready and counts how often the loop prepares it, which it does once
// an iteration: the loop's iterations, stamped with the time since the start.
struct Counter {
  GSource source;
  std::vector<gint64>* stamps;
  gint64 start;
};

gboolean count_prepare(GSource* source, gint* timeout) {
  auto* c = reinterpret_cast<Counter*>(source);
  c->stamps->push_back(g_get_monotonic_time() - c->start);
  *timeout = -1;
  return FALSE;
}

GSourceFuncs kCounterFuncs = {count_prepare, nullptr, nullptr, nullptr, nullptr, nullptr};

size_t iterations_between(const std::vector<gint64>& stamps, gint64 from_us, gint64 to_us) {
  size_t n = 0;
  for (gint64 t : stamps) n += t >= from_us && t < to_us;
  return n;
}

TEST(MainLoopTest, StaysAwakeUntilTheWatchHasPassedAndSleepsAfterwards) {
  const XSession& x = x_session();
  if (!x.ok) GTEST_SKIP() << x.reason;
  GtkPlatform platform{GtkPlatformOptions{}};
  std::vector<gint64> stamps;
  stamps.reserve(1 << 20);
  GSource* counter = nullptr;
  ASSERT_TRUE(platform
                  .run([&] {
                    counter = g_source_new(&kCounterFuncs, sizeof(Counter));
                    auto* c = reinterpret_cast<Counter*>(counter);
                    c->stamps = &stamps;
                    c->start = g_get_monotonic_time();
                    g_source_attach(counter, nullptr);
                    // Awake for 40 ms, moved to 100 ms by a second call at 60 ms; the loop ends
                    // at 300 ms.
                    platform.stay_awake(40ms);
                    g_timeout_add(60, [](gpointer p) {
                      static_cast<GtkPlatform*>(p)->stay_awake(40ms);
                      return G_SOURCE_REMOVE;
                    }, &platform);
                    g_timeout_add(300, [](gpointer p) {
                      static_cast<GtkPlatform*>(p)->quit();
                      return G_SOURCE_REMOVE;
                    }, &platform);
                  })
                  .ok());
  g_source_destroy(counter);
  g_source_unref(counter);
  // Awake, the loop goes round at least once a slice of its poll, hundreds of times in 30 ms;
  // asleep it wakes for its timers and little else (a busy machine may add a few of its own).
  EXPECT_GT(iterations_between(stamps, 0, 30'000), 200u);
  EXPECT_GT(iterations_between(stamps, 70'000, 95'000), 200u) << "the second call moved no end";
  EXPECT_LT(iterations_between(stamps, 130'000, 290'000), 20u) << "the watch did not end";
}

}  // namespace
}  // namespace kzv::platform::gtk
