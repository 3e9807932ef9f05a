// The page side of the host: the script injected into the app's own
// top-level document, and the routing of its messages. Every message must
// carry the per-launch token that only the injected closure holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "app/control_relay.hpp"
#include "app/services.hpp"
#include "shell/shell.hpp"

namespace vexa::app {

struct PageFacts {
  std::vector<std::string> origins;  // the app's own origins
  std::string platform;
  int titleBarInset = 0;
};

class Bridge {
 public:
  // `control`, when given, answers the commands of requests from outside the window.
  Bridge(std::string token, Commands& commands, Services& services,
         ControlRelay* control = nullptr);

  // 32 random bytes as hex, fresh for every launch.
  static std::string new_token();

  // Defines the frozen `__VEXA_HOST__` (and nothing at all in a document of
  // another origin or in a frame).
  std::string script(const PageFacts& facts) const;

  // The function body that hands a batch of events, the JSON text bound to
  // `text`, to the page's listeners. The token travels in the body, never in
  // a name the page could list.
  std::string delivery() const;

  // Larger messages are refused unread: the largest command's, a data file
  // of thousands of doors or a long script, is a few megabytes.
  static constexpr size_t kMaxMessageBytes = size_t{16} << 20;

  // Answers one message from the page; always resolves or rejects the reply.
  void handle(std::string_view message, shell::ReplyPtr reply);

  // Refuses a message larger than kMaxMessageBytes (as the shell may, unread).
  static void refuse_oversized(shell::ReplyPtr reply);

 private:
  std::string token_;
  Commands& commands_;
  Services& services_;
  ControlRelay* control_;
};

}  // namespace vexa::app
