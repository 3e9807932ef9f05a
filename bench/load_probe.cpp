// The cold-start observer, preloaded (LD_PRELOAD) into both the app and the
// bare window so that both are timed by the same code at the same points,
// without a hook in either program and without WebDriver in the way.
//
// It wraps webkit_web_view_load_uri: on the first call it writes
// "load-start <ns>" and watches that view's load-changed signal; it writes
// "committed <ns>" when the main document's first bytes arrive,
// "loaded <ns>" when the main frame has finished loading (the document's
// load event has fired, its scripts have run), and "frame <ns>" when two
// animation frames have passed after that and after the page's element
// "root", when it has one, holds something: the page has been drawn at least
// once after load, with the app's own frame in it. Times are CLOCK_MONOTONIC nanoseconds, written to
// the descriptor named by VEXA_PROBE_FD. The probe removes LD_PRELOAD from
// the environment at once, so WebKit's own helper processes run unobserved.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

int probe_fd = -1;

void report(const char* what) {
  if (probe_fd < 0) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%s %lld\n", what,
                              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  if (write(probe_fd, line, static_cast<size_t>(n)) < 0) probe_fd = -1;
}

__attribute__((constructor)) void start_probe() {
  unsetenv("LD_PRELOAD");
  if (const char* fd = std::getenv("VEXA_PROBE_FD")) {
    probe_fd = std::atoi(fd);
    fcntl(probe_fd, F_SETFD, FD_CLOEXEC);
  }
}

void on_frame(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    report("frame-error");
    g_error_free(error);
    return;
  }
  report("frame");
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  static bool committed = false;
  static bool finished = false;
  if (event == WEBKIT_LOAD_COMMITTED && !committed) {
    committed = true;
    report("committed");
  }
  if (event != WEBKIT_LOAD_FINISHED || finished) return;
  finished = true;
  report("loaded");
  // A page drawing into an element "root" (the app) first waits, frame by
  // frame, until something is drawn into it: the app draws its frame only
  // once its start-up loads have settled, after the load event.
  static const char kTwoFrames[] =
      "return new Promise((done) => {"
      "  const root = document.getElementById('root');"
      "  const wait = () => root && root.childElementCount === 0 ? requestAnimationFrame(wait)"
      "    : requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"
      "  wait();"
      "});";
  webkit_web_view_call_async_javascript_function(view, kTwoFrames, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_frame, nullptr);
}

}  // namespace

extern "C" void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  using Load = void (*)(WebKitWebView*, const gchar*);
  static const Load real = reinterpret_cast<Load>(dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
  static bool watching = false;
  if (!watching) {
    watching = true;
    report("load-start");
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  }
  real(view, uri);
}
