// The page bridge: the token check, routing to commands and services, and
// the relay that batches runner events onto the main loop.
#include "app/bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "app/event_relay.hpp"
#ifdef VEXA_TEST_JAVASCRIPTCORE
#include <jsc/jsc.h>
#endif
#include "app_support.hpp"
#include "support.hpp"

namespace vexa::app {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using vexa::testing::FakeShell;
using vexa::testing::PostedTasks;
using vexa::testing::RecordingSink;
using vexa::testing::ScopedEnv;
using vexa::testing::TempDir;
namespace fs = std::filesystem;

struct Answer {
  int resolved = 0;
  int rejected = 0;
  std::string text;  // the JSON result or the rejection
};

class RecordingReply : public shell::Reply {
 public:
  explicit RecordingReply(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) {}
  void resolve(const std::string& json) override {
    ++answer_->resolved;
    answer_->text = json;
  }
  void reject(const std::string& message) override {
    ++answer_->rejected;
    answer_->text = message;
  }

 private:
  std::shared_ptr<Answer> answer_;
};

class BridgeTest : public ::testing::Test {
 protected:
  // Messages are written token first, as the page script writes them.
  Answer send(const ojson& message) { return send_text(message.dump()); }

  Answer send_text(const std::string& message) {
    auto answer = std::make_shared<Answer>();
    bridge.handle(message, std::make_unique<RecordingReply>(answer));
    // Commands that read files answer from a worker through the main loop.
    while (answer->resolved + answer->rejected == 0 && mainLoop.run_one()) {
    }
    return *answer;
  }

  ojson message(const std::string& kind, const std::string& name, const ojson& args,
                const ojson& tokenValue) {
    return {{"token", tokenValue}, {"kind", kind}, {"name", name}, {"args", args}};
  }

  TempDir home;
  ScopedEnv homeEnv{"HOME", home.str()};
  std::string appData = home / "data";
  runner::Procs procs{std::make_shared<RecordingSink>()};
  PostedTasks mainLoop;
  Commands commands{procs, appData, mainLoop.poster()};
  FakeShell shell;
  Services services{shell};
  std::string token = Bridge::new_token();
  Bridge bridge{token, commands, services};
};

TEST_F(BridgeTest, RefusesMessagesWithoutTheLaunchToken) {
  std::string near = token;
  near.back() = near.back() == '0' ? '1' : '0';
  const ojson write = {{"path", "~/w.txt"}, {"contents", "x"}};
  const std::vector<std::string> messages = {
      "",
      "not json",
      ojson::array({token, "command", "write_text_file", write}).dump(),
      ojson{{"kind", "command"}, {"name", "write_text_file"}, {"args", write}}.dump(),
      message("command", "write_text_file", write, nullptr).dump(),
      message("command", "write_text_file", write, 42).dump(),
      message("command", "write_text_file", write, "").dump(),
      message("command", "write_text_file", write, near).dump(),
      message("command", "write_text_file", write, token.substr(0, token.size() - 1)).dump(),
      message("command", "write_text_file", write, token + "0").dump(),
      message("command", "write_text_file", write, ojson::array({token})).dump(),
      // The token anywhere but first is not looked for.
      json{{"args", {{"path", "~/w.txt"}, {"contents", "x"}}},
           {"kind", "command"},
           {"name", "write_text_file"},
           {"token", token}}
          .dump(),
  };
  for (const auto& text : messages) {
    SCOPED_TRACE(text);
    const Answer a = send_text(text);
    EXPECT_EQ(a.resolved, 0);
    EXPECT_EQ(a.rejected, 1);
    EXPECT_THAT(a.text, HasSubstr("Refused"));
  }
  EXPECT_TRUE(fs::is_empty(home.path()));
  EXPECT_THAT(shell.opened, IsEmpty());
}

TEST_F(BridgeTest, RoutesCommandsAndServicesByKind) {
  vexa::testing::spit(home.path() / "doc.txt", "text");
  struct Case {
    ojson message;
    bool resolves;
    std::string text;  // the exact JSON result, or a part of the rejection
  };
  const std::vector<Case> cases = {
      {message("command", "app_data_dir", ojson::object(), token), true, json(appData).dump()},
      {message("command", "data_file", nullptr, token), true, json(appData + "/doors.json").dump()},
      {message("command", "read_text_file", {{"path", "~/doc.txt"}}, token), true, "\"text\""},
      {message("command", "read_text_file", {{"path", "~/none"}}, token), true, "null"},
      {message("command", "write_text_file", {{"path", "~/w.txt"}, {"contents", 5}}, token), false,
       "write_text_file"},
      {message("command", "nope", ojson::object(), token), false, "nope"},
      {message("command", "home_dir", ojson::object(), token), false, "home_dir"},
      {message("service", "home_dir", ojson::object(), token), true, "\"/home/fake\""},
      {message("service", "app_data_dir", ojson::object(), token), false, "app_data_dir"},
      {message("service", "open_url", {{"url", "javascript:alert(1)"}}, token), false,
       "javascript:"},
      {message("service", "open_url", {{"url", "https://example.com/"}}, token), true, "null"},
      {message("service", "wait_for_url", {{"url", "ftp://127.0.0.1/"}, {"timeoutMs", 10}}, token),
       false, "ftp://"},
      {message("service", "wait_for_url", {{"url", "http://127.0.0.1:5173/"}, {"timeoutMs", -1}},
               token),
       false, "timeoutMs"},
      {message("service", "wait_for_url", {{"url", "http://127.0.0.1:5173/"}, {"timeoutMs", 10}},
               token),
       true, "200"},
      {message("service", "notify", {{"text", "\u2717 Shop / Build failed: exit 3"}}, token), true,
       "true"},
      {message("service", "notify", {{"text", std::string("a\0b", 3)}}, token), false, "text"},
      {message("service", "notify", ojson::object(), token), false, "text"},
      {message("other", "app_data_dir", ojson::object(), token), false, "app_data_dir"},
      {ojson{{"token", token}}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.dump());
    const Answer a = send(c.message);
    EXPECT_EQ(a.resolved + a.rejected, 1) << "every message gets exactly one answer";
    EXPECT_EQ(a.resolved, c.resolves ? 1 : 0) << a.text;
    if (c.resolves) {
      EXPECT_EQ(a.text, c.text);
    } else {
      EXPECT_THAT(a.text, HasSubstr(c.text));
    }
  }
  EXPECT_FALSE(fs::exists(home.path() / "w.txt"));
  EXPECT_EQ(shell.opened,
            (std::vector<std::string>{"https://example.com/", "http://127.0.0.1:5173/"}));
  // The notification carries the product's name as its title.
  using Notice = std::pair<std::string, std::string>;
  const std::vector<Notice> notified = {{"VEXA Home", "\u2717 Shop / Build failed: exit 3"}};
  EXPECT_EQ(shell.notified, notified);
}

TEST_F(BridgeTest, MistypedFieldsWithTheTokenAreRejectedNotThrown) {
  const std::vector<ojson> messages = {
      {{"token", token}, {"kind", 5}, {"name", "app_data_dir"}},
      {{"token", token}, {"kind", "command"}, {"name", ojson::array({"app_data_dir"})}},
      {{"token", token}, {"kind", nullptr}, {"name", nullptr}},
      {{"token", token}, {"kind", "command"}, {"name", "app_data_dir"}, {"args", "x"}},
  };
  for (const auto& m : messages) {
    SCOPED_TRACE(m.dump());
    Answer a;
    EXPECT_NO_THROW(a = send(m));
    EXPECT_EQ(a.resolved, 0);
    EXPECT_EQ(a.rejected, 1);
  }
}

TEST_F(BridgeTest, ChecksTheTokenBeforeParsingTheRest) {
  const std::string wrong(token.size(), token[0] == 'a' ? 'b' : 'a');
  const std::string tail = R"("kind":"command","name":"app_data_dir","args":{})";
  for (const auto& text : {R"({"token":")" + wrong + R"(",)" + std::string(1 << 20, '['),
                           R"({"token":")" + wrong + R"(",)" + tail + "}"}) {
    const Answer a = send_text(text);
    EXPECT_EQ(a.rejected, 1);
    EXPECT_EQ(a.text, "Refused: this message did not come from the app");
  }
  const Answer ok = send_text(R"({"token":")" + token + R"(",)" + tail + "}");
  EXPECT_EQ(ok.resolved, 1) << ok.text;
}

TEST_F(BridgeTest, RefusesOversizedMessagesUnread) {
  const ojson big = message(
      "command", "write_text_file",
      {{"path", "~/big.txt"}, {"contents", std::string(Bridge::kMaxMessageBytes, 'x')}}, token);
  const Answer a = send(big);
  EXPECT_EQ(a.rejected, 1);
  EXPECT_THAT(a.text, HasSubstr("larger than 16 MiB"));
  EXPECT_FALSE(fs::exists(home.path() / "big.txt"));
  const Answer fits =
      send(message("command", "write_text_file",
                   {{"path", "~/fits.txt"}, {"contents", std::string(8 << 20, 'x')}}, token));
  EXPECT_EQ(fits.resolved, 1) << fits.text;
}

TEST_F(BridgeTest, RejectionTextsKeepWhatFollowsANul) {
  using namespace std::string_literals;
  const Answer a = send(message("command", "read_text_file", {{"path", "~/a\0b"s}}, token));
  ASSERT_EQ(a.rejected, 1);
  EXPECT_EQ(a.text.find('\0'), std::string::npos);
  EXPECT_THAT(a.text, HasSubstr("/a\xEF\xBF\xBD"
                                "b: the path holds a NUL character"));
}

TEST_F(BridgeTest, OnlyTheChannelScriptHoldsTheToken) {
  const PageFacts facts{{"vexa://app"}, "linux", 16};
  EXPECT_EQ(bridge.script(facts).find(token), std::string::npos);
  EXPECT_EQ(Bridge::delivery().find(token), std::string::npos);
  EXPECT_NE(bridge.channel_script(facts).find(token), std::string::npos);
}

TEST_F(BridgeTest, TokensAreFreshHexForEveryLaunch) {
  const std::string other = Bridge::new_token();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(token, other);
  EXPECT_EQ(send(message("command", "app_data_dir", ojson::object(), other)).rejected, 1);
}

// EventRelay ----------------------------------------------------------------

// Reads a batch back into [name, payload] pairs. A batch is one flat JSON
// array: each event's name, then its payload's values in order (log: procId,
// stream, line; exit: procId, code).
json events_of(const std::string& batch) {
  const json flat = json::parse(batch);
  json out = json::array();
  for (size_t i = 0; i < flat.size();) {
    const std::string name = flat.at(i).get<std::string>();
    if (name == "door://log") {
      out.push_back(
          {name,
           {{"procId", flat.at(i + 1)}, {"stream", flat.at(i + 2)}, {"line", flat.at(i + 3)}}});
      i += 4;
    } else if (name == "door://exit") {
      out.push_back({name, {{"procId", flat.at(i + 1)}, {"code", flat.at(i + 2)}}});
      i += 3;
    } else {
      throw std::runtime_error("not an event name: " + name);
    }
  }
  return out;
}

// The page side of the relay: records batches and holds each one's `done`
// until the test lets the page finish with it.
class EventRelayTest : public ::testing::Test {
 protected:
  // Lets the page finish with the oldest batch it still holds.
  void finish_one() {
    ASSERT_FALSE(held.empty()) << "no batch is in the page";
    auto done = std::move(held.front());
    held.erase(held.begin());
    done();
  }

  // Every event delivered so far, parsed, in delivery order.
  json delivered() const {
    json all = json::array();
    for (const auto& batch : batches) {
      for (auto& item : events_of(batch)) all.push_back(item);
    }
    return all;
  }

  PostedTasks mainLoop;
  std::vector<std::string> batches;
  std::vector<std::function<void()>> held;
  EventRelay relay{mainLoop.poster(), [this](const std::string& batch, std::function<void()> done) {
                     batches.push_back(batch);
                     held.push_back(std::move(done));
                   }};
};

TEST_F(EventRelayTest, DeliversQueuedEventsAsJsonInOrder) {
  relay.log({"p1", "stdout", "a"});
  relay.log({"p\"2", "stderr", ""});
  relay.log({"p3", "stdout", "say \"hi\"\t\\ \x01 bad \xFF byte"});
  relay.exit({"p1", 3});
  relay.exit({"p3", std::nullopt});
  EXPECT_EQ(mainLoop.posted(), 1u);
  EXPECT_THAT(batches, IsEmpty()) << "delivery waits for the main loop";
  mainLoop.run_all();
  ASSERT_EQ(batches.size(), 1u);
  // Whatever the text holds (quotes, backslashes, control characters, bytes
  // that are not UTF-8), the batch is valid JSON and reads back as sent.
  const json expected = json::parse(R"([
    ["door://log", {"procId": "p1", "stream": "stdout", "line": "a"}],
    ["door://log", {"procId": "p\"2", "stream": "stderr", "line": ""}],
    ["door://log", {"procId": "p3", "stream": "stdout", "line": "say \"hi\"\t\\ \u0001 bad \ufffd byte"}],
    ["door://exit", {"procId": "p1", "code": 3}],
    ["door://exit", {"procId": "p3", "code": null}]
  ])");
  EXPECT_EQ(events_of(batches[0]), expected);
}

TEST_F(EventRelayTest, HoldsFurtherEventsWhileABatchIsInThePage) {
  relay.log({"p", "stdout", "1"});
  mainLoop.run_all();
  ASSERT_EQ(batches.size(), 1u);

  relay.log({"p", "stdout", "2"});
  relay.log({"p", "stdout", "3"});
  mainLoop.run_all();
  EXPECT_EQ(batches.size(), 1u) << "a second batch went to the page before the first was taken";
  EXPECT_EQ(mainLoop.posted(), 1u);

  finish_one();  // the page took batch 1: what queued meanwhile follows as one batch
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(events_of(batches[1]).size(), 2u);
  finish_one();
  EXPECT_EQ(batches.size(), 2u) << "an empty batch was delivered";

  relay.log({"p", "stdout", "4"});  // idle again: a fresh post
  EXPECT_EQ(mainLoop.posted(), 2u);
  mainLoop.run_all();
  ASSERT_EQ(batches.size(), 3u);
  finish_one();

  std::vector<std::string> lines;
  for (const auto& item : delivered()) lines.push_back(item[1]["line"]);
  EXPECT_EQ(lines, (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(EventRelayTest, SplitsAFloodIntoBoundedBatchesAndDropsNothing) {
  const std::string chunk(1000, 'x');
  constexpr int kEvents = 1000;  // about 1 MB in all
  for (int i = 0; i < kEvents; ++i) relay.log({"p", "stdout", std::to_string(i) + chunk});
  relay.log({"p", "stdout", std::string(EventRelay::kMaxBatchBytes * 2, 'y')});  // one huge line
  relay.exit({"p", 0});
  mainLoop.run_all();
  while (!held.empty()) finish_one();

  EXPECT_GT(batches.size(), 2u);
  for (const auto& batch : batches) {
    const json items = events_of(batch);
    ASSERT_FALSE(items.empty()) << "an empty batch was delivered";
    // Only the event that crosses the bound may stick out beyond it.
    const size_t last = items.back()[1].value("line", std::string()).size();
    EXPECT_LT(batch.size(), EventRelay::kMaxBatchBytes + last + 100)
        << "a batch went on past its bound";
  }
  const json all = delivered();
  ASSERT_EQ(all.size(), kEvents + 2u);
  for (int i = 0; i < kEvents; ++i) ASSERT_EQ(all[i][1]["line"], std::to_string(i) + chunk);
  EXPECT_EQ(all[kEvents][1]["line"].get<std::string>().size(), EventRelay::kMaxBatchBytes * 2);
  EXPECT_EQ(all[kEvents + 1][0], "door://exit");
}

TEST_F(EventRelayTest, DeliversNothingOnceClosed) {
  relay.log({"p", "stdout", "queued"});
  relay.close();
  relay.log({"p", "stdout", "late"});
  mainLoop.run_all();
  EXPECT_THAT(batches, IsEmpty());
}

TEST(EventRelayThreads, KeepsEmissionOrderAcrossThreads) {
  // Producers on several threads; a main loop on another that runs the posted
  // flushes and, a turn later, the page's `done` for each batch.
  PostedTasks mainLoop;
  std::vector<std::string> batches;  // main loop only
  bool inPage = false;
  bool overlapped = false;
  EventRelay relay{mainLoop.poster(), [&](const std::string& batch, std::function<void()> done) {
                     overlapped |= inPage;
                     inPage = true;
                     batches.push_back(batch);
                     mainLoop.poster()([&inPage, done] {
                       inPage = false;
                       done();
                     });
                   }};
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  std::mutex order;  // makes the emission order well defined: `next` is it
  int next = 0;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::lock_guard lock(order);
        relay.log({"t" + std::to_string(t), "stdout", std::to_string(next++)});
      }
    });
  }
  std::atomic<bool> producing{true};
  std::thread loop([&] {
    while (producing || mainLoop.pending() > 0) mainLoop.run_one(std::chrono::milliseconds(10));
  });
  for (auto& p : producers) p.join();
  producing = false;
  loop.join();

  EXPECT_FALSE(overlapped) << "two batches were in the page at once";
  int expected = 0;
  for (const auto& batch : batches) {
    const json items = events_of(batch);
    ASSERT_FALSE(items.empty()) << "an empty batch was delivered";
    for (const auto& item : items) {
      ASSERT_EQ(item[1]["line"], std::to_string(expected)) << "out of order";
      ++expected;
    }
  }
  EXPECT_EQ(expected, kThreads * kEach);
}

TEST_F(BridgeTest, RefusesATokenThatDiffersOnlyInItsFirstCharacter) {
  std::string near = token;
  near.front() = near.front() == '0' ? '1' : '0';
  const Answer a =
      send(message("command", "write_text_file", {{"path", "~/w.txt"}, {"contents", "x"}}, near));
  EXPECT_EQ(a.resolved, 0);
  EXPECT_EQ(a.rejected, 1);
  EXPECT_THAT(a.text, HasSubstr("Refused"));
  EXPECT_FALSE(fs::exists(home.path() / "w.txt"));
}

TEST_F(BridgeTest, TokensUseEveryHexDigitAtEvenAndOddPositions) {
  // Each byte gives two digits: a lost bit in either half shows at one parity.
  std::set<char> even;
  std::set<char> odd;
  for (int i = 0; i < 48; ++i) {
    const std::string t = Bridge::new_token();
    for (size_t j = 0; j < t.size(); ++j) (j % 2 == 0 ? even : odd).insert(t[j]);
  }
  const std::set<char> all = {'0', '1', '2', '3', '4', '5', '6', '7',
                              '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  EXPECT_EQ(even, all);
  EXPECT_EQ(odd, all);
}

// Runs `sources` in one JavaScriptCore context (the window's own engine),
// on a small stand-in for the app's window whose `top` is the window itself
// or another one, and whose message handler answers "null" and keeps what was
// posted. Events on the window reach its listeners as in the window, where
// both script worlds share it. Answers the last value as JSON text, after
// the promises the sources started have settled.
json run_scripts(const std::vector<std::string>& sources, bool topLevel = true) {
#ifdef VEXA_TEST_JAVASCRIPTCORE
  JSCContext* context = jsc_context_new();
  std::vector<std::string> code = {std::string(R"JS(
    globalThis.window = globalThis;
    window.location = { origin: "vexa://app" };
    window.top = )JS") + (topLevel ? "window" : "{}") +
                                   R"JS(;
    globalThis.posted = [];
    window.webkit = { messageHandlers: { vexa: { postMessage: async (m) => { posted.push(m); return "null"; } } } };
    const listeners = {};
    globalThis.EventTarget = class {
      addEventListener(type, listener) { (listeners[type] ??= []).push(listener); }
      dispatchEvent(event) { for (const listener of listeners[event.type] ?? []) listener(event); return true; }
    };
    window.addEventListener = EventTarget.prototype.addEventListener;
    window.dispatchEvent = EventTarget.prototype.dispatchEvent;
    globalThis.MessageEvent = class {
      constructor(type, init) { Object.assign(this, { type, data: init.data, lastEventId: init.lastEventId ?? "" }); }
    };
    globalThis.before = [];
    before = Reflect.ownKeys(globalThis);
  )JS"};
  code.insert(code.end(), sources.begin(), sources.end());
  std::string out;
  for (const std::string& text : code) {
    JSCValue* value = jsc_context_evaluate(context, text.c_str(), -1);
    if (JSCException* thrown = jsc_context_get_exception(context)) {
      char* report = jsc_exception_report(thrown);
      ADD_FAILURE() << "the script threw: " << report;
      g_free(report);
      g_object_unref(value);
      break;
    }
    char* answer = jsc_value_to_string(value);
    out = answer;
    g_free(answer);
    g_object_unref(value);
  }
  g_object_unref(context);
  return json::parse(out, nullptr, false);
#else
  (void)sources;
  (void)topLevel;
  return json();
#endif
}

TEST_F(BridgeTest, PageScriptsDefineNothingInAFrame) {
#ifndef VEXA_TEST_JAVASCRIPTCORE
  GTEST_SKIP() << "built without JavaScriptCore";
#endif
  const PageFacts facts{.origins = {"vexa://app"}, .platform = "linux"};
  const std::string report = R"JS(JSON.stringify({
    host: typeof window.__VEXA_HOST__,
    added: Reflect.ownKeys(globalThis).filter((k) => !before.includes(k)).map(String),
  }))JS";
  // The stand-in is good enough for the scripts: at the top they do define the host.
  const json top = run_scripts({bridge.script(facts), bridge.channel_script(facts), report});
  EXPECT_EQ(top.value("host", ""), "object") << top.dump();
  EXPECT_THAT(top.value("added", json::array()), ::testing::Contains("__VEXA_HOST__"));

  const json framed =
      run_scripts({bridge.script(facts), bridge.channel_script(facts), report}, false);
  EXPECT_EQ(framed.value("host", ""), "undefined") << framed.dump();
  EXPECT_EQ(framed.value("added", json()), json::array()) << "the scripts left names in a frame";
}

TEST_F(BridgeTest, TheChannelScriptWritesTheTokenFirstAndPostsNoMessagePastTheLimit) {
#ifndef VEXA_TEST_JAVASCRIPTCORE
  GTEST_SKIP() << "built without JavaScriptCore";
#endif
  const PageFacts facts{.origins = {"vexa://app"}, .platform = "linux"};
  const std::string calls = R"JS(
    const limit = arguments_limit;
    globalThis.answers = [];
    const keep = (at, promise) => promise.then((v) => (answers[at] = ["resolved", v]), (e) => (answers[at] = ["rejected", e]));
    const host = window.__VEXA_HOST__;
    keep(0, host.invoke("app_data_dir"));
    keep(1, host.invoke("write_text_file", { path: "~/big.txt", contents: "x".repeat(limit) }));
    keep(2, host.invoke("write_text_file", { path: "~/fits.txt", contents: "x".repeat(1000) }));
    // A page script posting past the page's own object meets the same walls.
    window.dispatchEvent(new MessageEvent("vexa:call", { data: "x".repeat(limit + 1), lastEventId: "x" }));
    window.dispatchEvent(new MessageEvent("vexa:call", { data: 5, lastEventId: "y" }));
  )JS";
  const json out = run_scripts(
      {bridge.script(facts), bridge.channel_script(facts),
       "const arguments_limit = " + std::to_string(Bridge::kMaxMessageBytes) + ";" + calls,
       "JSON.stringify({ answers, posted })"});
  const std::string head = R"({"token":")" + token + R"(",)";
  ASSERT_EQ(out["posted"].size(), 2u) << "only the two small calls reach the handler";
  EXPECT_EQ(out["posted"][0], head + R"("kind":"command","name":"app_data_dir","args":{}})");
  EXPECT_EQ(out["posted"][1].get<std::string>().rfind(head + R"("kind":"command")", 0), 0u);
  EXPECT_EQ(out["answers"], json::parse(R"([["resolved",null],
                            ["rejected","Refused: the message is larger than 16 MiB"],
                            ["resolved",null]])"));
}

// A desktop whose home folder and picked path are bytes that are not UTF-8.
class NotUtf8Shell : public FakeShell {
 public:
  std::string home_dir() const override { return "/home/b\xFF"; }
  void pick(const shell::PickOptions&,
            std::function<void(std::optional<std::string>)> done) override {
    done("/home/b\xFF/a\xC3.txt");
  }
};

TEST_F(BridgeTest, AnswersThatAreNotUtf8ComeWithReplacementCharacters) {
  NotUtf8Shell desktop;
  Services desktopServices{desktop};
  Bridge desktopBridge{token, commands, desktopServices};
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<std::pair<ojson, std::string>> cases = {
      {message("service", "home_dir", json::object(), token), "/home/b" + fffd},
      {message("service", "pick_path", {{"directory", false}}, token),
       "/home/b" + fffd + "/a" + fffd + ".txt"},
  };
  for (const auto& [m, text] : cases) {
    SCOPED_TRACE(m.dump());
    auto answer = std::make_shared<Answer>();
    desktopBridge.handle(m.dump(), std::make_unique<RecordingReply>(answer));
    EXPECT_EQ(answer->rejected, 0) << answer->text;
    ASSERT_EQ(answer->resolved, 1);
    EXPECT_EQ(json::parse(answer->text), json(text));
  }
}

}  // namespace
}  // namespace vexa::app
