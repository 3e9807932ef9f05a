// The window-shell seam: everything platform-specific (window, webview,
// main loop, pickers, opener, HTTP) sits behind this interface. One backend
// per platform lives in a folder beside this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/result.hpp"

namespace vexa::shell {

struct WindowSpec {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  bool resizable = true;
};

struct Asset {
  std::string mime;
  std::string body;
};

// The answer to one message from the page. Main thread only. A reply dropped
// without an answer rejects the page's call.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(const std::string& json) = 0;
  virtual void reject(const std::string& message) = 0;
};
using ReplyPtr = std::unique_ptr<Reply>;

struct Options {
  std::string identifier;  // names the application data directory
  WindowSpec window;
  std::string startUrl;        // the one top-level document
  bool reloadable = false;     // whether it may load again once loaded
  std::string assetScheme;     // served from `assets`
  std::string documentPolicy;  // Content-Security-Policy sent with every served HTML document
  std::string userScript;      // injected into the top frame's page world before page scripts
  // The script world of the message channel, where no page script and no
  // frame runs; its script is injected into the top frame before page
  // scripts, and only code in that world can post to the handler.
  std::string channelWorld;
  std::string channelScript;
  std::string messageHandler;  // name of the message channel
  std::function<std::optional<Asset>(std::string_view path)> assets;
  bool automation = false;  // let a WebDriver session drive the window
  std::string appName;      // the product's name, as the desktop shows it
  std::string iconAsset;    // the path of the app's icon (a PNG) in `assets`
};

struct Handlers {
  std::function<void(std::string_view message, ReplyPtr reply)> message;  // main thread
  std::function<void()> exit;  // once, when the loop is about to end
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct PickOptions {
  bool directory = false;
  // Asks for a new file's path instead (the desktop's save dialog, which asks
  // before replacing a file), suggesting `name` in `defaultPath`'s folder.
  bool save = false;
  std::optional<std::string> name;
  std::optional<std::string> defaultPath;
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

class Shell {
 public:
  virtual ~Shell() = default;

  // Builds the window and runs the main loop until the application quits.
  // Fails, with nothing shown, when the application cannot be built.
  virtual Status run(const Options& options, Handlers handlers) = 0;

  // Any thread: runs `task` on the main loop. Dropped once the loop is gone.
  virtual void post(std::function<void()> task) = 0;

  // Main thread: runs `body` as a function in the top-level document's
  // channel world, with the string `text` bound to the name `text`; `done`
  // follows once the page has run it (or could not).
  virtual void call(const std::string& body, const std::string& text,
                    std::function<void()> done) = 0;

  // Main thread: brings the window to the front, where the desktop allows it.
  virtual void present() = 0;

  // Path service: the per-user data folder joined with the identifier.
  virtual Result<std::string> app_data_dir(const std::string& identifier) const = 0;
  virtual std::string home_dir() const = 0;

  // Platform facts for the page.
  virtual std::string platform() const = 0;
  virtual int title_bar_inset() const = 0;

  // Main thread; callbacks come back on the main thread.
  virtual void pick(const PickOptions& options,
                    std::function<void(std::optional<std::string>)> done) = 0;
  // Main thread: the desktop's clipboard holds `text` (UTF-8) from now on.
  virtual void copy_text(const std::string& text) = 0;
  virtual void open_uri(const std::string& uri, std::function<void(Status)> done) = 0;
  virtual void open_path(const std::string& path, std::function<void(Status)> done) = 0;
  virtual void http_post(const std::string& url, const Headers& headers, const std::string& body,
                         std::function<void(Result<int>)> done) = 0;
  // Asks `url` with GET, at most every 250 ms, until it answers with a status
  // from 200 to 399 (given to `done`) or `timeoutMs` has passed (nullopt).
  // Redirects are answers, never followed.
  virtual void wait_for_url(const std::string& url, uint64_t timeoutMs,
                            std::function<void(Result<std::optional<int>>)> done) = 0;
  // Shows a notification with the app's name and icon through the desktop's
  // notification service. `done` follows once: true when the person clicked
  // it (the window is brought to the front first), false when it closed
  // otherwise, or why it could not be shown (no service, say).
  virtual void notify(const std::string& title, const std::string& body,
                      std::function<void(Result<bool>)> done) = 0;
};

std::unique_ptr<Shell> create_shell();

}  // namespace vexa::shell
