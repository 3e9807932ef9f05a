// Desktop notifications through the session bus's notification service
// (org.freedesktop.Notifications), spoken to directly with GIO's D-Bus: the
// host is no registered GApplication with a desktop file, which GNotification
// would need. Main thread only.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "runner/result.hpp"
#include "shell/gtk/gobject.hpp"

namespace vexa::shell::gtk {

class DesktopNotifications {
 public:
  // Once per notification: true when the person clicked it, false when it
  // closed otherwise, or why it could not be shown.
  using Done = std::function<void(Result<bool>)>;
  // Brings the window to the front for a click, with the activation token the
  // service gave for it (empty when it gave none).
  using Raise = std::function<void(const std::string& token)>;

  struct Sender {
    std::string appName;
    std::string desktopEntry;  // the desktop file's name, less ".desktop"; also the icon's name in
                               // the theme
    ObjectPtr<GdkPixbuf>
        image;  // the app's icon, sent along for a desktop that lacks the theme icon
  };

  DesktopNotifications(Sender sender, Raise raise);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  void show(std::string title, std::string body, Done done);

 private:
  struct Request {
    std::string title;
    std::string body;
    Done done;
  };
  struct Shown {
    Done done;
    std::string token;
  };

  void connect();
  void connected(GDBusConnection* bus, GError* error);
  void send(Request request);
  void remember(std::uint32_t id, Done done);
  void on_signal(const char* name, GVariant* parameters);
  void drop_bus();

  Sender sender_;
  Raise raise_;
  enum class State { kIdle, kStarting, kReady } state_ = State::kIdle;
  ObjectPtr<GDBusConnection> bus_;
  unsigned subscription_ = 0;
  unsigned long closed_handler_ = 0;
  bool markup_ = false;  // the service reads the body as markup
  std::deque<Request> waiting_;
  std::map<std::uint32_t, Shown> shown_;
};

}  // namespace vexa::shell::gtk
