// Ports and load of process groups, and who holds a port, read from the
// running system: a real group of listening children, a socket of our own.
#include "runner/group_stats.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "runner/procs.hpp"
#include "support.hpp"

namespace vexa::runner {
namespace {

using namespace std::chrono_literals;

// When this test program was loaded, by the wall clock.
const int64_t kLoadedAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
using testing::Listening;
using testing::RecordingSink;
using ::testing::UnorderedElementsAreArray;

TEST(GroupStats, AGroupOfTwoListeningChildrenShowsBothPortsAndItsLoad) {
  auto sink = std::make_shared<RecordingSink>();
  Procs procs{sink, 500ms};
  // Two servers in the shell's group, each printing its port once it listens.
  const std::string server = std::string("'") + VEXA_TEST_NODE +
                             "' -e 'require(\"net\").createServer().listen(0, \"127.0.0.1\", "
                             "function () { console.log(this.address().port) })'";
  ASSERT_TRUE(procs.run_process("group", server + " & " + server + " & wait", std::nullopt,
                                std::nullopt));
  const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
  while (sink->lines("group").size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  const auto printed = sink->lines("group");
  ASSERT_EQ(printed.size(), 2u);
  const pid_t group = *procs.find("group");
  Listening outside;  // ours, not the group's

  const auto stats = read_group_stats({group, 999999});
  ASSERT_EQ(stats.size(), 1u) << "a group without processes has no entry";
  const GroupStats& read = stats.at(group);
  std::vector<uint16_t> expected;
  for (const auto& line : printed) expected.push_back(static_cast<uint16_t>(std::stoi(line)));
  EXPECT_THAT(read.ports, UnorderedElementsAreArray(expected));
  EXPECT_TRUE(std::is_sorted(read.ports.begin(), read.ports.end()));
  EXPECT_GT(read.cpuMs, 0u) << "starting node costs CPU time";
  EXPECT_GT(read.rssBytes, 10u * 1024 * 1024) << "three processes, two of them node";

  procs.kill_all();
  EXPECT_TRUE(sink->wait_exit("group"));
  EXPECT_TRUE(read_group_stats({group}).empty());
}

TEST(GroupStats, NamesTheOwnerOfASocketWeOpened) {
  Listening ours;
  const auto owner = port_owner(ours.port);
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->uid, ::getuid());
  EXPECT_EQ(owner->pid, ::getpid());
  EXPECT_EQ(owner->pgid, ::getpgrp());
  EXPECT_EQ(owner->name, std::string("vexa_runner_tests").substr(0, 15));
  // The real start of this process: the boot time (whole seconds) plus its
  // start in clock ticks since boot, so within a second of when it loaded.
  ASSERT_TRUE(owner->startedAtMs);
  EXPECT_NEAR(static_cast<double>(*owner->startedAtMs), static_cast<double>(kLoadedAtMs), 1500);

  const uint16_t port = ours.port;
  ::close(ours.fd);
  ours.fd = -1;
  EXPECT_FALSE(port_owner(port)) << "nothing listens there any more";
}

}  // namespace
}  // namespace vexa::runner
