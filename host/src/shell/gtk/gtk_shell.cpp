// The GTK 3 + WebKitGTK backend of the window shell.
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <string>

#include "shell/first_size.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/notifications.hpp"
#include "shell/gtk/url_waiter.hpp"
#include "shell/shell.hpp"

namespace vexa::shell {
namespace gtk {
namespace {

// Whether this user may open a GPU's render node.
bool has_gpu() {
  GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
  if (dri == nullptr) return false;
  bool gpu = false;
  while (const char* name = g_dir_read_name(dri)) {
    const std::string path = std::string("/dev/dri/") + name;
    if (g_str_has_prefix(name, "renderD") && g_access(path.c_str(), R_OK | W_OK) == 0) gpu = true;
  }
  g_dir_close(dri);
  return gpu;
}

// Without a GPU, WebKit's GPU painting runs on a software GL driver, which
// compiles each of its shaders on the CPU: the first frame that uses it costs
// about half a second. What the view would paint with the GPU even when drawn
// without compositing (a canvas, say) is painted on the CPU instead. A choice
// the user made in the environment stands.
void paint_on_cpu() { g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE); }

// Without a GPU, the compositor composes the view's layers with the software
// GL driver and hands each frame to the window as a whole: a frame costs about
// the same however little changed in it, and reaches the screen later. The view
// is drawn without compositing instead: a frame paints only what changed (a
// log's new line, a dot's step) and the window copies just that, and regions
// scroll on the main thread, drawn with the rest of the view. Runs printing
// now and then cost less CPU and a key typed reaches the screen sooner; a
// flood of output draws a little slower, as the view's main thread paints.
void draw_without_compositing(WebKitWebView* view) {
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

class ScriptReply : public Reply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReply() override {
    if (!answered_) reject("The host gave no answer");
    webkit_script_message_reply_unref(reply_);
  }
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  void resolve(const std::string& json) override {
    if (answered_) return;
    answered_ = true;
    const ObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), json.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }
  void reject(const std::string& message) override {
    if (answered_) return;
    answered_ = true;
    webkit_script_message_reply_return_error_message(reply_, message.c_str());
  }

 private:
  WebKitScriptMessageReply* reply_;
  ObjectPtr<JSCContext> context_;
  bool answered_ = false;
};

std::string origin_of(const char* uri) {
  if (uri == nullptr) return {};
  const std::string text(uri);
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return text;
  const auto path = text.find_first_of("/?#", scheme_end + 3);
  return text.substr(0, path);
}

// The work area (the screen less panels and docks, in logical pixels) of the
// monitor a new window opens on: the primary one, else the first.
Size work_area() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

class GtkShell : public Shell {
 public:
  Status run(const Options& options, Handlers handlers) override;

  void post(std::function<void()> task) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void call(const std::string& body, const std::string& text, std::function<void()> done) override {
    if (view_ == nullptr) return;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "text", g_variant_new_string(text.c_str()));
    // Sunk and released here: left floating, the arguments (and every byte
    // of text delivered in them) were never freed.
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
    webkit_web_view_call_async_javascript_function(
        view_, body.data(), static_cast<gssize>(body.size()), arguments,
        options_.channelWorld.c_str(), nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          const auto callback = adopt<std::function<void()>>(data);
          GError* raw = nullptr;
          const ObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(view), result, &raw));
          const ErrorPtr error(raw);
          (*callback)();
        },
        new std::function<void()>(std::move(done)));
    g_variant_unref(arguments);
  }

  void present() override {
    if (window_ != nullptr) gtk_window_present(GTK_WINDOW(window_));
  }

  Result<std::string> app_data_dir(const std::string& identifier) const override {
    const char* base = g_get_user_data_dir();
    if (base == nullptr || *base == '\0') {
      return Error{"Could not determine the application data directory: no home folder is known"};
    }
    return std::string(base) + "/" + identifier;
  }

  std::string home_dir() const override { return g_get_home_dir(); }
  std::string platform() const override { return "linux"; }
  // A normal title bar: no window buttons are drawn over the content.
  int title_bar_inset() const override { return 16; }

  void pick(const PickOptions& options,
            std::function<void(std::optional<std::string>)> done) override;
  void copy_text(const std::string& text) override {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(),
                           static_cast<gint>(text.size()));
  }
  void open_uri(const std::string& uri, std::function<void(Status)> done) override;
  void open_path(const std::string& path, std::function<void(Status)> done) override;
  void http_post(const std::string& url, const Headers& headers, const std::string& body,
                 std::function<void(Result<int>)> done) override;
  void wait_for_url(const std::string& url, uint64_t timeoutMs,
                    std::function<void(Result<std::optional<int>>)> done) override {
    if (!http_) http_.reset(soup_session_new());
    gtk::wait_for_url(http_.get(), url, timeoutMs, std::move(done));
  }
  void notify(const std::string& title, const std::string& body,
              std::function<void(Result<bool>)> done) override;

 private:
  ObjectPtr<GdkPixbuf> app_icon() const;

  // The start document loads once; after that only the development server
  // may load it again (its reloads after a change).
  bool may_load_document(const char* uri) const {
    const std::string text = uri == nullptr ? "" : uri;
    const std::string document = text.substr(0, text.find_first_of("?#"));
    const bool start = document == options_.startUrl ||
                       document + "index.html" == options_.startUrl ||
                       document == options_.startUrl + "index.html";
    if (!start) return false;
    return !document_loaded_ || options_.reloadable;
  }

  // A move to another fragment of the shown document loads nothing: it is
  // how the app changes its page (the route lives in the hash).
  bool is_fragment_change(const std::string& target) const {
    const auto mark = target.find('#');
    if (mark == std::string::npos || !document_loaded_) return false;
    const char* shown = webkit_web_view_get_uri(view_);
    const std::string current = shown == nullptr ? "" : shown;
    return current.substr(0, current.find('#')) == target.substr(0, mark);
  }

  // Navigation actions do not tell which frame they are for, so what no
  // frame of the app needs is refused in every frame, before the load
  // starts: every scheme but http(s) and the app's own (about:blank,
  // about:srcdoc, data:, blob:, file:, ...), and the app's document whenever
  // it may not load. A top-level load of an http(s) page or of another of the
  // app's files is refused at its response, before any of it is shown or run.
  bool may_navigate(const char* uri) const {
    const std::string text = uri == nullptr ? "" : uri;
    const std::string scheme = text.substr(0, text.find(':'));
    const std::string document = text.substr(0, text.find_first_of("?#"));
    if (document == options_.startUrl || document + "index.html" == options_.startUrl ||
        document == options_.startUrl + "index.html") {
      return is_fragment_change(text) || may_load_document(uri);
    }
    return g_ascii_strcasecmp(scheme.c_str(), "http") == 0 ||
           g_ascii_strcasecmp(scheme.c_str(), "https") == 0 || scheme == options_.assetScheme;
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_close(WebKitWebView*, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void on_child_removed(GtkContainer*, GtkWidget*, gpointer self);
  void settle_close_request();
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);

  Options options_;
  Handlers handlers_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool document_loaded_ = false;
  // A close request of the user is waiting for the page's answer.
  bool closing_ = false;
  // The page's leave-page question for that request is on screen.
  bool asking_ = false;
  ObjectPtr<SoupSession> http_;
  std::unique_ptr<DesktopNotifications> notifications_;
};

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  auto answer = std::make_unique<ScriptReply>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    answer->reject("Refused: this message did not come from the app");
    return TRUE;
  }
  const CharPtr text(jsc_value_to_string(value));
  shell.handlers_.message(text.get(), std::move(answer));
  return TRUE;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  const auto& shell = *static_cast<GtkShell*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (shell.may_navigate(
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  // Nothing is downloaded: content that cannot be shown is refused in every
  // frame, before it could become a file on disk.
  if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The top-level document is the app's and stays so: a foreign document
  // there would be handed the injected script, and a frame must not be able
  // to replace or reload the app. The check sits on the response, the first
  // point where the main frame is known for sure.
  if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
      !shell.may_load_document(
          webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response)))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  const std::string origin = origin_of(webkit_uri_scheme_request_get_uri(request));
  const std::optional<Asset> asset =
      origin == shell.options_.assetScheme + "://app"
          ? shell.options_.assets(webkit_uri_scheme_request_get_path(request))
          : std::nullopt;
  if (!asset) {
    const ErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s",
                                     webkit_uri_scheme_request_get_uri(request)));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
  const ObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  const ObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->body.size())));
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime.c_str());
  // The type travels as a header too, so the page's own requests can read it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime.c_str());
  if (asset->mime.starts_with("text/html") && !shell.options_.documentPolicy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                shell.options_.documentPolicy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  if (shell.view_ == nullptr) return FALSE;
  // One question at a time: a request while one is pending is dropped.
  if (!shell.closing_) {
    shell.closing_ = true;
    webkit_web_view_try_close(shell.view_);
    shell.settle_close_request();
  }
  return TRUE;
}

void GtkShell::on_close(WebKitWebView*, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  if (shell.closing_ && shell.window_ != nullptr) gtk_widget_destroy(shell.window_);
}

gboolean GtkShell::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  if (shell.closing_ &&
      webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    shell.asking_ = true;
  }
  // The view's own dialog asks.
  return FALSE;
}

// Once the page has answered a close request, the answer to a script sent
// after it has come too: a "close" has come by then when the page let the
// window close. When the window is still there and no question is on screen,
// the page kept it (without asking, or the user chose to stay), and the
// request is over.
void GtkShell::settle_close_request() {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(
      view_, "0", -1, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer self) {
        auto& shell = *static_cast<GtkShell*>(self);
        GError* raw = nullptr;
        const ObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
        const ErrorPtr error(raw);
        if (shell.view_ == WEBKIT_WEB_VIEW(view) && !shell.asking_) shell.closing_ = false;
      },
      this);
}

// The leave-page question is a child of the view while it is shown.
void GtkShell::on_child_removed(GtkContainer*, GtkWidget*, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  if (!shell.asking_) return;
  shell.asking_ = false;
  shell.settle_close_request();
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     return static_cast<GtkShell*>(self)->view_;
                   }),
                   self);
}

Status GtkShell::run(const Options& options, Handlers handlers) {
  options_ = options;
  handlers_ = std::move(handlers);
  if (!gtk_init_check(nullptr, nullptr)) {
    return Error{"the display could not be opened (is DISPLAY set?)"};
  }
  const bool gpu = has_gpu();
  if (!gpu) paint_on_cpu();
  const auto data_dir = app_data_dir(options.identifier);
  if (!data_dir) return Error{data_dir.error()};
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + options.identifier;

  const ObjectPtr<WebKitWebsiteDataManager> data(
      webkit_website_data_manager_new("base-data-directory", (*data_dir + "/webview").c_str(),
                                      "base-cache-directory", cache_dir.c_str(), nullptr));
  const ObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(data.get()));
  webkit_web_context_register_uri_scheme(context.get(), options.assetScheme.c_str(),
                                         on_scheme_request, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context.get()), options.assetScheme.c_str());
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }

  // The page's own script world gets the page's script; the handler exists
  // only in the channel's world, with its script: frames and page scripts
  // cannot post to it at all.
  const ObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  for (WebKitUserScript* script :
       {webkit_user_script_new(options.userScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
        webkit_user_script_new_for_world(options.channelScript.c_str(),
                                         WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                         options.channelWorld.c_str(), nullptr, nullptr)}) {
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content.get(), options.messageHandler.c_str(), options.channelWorld.c_str());
  g_signal_connect(content.get(),
                   ("script-message-with-reply-received::" + options.messageHandler).c_str(),
                   G_CALLBACK(on_message), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", content.get(),
      "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  if (!gpu) draw_without_compositing(view_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_FINISHED)
                       static_cast<GtkShell*>(self)->document_loaded_ = true;
                   }),
                   this);
  // A refused or failed load of another document leaves the app's document
  // in place rather than an error page (the first load may still show one).
  g_signal_connect(
      view_, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) -> gboolean {
        return static_cast<GtkShell*>(self)->document_loaded_ ? TRUE : FALSE;
      }),
      this);
  g_signal_connect(context.get(), "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);
  g_signal_connect(
      view_, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*) -> GtkWidget* { return nullptr; }),
      nullptr);

  // A close request from the user (the window's close button, the desktop)
  // first asks the page, which may hold it with a leave-page question (a page
  // that does not answer at all is closed by the view itself). The
  // view's "close" ends the app only as the answer to such a request: a
  // page's own window.close() or a frame's top.close() does nothing.
  g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view_, "remove", G_CALLBACK(on_child_removed), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, options.window.label.c_str());
  gtk_window_set_role(GTK_WINDOW(window_), options.window.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), options.window.title.c_str());
  // Only a default: a size the window manager restores for the window wins over it.
  const Size first = first_size({options.window.width, options.window.height},
                                {options.window.minWidth, options.window.minHeight}, work_area());
  gtk_window_set_default_size(GTK_WINDOW(window_), first.width, first.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), options.window.resizable ? TRUE : FALSE);
  // The minimum applies to the content, not to the frame around it.
  gtk_widget_set_size_request(GTK_WIDGET(view_), options.window.minWidth, options.window.minHeight);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto& shell = *static_cast<GtkShell*>(self);
                     shell.window_ = nullptr;
                     shell.view_ = nullptr;
                     // Not when the window goes at the end of run(), after the loop.
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   this);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    g_unix_signal_add(
        signal,
        +[](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }

  webkit_web_view_load_uri(view_, options.startUrl.c_str());
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  gtk_main();

  handlers_.exit();
  if (window_ != nullptr) gtk_widget_destroy(window_);
  return ok();
}

void GtkShell::pick(const PickOptions& options,
                    std::function<void(std::optional<std::string>)> done) {
  const char* title = options.title       ? options.title->c_str()
                      : options.save      ? "Save as"
                      : options.directory ? "Choose a folder"
                                          : "Choose a file";
  const GtkFileChooserAction action = options.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, window_ ? GTK_WINDOW(window_) : nullptr, action,
                                  options.save ? "_Save" : "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (options.save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_folder(
        chooser, options.defaultPath ? options.defaultPath->c_str() : g_get_home_dir());
    if (options.name) gtk_file_chooser_set_current_name(chooser, options.name->c_str());
  }
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!options.save && options.defaultPath && !options.defaultPath->empty()) {
    const char* path = options.defaultPath->c_str();
    if (options.directory || g_file_test(path, G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, path);
    } else {
      gtk_file_chooser_set_filename(chooser, path);
    }
  }
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
        auto& callback = *static_cast<std::function<void(std::optional<std::string>)>*>(data);
        std::optional<std::string> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
          const CharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native)));
          if (path) chosen = path.get();
        }
        callback(chosen);
        g_object_unref(native);
      }),
      new std::function<void(std::optional<std::string>)>(std::move(done)),
      [](gpointer data, GClosure*) {
        delete static_cast<std::function<void(std::optional<std::string>)>*>(data);
      },
      GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkShell::open_uri(const std::string& uri, std::function<void(Status)> done) {
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        const auto callback = adopt<std::function<void(Status)>>(data);
        GError* raw = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &raw)) return (*callback)(ok());
        const ErrorPtr error(raw);
        (*callback)(Error{error->message});
      },
      new std::function<void(Status)>(std::move(done)));
}

void GtkShell::open_path(const std::string& path, std::function<void(Status)> done) {
  GError* raw = nullptr;
  const CharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  if (!uri) {
    const ErrorPtr error(raw);
    return done(Error{error->message});
  }
  open_uri(uri.get(), std::move(done));
}

void GtkShell::http_post(const std::string& url, const Headers& headers, const std::string& body,
                         std::function<void(Result<int>)> done) {
  if (!http_) http_.reset(soup_session_new());
  SoupMessage* message = soup_message_new("POST", url.c_str());
  if (message == nullptr) return done(Error{"Not a valid address: " + url});
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  soup_message_set_request_body_from_bytes(message, "application/json", bytes);
  g_bytes_unref(bytes);
  SoupMessageHeaders* request_headers = soup_message_get_request_headers(message);
  for (const auto& [name, value] : headers) {
    soup_message_headers_replace(request_headers, name.c_str(), value.c_str());
  }
  struct Pending {
    ObjectPtr<SoupMessage> message;
    std::function<void(Result<int>)> done;
  };
  soup_session_send_async(
      http_.get(), message, G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* session, GAsyncResult* result, gpointer data) {
        const auto pending = adopt<Pending>(data);
        GError* raw = nullptr;
        const ObjectPtr<GInputStream> stream(
            soup_session_send_finish(SOUP_SESSION(session), result, &raw));
        if (!stream) {
          const ErrorPtr error(raw);
          return pending->done(Error{error->message});
        }
        g_input_stream_close(stream.get(), nullptr, nullptr);
        pending->done(static_cast<int>(soup_message_get_status(pending->message.get())));
      },
      new Pending{ObjectPtr<SoupMessage>(message), std::move(done)});
}

// The app's icon at a size notifications show well, or none when the assets lack it.
ObjectPtr<GdkPixbuf> GtkShell::app_icon() const {
  constexpr int kSize = 128;
  const std::optional<Asset> png =
      options_.assets ? options_.assets(options_.iconAsset) : std::nullopt;
  if (!png) return nullptr;
  const ObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  const bool read =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png->body.data()),
                              png->body.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* image = read ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (image == nullptr) return nullptr;
  return ObjectPtr<GdkPixbuf>(gdk_pixbuf_scale_simple(image, kSize, kSize, GDK_INTERP_BILINEAR));
}

void GtkShell::notify(const std::string& title, const std::string& body,
                      std::function<void(Result<bool>)> done) {
  if (!notifications_) {
    notifications_ = std::make_unique<DesktopNotifications>(
        DesktopNotifications::Sender{options_.appName, options_.identifier, app_icon()},
        [this](const std::string& token) {
          if (window_ == nullptr) return;
          // The service's token lets the desktop hand the focus over to the window.
          if (!token.empty()) gtk_window_set_startup_id(GTK_WINDOW(window_), token.c_str());
          gtk_window_present(GTK_WINDOW(window_));
        });
  }
  notifications_->show(title, body, std::move(done));
}

}  // namespace
}  // namespace gtk

std::unique_ptr<Shell> create_shell() { return std::make_unique<gtk::GtkShell>(); }

}  // namespace vexa::shell
