// Waits until an HTTP address answers: asks it with GET, at most once per
// pace, until a status from 200 to 399 comes back or the time allowed is over.
// Redirects are answers, never followed, so a wait cannot be led to another
// host. Runs on the GLib main loop without blocking it.
#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runner/result.hpp"

namespace vexa::shell::gtk {

struct UrlWaitTiming {
  std::chrono::milliseconds pace{250};  // between the starts of two requests
};

// Main thread. `done` follows on the main thread with the first status from
// 200 to 399, with nullopt once the deadline has passed (a request still
// unanswered then is cancelled), or with an error for an address libsoup
// cannot parse. A timeout of 0 answers nullopt without a request.
void wait_for_url(SoupSession* session, const std::string& url, uint64_t timeoutMs,
                  std::function<void(Result<std::optional<int>>)> done, UrlWaitTiming timing = {});

}  // namespace vexa::shell::gtk
