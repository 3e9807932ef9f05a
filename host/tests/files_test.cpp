// File services and settings against real files in a temporary home folder.
#include "runner/files.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "runner/settings.hpp"
#include "support.hpp"

namespace vexa::runner {
namespace {

using ::testing::StartsWith;
using vexa::testing::mode_of;
using vexa::testing::ScopedEnv;
using vexa::testing::slurp;
using vexa::testing::spit;
using vexa::testing::TempDir;
namespace fs = std::filesystem;

// Every path below `root`, relative to it.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  // The recursive iterator lists folders as well as files and does not follow links by default, so
  // a link shows up as one entry. The set sorts the paths, so comparing it with an expected set
  // catches any stray temporary file left beside a target.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out.insert(entry.path().lexically_relative(root).string());
  }
  return out;
}

// An error of the form "{prefix}{some operating-system text}".
void expect_error(const Status& status, const std::string& prefix) {
  // An ASSERT inside this void helper ends only the helper, so the calling test goes on with its
  // later checks after a failure here.
  ASSERT_FALSE(status) << "expected a failure starting with " << prefix;
  EXPECT_THAT(status.error(), StartsWith(prefix));
  // Requiring more text than the prefix means the operating system's reason after the colon may
  // not be empty.
  EXPECT_GT(status.error().size(), prefix.size()) << "no reason given";
}

// Each test gets a fresh temporary folder with HOME pointed at it, so every "~/" path in these
// tests resolves inside that folder.
class FilesTest : public ::testing::Test {
 protected:
  TempDir home;
  // Declared after `home`, so it is built from the path of a folder that already exists and is
  // destroyed before that folder is.
  ScopedEnv homeEnv{"HOME", home.str()};
};

TEST_F(FilesTest, ReadGivesTheTextOrNoneAndRejectsWhatIsNotText) {
  // The \r\n and the non-ASCII bytes must come back byte for byte, with no line-ending conversion.
  spit(home.path() / "doc.txt", "h\xC3\xA9llo\r\nworld");
  spit(home.path() / "empty.txt", "");
  spit(home.path() / "latin1.txt", "caf\xE9");
  spit(home.path() / "surrogate.txt", "\xED\xA0\x80");
  fs::create_directories(home.path() / "folder");

  // "~/" is expanded against HOME, which is the fixture's temporary folder.
  const auto doc = read_text_file("~/doc.txt");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(*doc, "h\xC3\xA9llo\r\nworld");
  const auto empty = read_text_file(home / "empty.txt");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  // A missing file, even one under a missing folder, is a success whose value is empty rather than
  // an error.
  for (const std::string& missing : {std::string("~/missing.txt"), home / "nowhere/missing.txt"}) {
    const auto none = read_text_file(missing);
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, std::nullopt) << missing;
  }
  // A folder and the two files whose bytes are not accepted as text are errors, not "none".
  for (const char* name : {"folder", "latin1.txt", "surrogate.txt"}) {
    SCOPED_TRACE(name);
    const auto bad = read_text_file(std::string("~/") + name);
    ASSERT_FALSE(bad);
    // The message names the expanded absolute path, not the "~/" form that was passed in.
    EXPECT_THAT(bad.error(), StartsWith("Could not read " + (home / name) + ": "));
    EXPECT_GT(bad.error().size(), ("Could not read " + (home / name) + ": ").size());
  }
  // A NUL in the path would otherwise name another file: doc.txt.
  const auto cut = read_text_file(home / "doc.txt" + std::string(1, '\0') + ".json");
  // The error must say why the path was refused.
  ASSERT_FALSE(cut);
  EXPECT_THAT(cut.error(), ::testing::HasSubstr("NUL"));
  // Writing to the same cut path must fail as well, and doc.txt, the file the cut path would
  // reach, must keep its text.
  const auto written = write_text_file(home / "doc.txt" + std::string(1, '\0') + ".json", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(slurp(home.path() / "doc.txt"), "h\xC3\xA9llo\r\nworld");
}

TEST_F(FilesTest, WriteCreatesMissingFoldersOwnerOnlyAndLeavesNoTemporary) {
  // Both missing folders, a and a/b, are created on the way.
  ASSERT_TRUE(write_text_file("~/a/b/c.json", "{\"x\": 1}"));
  EXPECT_EQ(slurp(home.path() / "a/b/c.json"), "{\"x\": 1}");
  // The new file comes out readable and writable by its owner only.
  EXPECT_EQ(mode_of(home.path() / "a/b/c.json"), 0600u);
  // Empty content still produces a regular file of zero length.
  ASSERT_TRUE(write_text_file(home / "empty.txt", ""));
  EXPECT_TRUE(fs::is_regular_file(home.path() / "empty.txt"));
  EXPECT_EQ(fs::file_size(home.path() / "empty.txt"), 0u);
  // Only these four entries exist, so no temporary file is left after either write.
  EXPECT_EQ(tree(home.path()), (std::set<std::string>{"a", "a/b", "a/b/c.json", "empty.txt"}));
}

TEST_F(FilesTest, ReplacingKeepsTheFilesPermissionBits) {
  // 0444 shows that even a read-only file is replaced and keeps its bits; 0755 shows that execute
  // bits carry over too.
  for (const unsigned mode : {0640u, 0755u, 0444u, 0600u}) {
    SCOPED_TRACE(mode);
    const fs::path path = home.path() / "kept.json";
    spit(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(write_text_file(path.string(), "new"));
    EXPECT_EQ(slurp(path), "new");
    EXPECT_EQ(mode_of(path), mode);
  }
  // After all four rounds only the one file exists.
  EXPECT_EQ(tree(home.path()), std::set<std::string>{"kept.json"});
}

TEST_F(FilesTest, WritingThroughSymbolicLinksReplacesTheTarget) {
  const fs::path target = home.path() / "real/doc.json";
  spit(target, "old");
  ::chmod(target.c_str(), 0640);
  fs::create_directories(home.path() / "links");
  // Three kinds of link: a relative one, which resolves against its own folder; a link to that
  // link; and a dangling one whose target does not exist yet.
  fs::create_symlink("../real/doc.json", home.path() / "links/doc.json");          // relative
  fs::create_symlink(home.path() / "links/doc.json", home.path() / "chain.json");  // to a link
  fs::create_symlink("real/later.json", home.path() / "dangling.json");

  ASSERT_TRUE(write_text_file("~/links/doc.json", "one"));
  EXPECT_EQ(slurp(target), "one");
  // The chain resolves through both links to the same target, and the target's 0640 bits survive.
  ASSERT_TRUE(write_text_file("~/chain.json", "two"));
  EXPECT_EQ(slurp(target), "two");
  EXPECT_EQ(mode_of(target), 0640u);
  // Writing through a dangling link creates its missing target in the existing real folder.
  ASSERT_TRUE(write_text_file("~/dangling.json", "three"));
  EXPECT_EQ(slurp(home.path() / "real/later.json"), "three");

  // Each link is still a link with its original text; none has been replaced by a regular file.
  EXPECT_EQ(fs::read_symlink(home.path() / "links/doc.json"), "../real/doc.json");
  EXPECT_EQ(fs::read_symlink(home.path() / "chain.json"), home.path() / "links/doc.json");
  EXPECT_EQ(fs::read_symlink(home.path() / "dangling.json"), "real/later.json");
  EXPECT_EQ(tree(home.path()),
            (std::set<std::string>{"real", "real/doc.json", "real/later.json", "links",
                                   "links/doc.json", "chain.json", "dangling.json"}));
}

TEST_F(FilesTest, FailedWritesLeaveTheOldFileAsItWas) {
  spit(home.path() / "plain.txt", "a file, not a folder");
  spit(home.path() / "doc.json", "old");
  ::chmod((home.path() / "doc.json").c_str(), 0640);
  // A non-empty folder sits where the file should go.
  fs::create_directories(home.path() / "dir.json/inside");
  const auto before = tree(home.path());

  // The parent "folder" is a regular file, so the error comes from creating folders and names that
  // file rather than the target.
  expect_error(write_text_file("~/plain.txt/x.json", "new"),
               "Could not create " + (home / "plain.txt") + ": ");
  // With a folder at the target path, the failure is reported as a save of the target.
  expect_error(write_text_file("~/dir.json", "new"),
               "Could not save " + (home / "dir.json") + ": ");

  EXPECT_EQ(slurp(home.path() / "plain.txt"), "a file, not a folder");
  EXPECT_EQ(slurp(home.path() / "doc.json"), "old");
  EXPECT_EQ(mode_of(home.path() / "doc.json"), 0640u);
  EXPECT_TRUE(fs::is_directory(home.path() / "dir.json/inside"));
  // An unchanged tree means the failed write removed any temporary file it made.
  EXPECT_EQ(tree(home.path()), before) << "a temporary file was left behind";
}

TEST_F(FilesTest, WriteThatRunsOutOfSpaceKeepsTheOldFileAndRemovesTheTemporary) {
  // A file size limit makes write() fail part-way, as a full disk would.
  const fs::path path = home.path() / "doc.json";
  spit(path, "old");
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // A 1024-byte soft limit against 64 KiB of content makes sure the write crosses the limit
  // part-way.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto status = write_text_file(path.string(), std::string(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);

  ASSERT_FALSE(status);
  // The failure names the temporary file "{path}.tmp", not the target.
  EXPECT_THAT(status.error(), StartsWith("Could not write " + path.string() + ".tmp"));
  EXPECT_EQ(slurp(path), "old");
  EXPECT_EQ(tree(home.path()), std::set<std::string>{"doc.json"});
}

TEST_F(FilesTest, ReadingAnythingButARegularFileFailsAtOnce) {
  // Opening a FIFO for reading blocks until a writer appears, so a reader that opens before
  // checking the file type would hang here.
  const std::string fifo = home / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // /dev/zero never ends and /dev/null is a character device; both must be refused before any
  // reading.
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    // The read runs on another thread so that blocking can be detected with a timeout instead of
    // hanging the test.
    auto reading = std::async(std::launch::async, [&] { return read_text_file(path); });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Let the blocked read go: open the pipe's other end.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      reading.wait();
      ::close(writer);
      FAIL() << "the read blocked";
    }
    const auto result = reading.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Could not read " + path + ": not a regular file");
  }
}

TEST_F(FilesTest, ReadWithALimitRefusesLongerFilesAndStillRefusesPipes) {
  // 1 MiB, that is 1048576 bytes.
  constexpr std::uint64_t kLimit = 1024 * 1024;
  // A file of exactly the limit is accepted, so the limit is inclusive.
  spit(home.path() / "at-limit.json", std::string(kLimit, 'a'));
  spit(home.path() / "over.json", std::string(2 * kLimit, 'a'));
  // Giving the FIFO an ordinary file name does not make it readable.
  const std::string fifo = home / "Makefile";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const auto at = read_text_file(home / "at-limit.json", kLimit);
  ASSERT_TRUE(at) << at.error();
  // The value is an optional string, hence `(*at)->`.
  EXPECT_EQ((*at)->size(), kLimit);
  const auto over = read_text_file("~/over.json", kLimit);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Could not read " + (home / "over.json") + ": File too large");
  // With a limit, a missing file is still "none" rather than an error.
  EXPECT_EQ(*read_text_file(home / "missing.json", kLimit), std::nullopt);
  spit(home.path() / "empty.json", "");
  // A limit of 0 still admits an empty file, since 0 bytes is not over 0.
  EXPECT_EQ(*read_text_file(home / "empty.json", 0), std::optional<std::string>(""));
  // One byte over the limit fails: 1048576 bytes against a limit of 1048575.
  EXPECT_FALSE(read_text_file(home / "at-limit.json", kLimit - 1));
  // The regular-file check still comes first when a limit is given, so the FIFO is refused without
  // blocking.
  auto reading = std::async(std::launch::async, [&] { return read_text_file(fifo, kLimit); });
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "the read blocked";
  EXPECT_EQ(reading.get().error(), "Could not read " + fifo + ": not a regular file");
}

TEST_F(FilesTest, ListFolderGivesSortedNamesNoneWhenMissingAndRefusesWhatIsNoFolder) {
  spit(home.path() / "proj/package.json", "{}");
  spit(home.path() / "proj/Makefile", "");
  spit(home.path() / "proj/.env", "");
  fs::create_directories(home.path() / "proj/src");
  // A FIFO inside a folder is listed by name like any other entry and is never opened.
  const std::string fifo = home / "proj/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const auto names = list_folder("~/proj");
  ASSERT_TRUE(names) << names.error();
  // The order is by byte value: '.' sorts before uppercase 'M', which sorts before the lowercase
  // names. Dot-files are included, and "." and ".." are not.
  EXPECT_EQ(**names, (std::vector<std::string>{".env", "Makefile", "package.json", "pipe", "src"}));
  // A trailing slash is accepted, and an empty folder gives an empty list, not "none".
  const auto empty = list_folder(home / "proj/src/");
  ASSERT_TRUE(empty);
  EXPECT_EQ(**empty, std::vector<std::string>{});
  for (const std::string& missing : {std::string("~/gone"), home / "gone/deeper"}) {
    const auto none = list_folder(missing);
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, std::nullopt) << missing;
  }
  // A regular file and a FIFO are both refused with the system's "not a directory" text, and the
  // FIFO is not opened.
  for (const std::string& path : {home / "proj/package.json", fifo}) {
    auto listing = std::async(std::launch::async, [&] { return list_folder(path); });
    ASSERT_EQ(listing.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "blocked on " << path;
    const auto refused = listing.get();
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error(), "Could not read " + path + ": " + std::strerror(ENOTDIR));
  }
  // The NUL cuts the path, and the message begins with the part before it.
  const auto cut = list_folder(home / "proj" + std::string(1, '\0') + "x");
  ASSERT_FALSE(cut);
  EXPECT_THAT(cut.error(), StartsWith("Could not read " + (home / "proj")));
}

TEST_F(FilesTest, ListFolderRefusesAFolderThatMayNotBeRead) {
  // Permission bits do not stop root, so the refusal cannot be produced as root.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  fs::create_directories(home.path() / "closed");
  fs::permissions(home.path() / "closed", fs::perms::none);
  const auto refused = list_folder(home / "closed");
  // Access is restored before any ASSERT, so the temporary folder can still be removed when a
  // check fails.
  fs::permissions(home.path() / "closed", fs::perms::owner_all);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Could not read " + (home / "closed") + ": " + std::strerror(EACCES));
}

TEST_F(FilesTest, TemporaryFileIsAlwaysNewAndLeftoversAreRemoved) {
  // A link planted where the temporary file would go is neither followed nor
  // kept; the file it points at stays as it was.
  const fs::path victim = home.path() / ".bashrc";
  spit(victim, "# shell start-up\n");
  ::chmod(victim.c_str(), 0644);
  // The link sits exactly at the name "{path}.tmp" that a temporary file of doors.json would take.
  fs::create_symlink(victim, home.path() / "doors.json.tmp");
  ASSERT_TRUE(write_text_file("~/doors.json", "{\"n\": 1}\n"));
  EXPECT_EQ(slurp(victim), "# shell start-up\n");
  EXPECT_EQ(mode_of(victim), 0644u);
  // The target ends up as a regular file with the new text, not as the planted link.
  EXPECT_FALSE(fs::is_symlink(home.path() / "doors.json"));
  EXPECT_EQ(slurp(home.path() / "doors.json"), "{\"n\": 1}\n");

  // What killed writes left (a longer "{path}.tmp" of an old write, and one
  // under a writer's own name) goes with the next write and leaves no junk;
  // a temporary file a live writer holds locked stays.
  spit(home.path() / "doors.json.tmp", std::string(4096, 'x'));
  spit(home.path() / "doors.json.tmpAb12Cd", "partial");
  spit(home.path() / "doors.json.tmpLive01", "in progress");
  spit(home.path() / "other.json.tmp", "another file's");
  // flock locks belong to an open file description, so a lock taken here conflicts even with
  // another open of the same file by this same process.
  const int live = ::open((home / "doors.json.tmpLive01").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  ASSERT_TRUE(write_text_file("~/doors.json", "{}"));
  ::close(live);
  EXPECT_EQ(slurp(home.path() / "doors.json"), "{}");
  // The unlocked leftovers of doors.json are gone, while the locked one and another file's
  // temporary file stay.
  EXPECT_EQ(tree(home.path()), (std::set<std::string>{".bashrc", "doors.json",
                                                      "doors.json.tmpLive01", "other.json.tmp"}));
}

TEST_F(FilesTest, ConcurrentWritersNeverShareATemporaryFile) {
  // Two writers of one path (two windows): every write succeeds and the file
  // always holds one whole document.
  const std::string path = home / "shared.json";
  // Writer 0 writes 1000+i copies of 'a' and writer 1 writes 6000+i copies of 'b', each followed
  // by a newline. For example, document(1, 199) is 6199 'b's plus "\n". Lengths and letters
  // differ, so any mixed or cut document can be detected.
  const auto document = [](int writer, int i) {
    return std::string(1000 + 5000 * writer + i, static_cast<char>('a' + writer)) + "\n";
  };
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 200; ++i) {
        if (const auto s = write_text_file(path, document(w, i)); !s) {
          ++failures;
          ADD_FAILURE() << s.error();
        }
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures, 0);
  const std::string last = slurp(path);
  // The last write overall is some writer's final write, which is always i = 199. Which writer
  // finishes last is not fixed.
  EXPECT_TRUE(last == document(0, 199) || last == document(1, 199)) << last.size();
  // No temporary file from either writer remains.
  EXPECT_EQ(tree(home.path()), std::set<std::string>{"shared.json"});
}

TEST_F(FilesTest, ReadsAndWritesCloseEveryDescriptor) {
  const auto count = [] {
    // The iterator itself holds a descriptor while it counts, which adds the same offset to both
    // counts.
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  spit(home.path() / "in.txt", "text");
  const auto before = count();
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(read_text_file("~/in.txt"));
    ASSERT_TRUE(read_text_file("~/missing.txt"));
    // "~/" names the home folder itself, so the read fails.
    ASSERT_FALSE(read_text_file("~/"));
    // The first pass creates the sub folder and later passes replace the file, so both paths are
    // covered.
    ASSERT_TRUE(write_text_file("~/sub/out.json", std::to_string(i)));
  }
  EXPECT_EQ(count(), before);
}

class SettingsTest : public FilesTest {
 protected:
  // Built from the base fixture's `home`, which is constructed before these members.
  std::string appData = home / ".local/share/dev.vexa.home";
  fs::path settingsFile = fs::path(appData) / "settings.json";
  std::string defaultFile = appData + "/doors.json";
};

TEST_F(SettingsTest, SetDataFileRecordsTheTextAsGivenAndAnswersTheFileInUse) {
  struct Case {
    std::optional<std::string> path;
    std::string bytes;
    std::string answer;
  };
  // The answer expands "~/", while the file records the text exactly as given. Spaces are kept,
  // and a quote and a backslash are escaped as JSON. No value, an empty string, and
  // whitespace-only strings all store "{}" and answer the default.
  const std::vector<Case> cases = {
      {"~/docs/doors.json", "{\n  \"dataFile\": \"~/docs/doors.json\"\n}",
       home / "docs/doors.json"},
      {" /srv/my doors.json ", "{\n  \"dataFile\": \" /srv/my doors.json \"\n}",
       " /srv/my doors.json "},
      {"/x/a\"b\\c/\xC3\xA9.json", "{\n  \"dataFile\": \"/x/a\\\"b\\\\c/\xC3\xA9.json\"\n}",
       "/x/a\"b\\c/\xC3\xA9.json"},
      {std::nullopt, "{}", defaultFile},
      {"", "{}", defaultFile},
      {"  ", "{}", defaultFile},
      {"\t\n", "{}", defaultFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.value_or("(none)"));
    // Each case overwrites the settings left by the previous case.
    const auto answer = set_data_file(appData, c.path);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, c.answer);
    // The exact bytes: two-space indent, one key per line, no final newline.
    EXPECT_EQ(slurp(settingsFile), c.bytes);
    const auto again = data_file(appData);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, c.answer);
  }
  EXPECT_EQ(mode_of(settingsFile), 0600u);
  // The default data file is answered but never created.
  EXPECT_EQ(tree(appData), std::set<std::string>{"settings.json"});
}

TEST_F(SettingsTest, DataFileFallsBackToTheDefaultForAnyUnusableSettings) {
  struct Case {
    std::optional<std::string> bytes;  // none: no settings file
    std::string answer;
  };
  // A stored empty string or a bare "~" is used as it stands: "~" is not expanded, only "~/..."
  // is. Keys other than dataFile are ignored.
  const std::vector<Case> cases = {
      {std::nullopt, defaultFile},
      {"", defaultFile},
      {"not json", defaultFile},
      {"[\"~/d.json\"]", defaultFile},
      {"{\"dataFile\": 5}", defaultFile},
      {"{\"dataFile\": null}", defaultFile},
      {"{\"dataFile\": \"/d\xFF.json\"}", defaultFile},  // not UTF-8: unreadable
      {"{\"dataFile\": \"\"}", ""},
      {"{\"dataFile\": \"~\"}", "~"},
      {"{\"other\": [1], \"dataFile\": \"~/d.json\"}", home / "d.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.value_or("(no file)"));
    // Removing the file first makes the "no file" case real, and keeps every case independent of
    // the one before.
    fs::remove(settingsFile);
    if (c.bytes) spit(settingsFile, *c.bytes);
    const auto answer = data_file(appData);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, c.answer);
  }
  fs::remove(settingsFile);
  // A folder where the settings file should be is treated like a missing file.
  fs::create_directories(settingsFile);  // a folder in the settings file's place
  const auto answer = data_file(appData);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, defaultFile);
}

TEST_F(SettingsTest, ScriptsDirMakesOneDashPerOtherCharacter) {
  // Dashes are counted per character, not per byte: a two-byte character gives one dash, and a
  // four-byte character plus '!' gives two. Letters, digits, '_' and '-' are kept, while '.', '/'
  // and '\\' each become a dash.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"my app 2.0", "my-app-2-0"},
      {"fa\xC3\xA7"
       "ade",
       "fa-ade"},
      {"", ""},
      {"Proj_1-x", "Proj_1-x"},
      {"../etc", "---etc"},
      {"a/b\\c", "a-b-c"},
      {"\xF0\x9F\x98\x80!", "--"},
  };
  for (const auto& [projectId, folder] : cases) {
    SCOPED_TRACE(projectId);
    const auto dir = scripts_dir(appData, projectId);
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, appData + "/scripts/" + folder);
  }
  // Only a path is computed; no folder is made.
  EXPECT_FALSE(fs::exists(appData)) << "nothing is created";
}

TEST_F(SettingsTest, PathServiceAndWriteFailuresArePassedOn) {
  const AppDataDir unknown = Error{"No home folder is known"};
  // The braced list requires all four calls to return one type, and each passes the path service's
  // error through unchanged.
  for (const auto& result : {scripts_dir(unknown, "p"), settings_path(unknown), data_file(unknown),
                             set_data_file(unknown, "~/d.json")}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "No home folder is known");
  }

  spit(home.path() / "plain.txt", "not a folder");
  // The app data folder would have to be created under a regular file.
  const auto failed = set_data_file(home / "plain.txt/app", "~/d.json");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), StartsWith("Could not create " + (home / "plain.txt/app") + ": "));
  // Nothing is created beside the blocking file.
  EXPECT_EQ(tree(home.path()), std::set<std::string>{"plain.txt"});
}

TEST_F(FilesTest, LongerLeftoverTemporaryFromACrashLeavesNoJunk) {
  // A write killed part-way left a longer temporary file behind.
  const fs::path path = home.path() / "doc.json";
  spit(path, "old");
  // The leftover is longer than the new content, so any of its bytes left in place would show up
  // in the result.
  spit(home.path() / "doc.json.tmp", std::string(64, 'j'));
  ASSERT_TRUE(write_text_file("~/doc.json", "new"));
  EXPECT_EQ(slurp(path), "new");
  EXPECT_EQ(tree(home.path()), std::set<std::string>{"doc.json"});
}

TEST_F(FilesTest, ReadsAndWritesLeaveNoDescriptorOpen) {
  spit(home.path() / "doc.txt", "text");
  ASSERT_TRUE(read_text_file("~/doc.txt"));  // first-use allocations are not leaks
  ASSERT_TRUE(write_text_file("~/sub/w.json", "warm"));
  // Measured after a warm-up read and write, so descriptors opened once on first use are not
  // counted.
  const size_t before = vexa::testing::open_descriptors();
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(read_text_file("~/doc.txt"));
    ASSERT_TRUE(read_text_file("~/missing.txt"));
    ASSERT_TRUE(write_text_file("~/sub/w.json", std::to_string(i)));  // syncs its folder too
  }
  EXPECT_EQ(vexa::testing::open_descriptors(), before);
}

}  // namespace
}  // namespace vexa::runner
