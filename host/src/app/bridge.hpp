// The page side of the host: the two scripts injected into the app's own
// top-level document, and the routing of its messages. Every message must
// carry the per-launch token that only the channel script's closure holds.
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

  // For the page's own script world: defines the frozen `__VEXA_HOST__`
  // (and nothing at all in a document of another origin or in a frame).
  // It holds no secret and reaches the host only through the channel script.
  std::string script(const PageFacts& facts) const;

  // For the channel's script world, the only one that can post to the host:
  // relays the page's calls with the token written first, refusing those
  // past kMaxMessageBytes before anything of them is posted, and hands the
  // host's events to the page.
  std::string channel_script(const PageFacts& facts) const;

  // The function body, run in the channel's world, that hands a batch of
  // events (the JSON text bound to `text`) to the page's listeners.
  static std::string delivery();

  // Larger messages are refused unread: the largest command's, a data file
  // of thousands of doors or a long script, is a few megabytes.
  static constexpr size_t kMaxMessageBytes = size_t{16} << 20;

  // Answers one message from the page; always resolves or rejects the reply.
  void handle(std::string_view message, shell::ReplyPtr reply);

 private:
  // The refusal of a message past kMaxMessageBytes.
  static std::string too_large();

  std::string token_;
  Commands& commands_;
  Services& services_;
  ControlRelay* control_;
};

}  // namespace vexa::app
