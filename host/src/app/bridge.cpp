/*
 * Builds the two scripts injected into the page and answers each message the channel script posts.
 * script() fills the page world's script with the page facts. channel_script() fills the channel
 * world's script with the origins, the token, the size limit and its refusal text. handle() takes
 * each message through a size check, a token-prefix check on the raw text, a JSON parse and a
 * second token check, then dispatches it by kind. Refused messages are rejected at once; accepted
 * ones are answered through the done callback handed to the dispatcher that knows the name.
 */
#include "app/bridge.hpp"

#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "runner/text.hpp"

namespace vexa::app {
namespace {

using json = nlohmann::json;

// The page's side: `__VEXA_HOST__`, in the page's own script world. It holds
// no secret and cannot post to the host: it hands each call, as JSON text, to
// the channel's world by an event on the window, and takes the answers and
// the host's events back the same way. Strings cross between worlds as they
// are; nothing is copied.
constexpr std::string_view kPageScript = R"JS((() => {
  "use strict";
  const facts = __FACTS__;
  if (window.top !== window || !facts.origins.includes(window.location.origin)) return;
  const post = EventTarget.prototype.dispatchEvent.bind(window);
  const listen = EventTarget.prototype.addEventListener.bind(window);
  const Message = MessageEvent;
  // Lone surrogates cannot travel as JSON text: they become U+FFFD.
  const wellFormed = (key, value) => (typeof value === "string" ? value.toWellFormed() : value);
  const reason = (error) => {
    try {
      return error instanceof Error ? error.message : String(error);
    } catch {
      return "an error that cannot be shown";
    }
  };
  // Calls waiting for their answer, by number.
  const pending = new Map();
  let last = 0;
  const settle = (event, how) => {
    const call = pending.get(event.lastEventId);
    if (!call || typeof event.data !== "string") return;
    pending.delete(event.lastEventId);
    call[how](event.data);
  };
  listen("vexa:resolve", (event) => settle(event, "resolve"));
  listen("vexa:reject", (event) => settle(event, "reject"));
  // Always a promise, rejected with one string: arguments that cannot become
  // JSON text (a BigInt, a cycle, a throwing toJSON) reject it too.
  const call = async (kind, name, args) => {
    let message;
    try {
      message = JSON.stringify({ kind, name, args: args ?? {} }, wellFormed);
    } catch (error) {
      throw "The arguments cannot be sent to the host: " + reason(error);
    }
    const id = String(++last);
    const answer = new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
    post(new Message("vexa:call", { data: message, lastEventId: id }));
    return JSON.parse(await answer);
  };
  const listeners = new Map();
  // Batches arrive flat: an event's name, then its payload's values.
  const payloads = {
    "door://log": [3, (v, i) => ({ procId: v[i], stream: v[i + 1], line: v[i + 2] })],
    "door://exit": [2, (v, i) => ({ procId: v[i], code: v[i + 1] })],
    "door://log-lost": [2, (v, i) => ({ runId: v[i], reason: v[i + 1] })],
    "door://control": [3, (v, i) => ({ id: v[i], method: v[i + 1], params: v[i + 2] })],
  };
  listen("vexa:events", (event) => {
    if (typeof event.data !== "string") return;
    const items = JSON.parse(event.data);
    for (let i = 0; i < items.length; ) {
      const name = items[i];
      const [size, make] = payloads[name];
      const payload = make(items, i + 1);
      i += 1 + size;
      const handlers = listeners.get(name);
      if (!handlers) continue;
      for (const handler of handlers) {
        try {
          handler(payload);
        } catch (error) {
          queueMicrotask(() => { throw error; });
        }
      }
    }
  });
  const host = Object.freeze({
    platform: facts.platform,
    titleBarInset: facts.titleBarInset,
    invoke: (command, args) => call("command", command, args),
    listen: (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const entry = (payload) => handler(payload);
      listeners.get(event).add(entry);
      return Promise.resolve(() => { listeners.get(event).delete(entry); });
    },
    pickPath: (options) => call("service", "pick_path", options),
    homeDir: () => call("service", "home_dir"),
    openUrl: (url) => call("service", "open_url", { url }),
    openPath: (path) => call("service", "open_path", { path }),
    httpPost: (url, headers, body) => call("service", "http_post", { url, headers, body }),
    waitForUrl: (url, timeoutMs) => call("service", "wait_for_url", { url, timeoutMs }),
    notify: (text) => call("service", "notify", { text }),
    copyRunLog: (runId, times, budgetMb) => call("service", "copy_run_log", { runId, times, budgetMb }),
    saveRunLog: (runId, times, name, budgetMb) =>
      call("service", "save_run_log", { runId, times, name, budgetMb }),
    copyText: (text) => call("service", "copy_text", { text }),
    saveText: (text, name) => call("service", "save_text", { text, name }),
  });
  Object.defineProperty(window, "__VEXA_HOST__", { value: host, enumerable: true });
})();
)JS";

// The channel's side, in a script world of its own that no page script and
// no frame runs in: the only place the message handler exists. It holds the
// token, refuses a message past the size limit before anything of it goes
// to the host, and writes the token first into every other one.
constexpr std::string_view kChannelScript = R"JS((() => {
  "use strict";
  const origins = __ORIGINS__;
  if (window.top !== window || !origins.includes(window.location.origin)) return;
  const head = '{"token":' + JSON.stringify(__TOKEN__) + ",";
  const limit = __LIMIT__;
  const tooLarge = __TOO_LARGE__;
  const channel = window.webkit.messageHandlers.vexa;
  const post = EventTarget.prototype.dispatchEvent.bind(window);
  const answer = (type, id, text) => post(new MessageEvent(type, { data: text, lastEventId: id }));
  const reason = (error) => (error instanceof Error ? error.message : String(error));
  window.addEventListener("vexa:call", (event) => {
    const id = event.lastEventId;
    const message = event.data;
    // A string holds at least as many UTF-8 bytes as UTF-16 units.
    if (typeof message === "string" && message.length > limit) return answer("vexa:reject", id, tooLarge);
    if (typeof message !== "string" || !message.startsWith("{")) {
      return answer("vexa:reject", id, "Refused: the message is not valid JSON text");
    }
    channel.postMessage(head + message.slice(1)).then(
      (text) => answer("vexa:resolve", id, text),
      (error) => answer("vexa:reject", id, reason(error)),
    );
  });
  // Only the host runs code in this world: it hands over each batch of events.
  Object.defineProperty(window, "__vexa_deliver", {
    value: (text) => post(new MessageEvent("vexa:events", { data: text })),
  });
})();
)JS";

// The injected script writes the token first; a message that does not start
// with it is refused before the rest of it is parsed.
std::string token_prefix(const std::string& token) { return R"({"token":")" + token + R"(",)"; }

// A rejection reaches the page as a C string: a NUL would cut it short.
std::string rejection_text(const std::string& message) {
  // Each NUL becomes the replacement character U+FFFD and other bytes are copied, so "a", NUL, "b"
  // becomes a, U+FFFD, b before text::utf8_lossy sees it.
  std::string whole;
  for (const char c : message) {
    if (c == '\0') {
      whole += "\uFFFD";
    } else {
      whole += c;
    }
  }
  return text::utf8_lossy(whole);
}

// Replaces only the first occurrence, and each placeholder occurs once in its script. The key must
// be present, since a find returning npos makes std::string::replace throw std::out_of_range.
void replace(std::string& text, std::string_view key, const std::string& value) {
  text.replace(text.find(key), key.size(), value);
}

// Compares without stopping at the first difference.
bool same_token(std::string_view a, std::string_view b) {
  // A length mismatch returns at once. Equal lengths always walk every byte, ORing each pair's XOR
  // into diff so that any differing byte leaves it non-zero.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// Keeps references to commands and services, which must outlive the bridge. control may be null,
// and then only commands_ answers command calls.
Bridge::Bridge(std::string token, Commands& commands, Services& services, ControlRelay* control)
    : token_(std::move(token)), commands_(commands), services_(services), control_(control) {}

// Each std::random_device draw keeps only its low 8 bits, written as two lowercase hex digits, so
// 32 draws give a 64-character token; a byte of 0xA7 adds "a7".
std::string Bridge::new_token() {
  std::random_device random;  // the system's entropy source
  constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) {
    const auto byte = static_cast<unsigned>(random()) & 0xFF;
    token += kHex[byte >> 4];
    token += kHex[byte & 0xF];
  }
  return token;
}

// The facts go in as one JSON object, and JSON text is also a valid JavaScript expression, so
// strings arrive quoted and escaped.
std::string Bridge::script(const PageFacts& facts) const {
  std::string text(kPageScript);
  replace(text, "__FACTS__",
          json{{"origins", facts.origins},
               {"platform", facts.platform},
               {"titleBarInset", facts.titleBarInset}}
              .dump());
  return text;
}

std::string Bridge::channel_script(const PageFacts& facts) const {
  std::string text(kChannelScript);
  replace(text, "__ORIGINS__", json(facts.origins).dump());
  // The token is plain hex, so the script's JSON.stringify yields the same quoted text, and the
  // head it writes equals token_prefix().
  replace(text, "__TOKEN__", json(token_).dump());
  replace(text, "__LIMIT__", std::to_string(kMaxMessageBytes));
  replace(text, "__TOO_LARGE__", json(too_large()).dump());
  return text;
}

// Calls the function that only the channel script defines, and needs a variable named text in
// scope wherever the snippet runs.
std::string Bridge::delivery() { return "window.__vexa_deliver(text);"; }

// The shift gives whole MiB, rounding down: a limit of 8,388,608 bytes reads as 8 MiB.
std::string Bridge::too_large() {
  return "Refused: the message is larger than " + std::to_string(kMaxMessageBytes >> 20) + " MiB";
}

void Bridge::handle(std::string_view message, shell::ReplyPtr reply) {
  // Coming first, this refuses an oversized message before any of it is compared or parsed.
  if (message.size() > kMaxMessageBytes) return reply->reject(too_large());
  // The raw text must begin with the exact prefix the channel script writes. substr clamps a
  // shorter message, whose length then differs, so it fails at once without a full parse.
  const std::string prefix = token_prefix(token_);
  if (!same_token(message.substr(0, prefix.size()), prefix)) {
    return reply->reject("Refused: this message did not come from the app");
  }
  // Parsing without exceptions: malformed text yields a discarded value instead of throwing.
  const json msg = json::parse(message, nullptr, false);
  if (msg.is_discarded()) return reply->reject("Refused: the message is not valid JSON text");
  // The prefix test covered only the raw text; this also requires the parsed object's own token
  // member to be a string equal to token_.
  if (!msg.is_object() || !msg.value("token", json()).is_string() ||
      !same_token(msg["token"].get_ref<const std::string&>(), token_)) {
    return reply->reject("Refused: this message did not come from the app");
  }
  // A missing or non-string kind or name reads as empty, which matches no branch below. A message
  // with no kind and name x ends as "Unknown call x".
  const auto text = [&msg](const char* key) {
    const auto it = msg.find(key);
    return it != msg.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string kind = text("kind");
  const std::string name = text("name");
  // A missing args member becomes JSON null.
  const json args = msg.value("args", json());
  // Moving the reply into a shared pointer lets every copy of done, which a dispatcher may keep
  // and call later, hold the same reply alive.
  std::shared_ptr<shell::Reply> shared(std::move(reply));
  const auto done = [shared](const Result<json>& result) {
    if (result) {
      // Compact output (indent -1). The replace handler puts U+FFFD in place of invalid UTF-8 in
      // strings instead of throwing.
      shared->resolve(result->dump(-1, ' ', false, json::error_handler_t::replace));
    } else {
      shared->reject(rejection_text(result.error()));
    }
  };
  bool known = false;
  if (kind == "command") {
    // Commands are asked first. Because || stops at the first true, the control relay, when
    // present, is asked only for names the commands do not know.
    known = commands_.dispatch(name, args, done) ||
            (control_ != nullptr && control_->dispatch(name, args, done));
  } else if (kind == "service") {
    known = services_.dispatch(name, args, done);
  }
  // Only when no dispatcher claimed the name is the reply rejected here; kind service with name
  // foo gives "Unknown service foo".
  if (!known) shared->reject("Unknown " + (kind.empty() ? "call" : kind) + " " + name);
}

}  // namespace vexa::app
