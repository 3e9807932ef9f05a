// A stand-in for the desktop's notification service, for tests on a private
// session bus (run it under dbus-run-session). It owns
// org.freedesktop.Notifications, writes each Notify call as one JSON line to
// the file named by its argument, and prints "ready {bus address}" once it
// owns the name. Its own method dev.vexa.StandIn.Click(id) clicks a shown
// notification: the signals a service sends for that come from the owner.
#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// The object path and interface name of the notification service; the same interface string is
// also the bus name owned in main.
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Both interfaces are registered at one path with one vtable, so on_call tells them apart by
// interface and method name.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
  <interface name="dev.vexa.StandIn">
    <method name="Click"><arg type="u" direction="in"/></method>
  </interface>
</node>)XML";

// Set once in main before the loop starts. last_id counts up from zero, so the first Notify
// answers 1, and replacesId never changes the id given.
std::string record_path;
guint32 last_id = 0;

// A null destination broadcasts the signal, and it comes from this connection, which is the one
// that owns the service name.
void emit(GDBusConnection* bus, const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(bus, nullptr, kPath, kInterface, signal, parameters, nullptr);
}

nlohmann::json notify_record(GVariant* parameters) {
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  guint32 replaces = 0;
  gint32 expire = 0;
  GVariantIter* actions = nullptr;
  GVariant* hints = nullptr;
  // The &s strings point into parameters and stay valid only while it lives. The actions iterator
  // and the @a{sv} hints are new references, which this function frees below.
  g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                &actions, &hints, &expire);
  nlohmann::json record = {{"appName", app},  {"replacesId", replaces},
                           {"appIcon", icon}, {"summary", summary},
                           {"body", body},    {"expireTimeout", expire}};
  record["actions"] = nlohmann::json::array();
  const char* action = nullptr;
  while (g_variant_iter_next(actions, "&s", &action)) record["actions"].push_back(action);
  g_variant_iter_free(actions);
  const char* entry = nullptr;
  if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) record["desktopEntry"] = entry;
  gint32 width = 0, height = 0, rowstride = 0, bits = 0, channels = 0;
  gboolean alpha = FALSE;
  GVariant* pixels = nullptr;
  // Only the image's size, channel count and number of pixel bytes are recorded, not the pixels
  // themselves.
  if (g_variant_lookup(hints, "image-data", "(iiibii@ay)", &width, &height, &rowstride, &alpha,
                       &bits, &channels, &pixels)) {
    record["image"] = {{"width", width},
                       {"height", height},
                       {"channels", channels},
                       {"bytes", g_variant_n_children(pixels)}};
    g_variant_unref(pixels);
  }
  g_variant_unref(hints);
  return record;
}

// Click is matched on both interface and name. Every other method is matched by name alone, and
// any name not listed falls through to Notify.
void on_call(GDBusConnection* bus, const char*, const char*, const char* interface,
             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
             gpointer) {
  const std::string name(method);
  if (std::string(interface) == "dev.vexa.StandIn" && name == "Click") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    // Click sends three signals for the id, in this order: an activation token, the "default"
    // action, then a close with reason 2. The id is not checked against any notification that was
    // shown.
    emit(bus, "ActivationToken", g_variant_new("(us)", id, "stand-in-token"));
    emit(bus, "ActionInvoked", g_variant_new("(us)", id, "default"));
    emit(bus, "NotificationClosed", g_variant_new("(uu)", id, 2U));
    return g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  if (name == "GetCapabilities") {
    // The array ends in nullptr because the ^as format reads a null-terminated string array.
    const char* capabilities[] = {"actions", "body", "body-markup", nullptr};
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  }
  if (name == "GetServerInformation") {
    return g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "stand-in", "vexa", "1", "1.2"));
  }
  if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    // Any id, even one never shown, gets a NotificationClosed signal with reason 3.
    emit(bus, "NotificationClosed", g_variant_new("(uu)", id, 3U));
    return g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  // Notify
  std::ofstream(record_path, std::ios::app) << notify_record(parameters).dump() << "\n";
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++last_id));
}

}  // namespace

// Exits with 2 on wrong usage and 1 when there is no session bus. Otherwise it serves until the
// process is killed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RECORD-FILE\n", argv[0]);
    return 2;
  }
  record_path = argv[1];
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Declared static so the vtable outlives the registrations that point to it. No property getter
  // or setter is given.
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  for (GDBusInterfaceInfo** info = node->interfaces; *info != nullptr; ++info) {
    g_dbus_connection_register_object(bus, kPath, *info, &vtable, nullptr, nullptr, nullptr);
  }
  // With DO_NOT_QUEUE, a name already owned by another connection calls the lost handler, which
  // exits with 1 instead of waiting. "ready" is printed and flushed only once the name is owned,
  // so a parent reading stdout knows the service can take calls.
  g_bus_own_name_on_connection(
      bus, kInterface, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      +[](GDBusConnection*, const char*, gpointer) {
        std::printf("ready %s\n", g_getenv("DBUS_SESSION_BUS_ADDRESS"));
        std::fflush(stdout);
      },
      +[](GDBusConnection*, const char* name, gpointer) {
        std::fprintf(stderr, "could not own %s\n", name);
        std::exit(1);
      },
      nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
