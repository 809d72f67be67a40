#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <openssl/evp.h>

#include "runtime/runtime.h"

using namespace std::chrono_literals;
using kestro::runtime::run_blocking;
using kestro::runtime::Runtime;

TEST(Runtime, BlockingTasksThatWaitOnBlockingTasksDoNotDeadlock) {
  // 64 tasks each waiting for a nested blocking task: a fixed pool of fewer threads would hang.
  std::vector<std::future<int>> outer;
  for (int i = 0; i < 64; ++i) {
    auto p = std::make_shared<std::promise<int>>();
    outer.push_back(p->get_future());
    Runtime::get().spawn_blocking([p, i] { p->set_value(run_blocking([i] { return i * 2; })); });
  }
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(outer[i].wait_for(20s), std::future_status::ready);
    EXPECT_EQ(outer[i].get(), i * 2);
  }
}

TEST(Runtime, JobErrorsStayInsideAsJoinErrorsWhileCommandErrorsPassThrough) {
  try {
    run_blocking([]() -> int { throw std::runtime_error("boom"); });
    FAIL();
  } catch (const kestro::runtime::JoinError& e) {
    EXPECT_EQ(std::string(e.what()), "task panicked: boom");
  }
  try {
    run_blocking([] { throw kestro::CommandError("Falha ao otimizar: x"); });
    FAIL();
  } catch (const kestro::CommandError& e) {
    EXPECT_EQ(std::string(e.what()), "Falha ao otimizar: x");
  }
  // a throwing spawned task does not take the process down
  std::promise<void> done;
  Runtime::get().spawn([] { throw std::runtime_error("ignored"); });
  Runtime::get().spawn([&] { done.set_value(); });
  EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

TEST(Runtime, TimersFireInOrderAndCancelledOnesNever) {
  std::mutex mu;
  std::vector<int> fired;
  std::promise<void> last;
  auto& rt = Runtime::get();
  rt.after(60ms, [&] {
    std::lock_guard l(mu);
    fired.push_back(2);
    last.set_value();
  });
  rt.after(10ms, [&] {
    std::lock_guard l(mu);
    fired.push_back(1);
  });
  const auto id = rt.after(30ms, [&] {
    std::lock_guard l(mu);
    fired.push_back(99);
  });
  EXPECT_TRUE(rt.cancel_timer(id));
  ASSERT_EQ(last.get_future().wait_for(5s), std::future_status::ready);
  std::lock_guard l(mu);
  EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

TEST(Runtime, CreatedOnceUnderConcurrentFirstUse) {
  std::vector<std::thread> ts;
  std::atomic<Runtime*> first{nullptr};
  std::atomic<int> same{0};
  for (int i = 0; i < 16; ++i)
    ts.emplace_back([&] {
      Runtime* r = &Runtime::get();
      Runtime* expected = nullptr;
      if (!first.compare_exchange_strong(expected, r) && expected != r) return;
      ++same;
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(same, 16);
}

// The application ends while blocking jobs may still run (a transfer, a digest). Ending it must
// not run the libraries' exit-time clean-ups under them: OpenSSL frees its locks at exit, and a
// job still hashing then crashes the process instead of it ending with its own code.
TEST(RuntimeDeathTest, EndingTheProcessLeavesRunningJobsAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int round = 0; round < 5; round++) {
    EXPECT_EXIT(
        {
          std::atomic<int> hashing{0};
          for (int i = 0; i < 4; i++)
            Runtime::get().spawn_blocking([&hashing] {
              unsigned char md[EVP_MAX_MD_SIZE];
              unsigned len = 0;
              for (;;) {
                EVP_Digest("abc", 3, md, &len, EVP_sha256(), nullptr);
                hashing.fetch_add(1);
              }
            });
          while (hashing.load() < 1000) std::this_thread::sleep_for(1ms);
          kestro::runtime::end_process(3);
        },
        testing::ExitedWithCode(3), "");
  }
}
