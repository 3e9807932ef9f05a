// Owning handles for GLib and GObject values.
#pragma once

#include <glib-object.h>

#include <memory>

namespace vexa::shell::gtk {

struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct Free {
  void operator()(gpointer p) const { g_free(p); }
};
using CharPtr = std::unique_ptr<char, Free>;

struct ErrorFree {
  void operator()(GError* e) const {
    if (e != nullptr) g_error_free(e);
  }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Takes ownership of a heap value handed through a C callback's user data.
template <typename T>
std::unique_ptr<T> adopt(gpointer data) {
  return std::unique_ptr<T>(static_cast<T*>(data));
}

}  // namespace vexa::shell::gtk
