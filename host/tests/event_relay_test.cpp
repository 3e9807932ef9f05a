// The event relay's bound on undelivered output: a logger waits while the
// queue is full and goes on once the page has taken a batch.
#include "app/event_relay.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "app_support.hpp"

namespace vexa::app {
namespace {

using namespace std::chrono_literals;
using vexa::testing::PostedTasks;

// Logs `count` lines of about 1 KB on its own thread, counting as it goes.
class Producer {
 public:
  Producer(EventRelay& relay, int count)
      : thread_([this, &relay, count] {
          const std::string pad(1000, 'x');
          for (int i = 0; i < count; ++i) {
            relay.log({"p", "stdout", std::to_string(i) + pad});
            ++logged;
          }
          done = true;
        }) {}
  ~Producer() { thread_.join(); }

  std::atomic<int> logged{0};
  std::atomic<bool> done{false};

 private:
  std::thread thread_;
};

class EventRelayBackPressure : public ::testing::Test {
 protected:
  // What the relay holds queued is bounded, so the producer is too.
  static constexpr int kBound =
      static_cast<int>((EventRelay::kMaxBacklogBytes + EventRelay::kMaxBatchBytes) / 1000) + 1;
  static constexpr int kLines = 3 * kBound;

  // Lets the main loop run and the page take every batch until `until` holds.
  template <typename Pred>
  void page_takes_all(Pred until) {
    const auto limit = std::chrono::steady_clock::now() + vexa::testing::kPatience;
    while (!until() && std::chrono::steady_clock::now() < limit) {
      mainLoop.run_one(10ms);
      while (!held.empty()) {
        auto done = std::move(held.front());
        held.erase(held.begin());
        done();
      }
    }
  }

  PostedTasks mainLoop;
  std::vector<std::string> batches;
  std::vector<std::function<void()>> held;  // batches the page has not taken yet
  EventRelay relay{mainLoop.poster(), [this](const std::string& batch, std::function<void()> done) {
                     batches.push_back(batch);
                     held.push_back(std::move(done));
                   }};
};

TEST_F(EventRelayBackPressure, ALoggerWaitsWhileThePageHoldsABatchAndTheQueueIsFull) {
  Producer producer(relay, kLines);
  mainLoop.run_one();  // the first batch goes to the page, which keeps it
  // Until the producer has finished or stopped making progress.
  const auto limit = std::chrono::steady_clock::now() + vexa::testing::kPatience;
  for (int seen = -1;
       !producer.done && producer.logged != seen && std::chrono::steady_clock::now() < limit;) {
    seen = producer.logged;
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_FALSE(producer.done) << "nothing held the logger back";
  EXPECT_LE(producer.logged, kBound) << "the queue went on past its bound";

  page_takes_all([&] { return producer.done && mainLoop.pending() == 0 && held.empty(); });
  ASSERT_TRUE(producer.done);
  int expected = 0;
  for (const auto& batch : batches) {
    const auto flat = nlohmann::json::parse(batch);
    for (size_t i = 0; i < flat.size(); i += 4) {
      ASSERT_EQ(flat[i + 3].get<std::string>().substr(0, std::to_string(expected).size() + 1),
                std::to_string(expected) + "x")
          << "a line was lost or reordered";
      ++expected;
    }
  }
  EXPECT_EQ(expected, kLines);
}

TEST_F(EventRelayBackPressure, ClosingReleasesAWaitingLogger) {
  Producer producer(relay, kLines);
  mainLoop.run_one();
  std::this_thread::sleep_for(300ms);
  ASSERT_FALSE(producer.done);
  relay.exit({"p", 0});  // an exit never waits
  relay.close();
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (!producer.done && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(producer.done) << "a logger stayed blocked after close";
}

TEST_F(EventRelayBackPressure, EventsReachThePageFlatInOrder) {
  relay.log({"p", "stdout", "one"});
  relay.log_lost("run-1", "Could not write x: No space left on device");
  relay.exit({"p", 3});
  page_takes_all([&] { return !batches.empty() && held.empty() && mainLoop.pending() == 0; });
  nlohmann::json all = nlohmann::json::array();
  for (const auto& batch : batches)
    for (const auto& item : nlohmann::json::parse(batch)) all.push_back(item);
  EXPECT_EQ(all,
            nlohmann::json({"door://log", "p", "stdout", "one", "door://log-lost", "run-1",
                            "Could not write x: No space left on device", "door://exit", "p", 3}));
}

}  // namespace
}  // namespace vexa::app
