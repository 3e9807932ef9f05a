#include "shell/gtk/url_waiter.hpp"

#include <algorithm>
#include <memory>

#include "shell/gtk/gobject.hpp"

namespace vexa::shell::gtk {
namespace {

using Done = std::function<void(Result<std::optional<int>>)>;

// One wait, alive from the call until `done` has been called.
struct Wait {
  ObjectPtr<SoupSession> session;
  std::string url;
  gint64 deadline = 0;  // monotonic microseconds
  gint64 pace = 0;      // microseconds
  Done done;
  gint64 started = 0;  // of the request in flight
  ObjectPtr<SoupMessage> message;  // in flight
  ObjectPtr<GCancellable> cancel;
  guint deadlineTimer = 0;
};

void attempt(std::unique_ptr<Wait> wait);

void again(std::unique_ptr<Wait> wait) {
  const gint64 next = wait->started + wait->pace;
  const gint64 now = g_get_monotonic_time();
  const guint delay = next > now ? static_cast<guint>((next - now + 999) / 1000) : 0;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay,
      +[](gpointer data) -> gboolean {
        attempt(adopt<Wait>(data));
        return G_SOURCE_REMOVE;
      },
      wait.release(), nullptr);
}

void answered(GObject* source, GAsyncResult* result, gpointer data) {
  auto wait = adopt<Wait>(data);
  if (wait->deadlineTimer != 0) g_source_remove(wait->deadlineTimer);
  wait->deadlineTimer = 0;
  GError* raw = nullptr;
  const ObjectPtr<GInputStream> body(soup_session_send_finish(SOUP_SESSION(source), result, &raw));
  const ErrorPtr error(raw);
  if (body) {
    // The body is not wanted; closing it in the background never waits for it.
    g_input_stream_close_async(body.get(), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
    const int status = static_cast<int>(soup_message_get_status(wait->message.get()));
    if (status >= 200 && status <= 399) return wait->done(std::optional<int>(status));
  }
  if (g_get_monotonic_time() >= wait->deadline) return wait->done(std::optional<int>());
  again(std::move(wait));
}

void attempt(std::unique_ptr<Wait> wait) {
  const gint64 now = g_get_monotonic_time();
  if (now >= wait->deadline) return wait->done(std::optional<int>());
  wait->message.reset(soup_message_new("GET", wait->url.c_str()));
  if (!wait->message) return wait->done(Error{"Not a valid address: " + wait->url});
  soup_message_add_flags(wait->message.get(), SOUP_MESSAGE_NO_REDIRECT);
  wait->started = now;
  wait->cancel.reset(g_cancellable_new());
  // A request that hangs (a port that accepts but never answers) ends at the deadline.
  const auto left = static_cast<guint>((wait->deadline - now + 999) / 1000);
  wait->deadlineTimer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, left,
      +[](gpointer data) -> gboolean {
        // The wait lives on: its request ends, cancelled, in answered().
        auto* wait = static_cast<Wait*>(data);
        wait->deadlineTimer = 0;
        g_cancellable_cancel(wait->cancel.get());
        return G_SOURCE_REMOVE;
      },
      wait.get(), nullptr);
  Wait* raw = wait.release();
  soup_session_send_async(raw->session.get(), raw->message.get(), G_PRIORITY_DEFAULT,
                          raw->cancel.get(), answered, raw);
}

}  // namespace

void wait_for_url(SoupSession* session, const std::string& url, uint64_t timeoutMs, Done done,
                  UrlWaitTiming timing) {
  const gint64 now = g_get_monotonic_time();
  // Saturates instead of overflowing for a huge timeout.
  const auto limit = static_cast<uint64_t>((G_MAXINT64 - now) / 1000);
  const gint64 room = static_cast<gint64>(std::min(timeoutMs, limit)) * 1000;
  auto wait = std::make_unique<Wait>();
  wait->session.reset(SOUP_SESSION(g_object_ref(session)));
  wait->url = url;
  wait->deadline = now + room;
  wait->pace = static_cast<gint64>(timing.pace.count()) * 1000;
  wait->done = std::move(done);
  attempt(std::move(wait));
}

}  // namespace vexa::shell::gtk
