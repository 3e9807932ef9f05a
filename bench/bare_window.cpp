// The cold-start baseline: a bare GTK 3 + WebKitGTK 4.1 window, the app's
// size, loading a static page (default web context, no custom scheme, no
// injected script) whose script posts a message to a script message handler
// at once. On that first message it writes "message <CLOCK_MONOTONIC ns>" to
// the descriptor named by VEXA_PROBE_FD (standard output without it).
//
//   bench_bare_window [page.html]
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

namespace {

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  static bool seen = false;
  if (seen) return;
  seen = true;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[64];
  const int n = std::snprintf(line, sizeof line, "message %lld\n",
                              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  const char* fd = std::getenv("VEXA_PROBE_FD");
  if (write(fd ? std::atoi(fd) : STDOUT_FILENO, line, static_cast<size_t>(n)) < 0)
    std::perror("write");
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* page = argc > 1 ? argv[1] : BENCH_BARE_PAGE;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    g_unix_signal_add(
        signal,
        +[](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }

  GError* error = nullptr;
  char* absolute = g_canonicalize_filename(page, nullptr);
  char* uri = g_filename_to_uri(absolute, nullptr, &error);
  g_free(absolute);
  if (uri == nullptr) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
