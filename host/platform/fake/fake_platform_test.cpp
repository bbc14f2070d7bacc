/*
 * Unit tests for the in-process fake Platform. They check that posted work waits for pump() and
 * then runs on the pumping thread in post order, and that run() returns once its last window
 * closes. They also check that dialogs take their answers from queues the test fills and answer as
 * a cancel once a queue is empty, that base folders sit below a temporary root the destructor
 * removes, and that the credential store round-trips values and can be made to fail.
 */
#include "host/platform/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace kzv::platform {
namespace {

// The worker is joined before pump(), so all 50 jobs are queued by then. Each job sees
// is_main_thread() true because the fake counts its constructing thread, which also pumps here, as
// main.
TEST(FakePlatform, PostedWorkRunsOnThePumpingThreadInOrder) {
  FakePlatform fake;
  std::vector<int> order;
  std::vector<bool> on_main;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i)
      fake.post_to_main([&, i] {
        order.push_back(i);
        on_main.push_back(fake.is_main_thread());
      });
  });
  worker.join();
  EXPECT_TRUE(order.empty());  // nothing runs until the test pumps
  EXPECT_EQ(fake.pump(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(std::count(on_main.begin(), on_main.end(), true), 50);
}

TEST(FakePlatform, RunEndsWhenTheLastWindowCloses) {
  FakePlatform fake;
  fake.add_window("main");
  // The ready callback posts the close instead of closing at once, so the close runs from run()'s
  // own pump loop, and losing the last window is what ends run().
  auto r = fake.run([&] { fake.post_to_main([&] { fake.close("main"); }); });
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(fake.has_window("main"));
  EXPECT_EQ(fake.close_count(), 1);
}

TEST(FakePlatform, DialogsAnswerFromTheQueueThenCancel) {
  FakePlatform fake;
  fake.answer_message(kButtonYes);
  fake.answer_save("/tmp/a.kzv");
  EXPECT_EQ(fake.message_box({"main", "T", "M", MessageKind::Info, {}}), kButtonYes);
  // The message queue held one answer, so this second box answers as a cancel; it is still
  // recorded, which is why two are shown below.
  EXPECT_EQ(fake.message_box({"main", "T2", "M2", MessageKind::Info, {}}), std::nullopt);
  EXPECT_EQ(fake.save_dialog({}), "/tmp/a.kzv");
  EXPECT_EQ(fake.save_dialog({}), std::nullopt);
  ASSERT_EQ(fake.messages_shown().size(), 2u);
  EXPECT_EQ(fake.messages_shown()[1].title, "T2");
}

TEST(FakePlatform, FoldersLiveBelowATemporaryRoot) {
  std::string root;
  {
    FakePlatform fake;
    root = fake.temp_root();
    const auto config = fake.base_folder(13);
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, root + "/config/com.veltranedb.kelvaro.desktop");
    // Folder 13 is an application folder, so it is named but not created; folder 3 is a user
    // folder and exists; 0 and 24 fall outside the answered numbers and give nullopt.
    EXPECT_FALSE(std::filesystem::exists(*config));  // left for the code under test
    EXPECT_TRUE(std::filesystem::is_directory(*fake.base_folder(3)));
    EXPECT_FALSE(fake.base_folder(0));
    EXPECT_FALSE(fake.base_folder(24));
  }
  // Leaving the scope ran the destructor, which removed the whole temporary root.
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(FakePlatform, CredentialsAndTheirFailure) {
  FakePlatform fake;
  auto& store = fake.credentials();
  ASSERT_TRUE(store.set("api-key", "s3cret").ok());
  EXPECT_EQ(*store.get("api-key"), std::optional<std::string>("s3cret"));
  ASSERT_TRUE(store.remove("api-key").ok());
  EXPECT_EQ(*store.get("api-key"), std::nullopt);
  // fake_credentials() is the same object credentials() returned, so the failure reaches the store
  // already held; it stays until fail_with("") is called.
  fake.fake_credentials().fail_with("the key store is locked");
  EXPECT_EQ(store.get("api-key").error(), "the key store is locked");
}

}  // namespace
}  // namespace kzv::platform
