/*
 * Sends desktop notifications through the session bus's notification service and reports how each
 * one ends to its caller's callback. Requests queue in waiting_ while the connection starts.
 * show() calls connect() from kIdle, and connected() takes the bus, subscribes to the service's
 * signals and asks GetCapabilities; the answer sets markup_, moves to kReady and sends the queue.
 * send() calls Notify, and remember() files the returned id in shown_, where on_signal() later
 * finds it to raise the window on a click or to report a close. drop_bus() ends every shown
 * notification as closed and returns to kIdle.
 */
#include "shell/gtk/notifications.hpp"

#include <utility>

namespace vexa::shell::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The action a click on the notification itself invokes.
constexpr const char* kDefaultAction = "default";
constexpr const char* kNoService = "No notification service: ";

// Carries the object and the request's callback through the asynchronous Notify call; it is
// allocated with new in send() and handed to the reply callback as its data.
struct Sent {
  DesktopNotifications* self;
  DesktopNotifications::Done done;
};

// Packs the pixbuf as the image-data hint's (iiibii ay) struct: width, height, rowstride, alpha
// flag, bits per sample, channel count, then the pixel bytes.
GVariant* image_data(GdkPixbuf* image) {
  const auto length = gdk_pixbuf_get_byte_length(image);
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, gdk_pixbuf_read_pixels(image),
                                              length, sizeof(guchar));
  return g_variant_new("(iiibii@ay)", gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image),
                       gdk_pixbuf_get_rowstride(image), gdk_pixbuf_get_has_alpha(image),
                       gdk_pixbuf_get_bits_per_sample(image), gdk_pixbuf_get_n_channels(image),
                       bytes);
}

}  // namespace

DesktopNotifications::DesktopNotifications(Sender sender, Raise raise)
    : sender_(std::move(sender)), raise_(std::move(raise)) {}

DesktopNotifications::~DesktopNotifications() { drop_bus(); }

// Every request is queued first, so in kReady the queue drains in arrival order; in kStarting it
// waits for the GetCapabilities answer, which sends it.
void DesktopNotifications::show(std::string title, std::string body, Done done) {
  waiting_.push_back({std::move(title), std::move(body), std::move(done)});
  if (state_ == State::kReady) {
    while (!waiting_.empty()) {
      Request request = std::move(waiting_.front());
      waiting_.pop_front();
      send(std::move(request));
    }
  } else if (state_ == State::kIdle) {
    connect();
  }
}

// Connects to the session bus when there is no connection yet, then asks the
// service what it can do (whether it reads markup); the waiting requests go
// out once it has answered.
void DesktopNotifications::connect() {
  // kStarting keeps further show() calls from starting a second connection.
  state_ = State::kStarting;
  // A bus kept from an earlier attempt whose GetCapabilities failed is reused: connected() with no
  // bus and no error skips the setup and asks again.
  if (bus_) return connected(nullptr, nullptr);
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<DesktopNotifications*>(data);
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        self->connected(bus, error);
      },
      this);
}

void DesktopNotifications::connected(GDBusConnection* bus, GError* raw_error) {
  const ErrorPtr error(raw_error);
  // A failed bus connection fails every queued request and returns to kIdle, so the next show()
  // tries again.
  if (error) {
    state_ = State::kIdle;
    for (auto& request : std::exchange(waiting_, {}))
      request.done(Error{kNoService + std::string(error->message)});
    return;
  }
  if (bus != nullptr) {
    bus_.reset(bus);
    // The bus going away ends no one but the notifications.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // A closed connection goes through drop_bus(), so the next show() connects anew.
    closed_handler_ = g_signal_connect(
        bus, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
          static_cast<DesktopNotifications*>(data)->drop_bus();
        }),
        this);
    // Only the service's owner is heard: the bus delivers no signal under its name from anyone
    // else.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus, kService, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, const char*, const char* name,
            GVariant* parameters, gpointer data) {
          static_cast<DesktopNotifications*>(data)->on_signal(name, parameters);
        },
        this, nullptr);
  }
  // Asked on every connect, including over a reused bus; a failure fails the queue as a bus error
  // does and leaves bus_ in place.
  g_dbus_connection_call(
      bus_.get(), kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<DesktopNotifications*>(data);
        GError* raw = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        const ErrorPtr error(raw);
        if (!answer) {
          self->state_ = State::kIdle;
          for (auto& request : std::exchange(self->waiting_, {}))
            request.done(Error{kNoService + std::string(error->message)});
          return;
        }
        // The ^a&s form gives an array whose strings point into answer, so only the array is
        // freed, and the variant is released after g_strv_contains has read them.
        const char** capabilities = nullptr;
        g_variant_get(answer, "(^a&s)", &capabilities);
        self->markup_ = capabilities != nullptr && g_strv_contains(capabilities, "body-markup");
        g_free(capabilities);
        g_variant_unref(answer);
        self->state_ = State::kReady;
        // waiting_ is emptied before sending, so a done callback that calls show() finds kReady
        // and sends at once instead of editing the list being walked.
        for (auto& request : std::exchange(self->waiting_, {})) self->send(std::move(request));
      },
      this);
}

void DesktopNotifications::send(Request request) {
  // Without a bus, dropped after the connection closed, the request fails at once.
  if (!bus_) return request.done(Error{std::string(kNoService) + "the session bus is gone"});
  // The action list pairs each action key with its label; a click on the body invokes the
  // "default" key.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", "Show");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(sender_.desktopEntry.c_str()));
  if (sender_.image)
    g_variant_builder_add(&hints, "{sv}", "image-data", image_data(sender_.image.get()));
  // With body-markup the service would read < and & as markup, so the body is escaped to show as
  // typed.
  const CharPtr body(markup_ ? g_markup_escape_text(request.body.c_str(), -1)
                             : g_strdup(request.body.c_str()));
  // Notify's arguments in order: app name, replaces id 0 for a new notification, icon name,
  // summary, body, actions, hints, and expire timeout -1 for the service's default.
  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", sender_.appName.c_str(), 0U, sender_.desktopEntry.c_str(),
                    request.title.c_str(), body.get(), &actions, &hints, -1);
  g_dbus_connection_call(
      bus_.get(), kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const auto sent = adopt<Sent>(data);
        GError* raw = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        const ErrorPtr error(raw);
        // A failed Notify answers the request's done directly, and nothing is filed in shown_.
        if (!answer) return sent->done(Error{kNoService + std::string(error->message)});
        std::uint32_t id = 0;
        g_variant_get(answer, "(u)", &id);
        g_variant_unref(answer);
        sent->self->remember(id, std::move(sent->done));
      },
      new Sent{this, std::move(request.done)});
}

void DesktopNotifications::remember(std::uint32_t id, Done done) {
  // An id already in shown_ is replaced together with its done.
  shown_[id] = Shown{std::move(done), {}};
}

void DesktopNotifications::on_signal(const char* name, GVariant* parameters) {
  const std::string signal(name);
  std::uint32_t id = 0;
  // Each signal's parameter type is checked before g_variant_get reads it; other signals and
  // shapes are ignored.
  if (signal == "ActivationToken" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const char* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    // The token is kept for a later click; a token for an unknown id is dropped.
    if (const auto it = shown_.find(id); it != shown_.end()) it->second.token = token;
  } else if (signal == "ActionInvoked" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto it = shown_.find(id);
    // Only the default action counts as a click; any other leaves the entry waiting.
    if (it == shown_.end() || std::string(action) != kDefaultAction) return;
    // The entry is moved out and erased before the callbacks, so a NotificationClosed that follows
    // for the same id finds nothing and done fires once.
    Shown shown = std::move(it->second);
    shown_.erase(it);
    // With no ActivationToken received, the token is empty.
    raise_(shown.token);
    shown.done(true);
  } else if (signal == "NotificationClosed" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    std::uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    const auto it = shown_.find(id);
    if (it == shown_.end()) return;
    Shown shown = std::move(it->second);
    shown_.erase(it);
    shown.done(false);
  }
}

// Without its bus no notification can be clicked any more: each shown one
// ends as closed, and the next one connects again.
void DesktopNotifications::drop_bus() {
  if (!bus_) return;
  // Subscription and handler are removed while bus_ still holds the connection they belong to.
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  if (closed_handler_ != 0) g_signal_handler_disconnect(bus_.get(), closed_handler_);
  subscription_ = 0;
  closed_handler_ = 0;
  bus_.reset();
  state_ = State::kIdle;
  // The map is swapped out first, so the callbacks see an empty shown_.
  for (auto& [id, shown] : std::exchange(shown_, {})) shown.done(false);
}

}  // namespace vexa::shell::gtk
