// Key to pixels, as the screen sees it: types keys into the focused window
// through XTest and times, for each, the first change of the screen after it
// (XDamage on the root window).
//
//   bench_key_to_pixels TEXT [ROUNDS]
//
// Each round types TEXT one key at a time, then as many BackSpaces, each key
// 150 to 166 ms after the screen last changed. Prints one line per key: the
// milliseconds from sending the key to the first change, or -1 when nothing
// changed within a second. A blinking caret changes the screen on its own:
// turn blinking off in the program measured.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct ScreenChanges {
  Display* display;
  Damage damage;
  int damage_event;

  // Forgets every change so far.
  void settle() {
    XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
    }
  }

  // Whether the screen changed before `until`.
  bool changed_by(double until) {
    for (;;) {
      while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == damage_event + XDamageNotify) return true;
      }
      const double left = until - now_ms();
      if (left <= 0) return false;
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(ConnectionNumber(display), &fds);
      timeval wait{static_cast<long>(left / 1000), static_cast<long>(left * 1000) % 1000000};
      select(ConnectionNumber(display) + 1, &fds, nullptr, nullptr, &wait);
    }
  }
};

KeyCode code_of(Display* display, char c) {
  if (c == ' ') return XKeysymToKeycode(display, XK_space);
  const char name[2] = {c, '\0'};
  return XKeysymToKeycode(display, XStringToKeysym(name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_key_to_pixels TEXT [ROUNDS]\n");
    return 2;
  }
  const std::string text = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
  Display* display = XOpenDisplay(nullptr);
  int damage_event = 0, damage_error = 0, major = 0, minor = 0, xtest_event = 0, xtest_error = 0;
  if (display == nullptr || !XDamageQueryExtension(display, &damage_event, &damage_error) ||
      !XTestQueryExtension(display, &xtest_event, &xtest_error, &major, &minor)) {
    std::fprintf(stderr, "no X display with the DAMAGE and XTEST extensions\n");
    return 1;
  }
  ScreenChanges screen{display, XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty),
                damage_event};
  const KeyCode erase = XKeysymToKeycode(display, XK_BackSpace);
  for (int round = 0; round < rounds; round++) {
    for (std::size_t i = 0; i < 2 * text.size(); i++) {
      const KeyCode key = i < text.size() ? code_of(display, text[i]) : erase;
      screen.settle();
      std::this_thread::sleep_for(std::chrono::milliseconds(150 + (i * 7) % 17));
      screen.settle();
      const double sent = now_ms();
      XTestFakeKeyEvent(display, key, True, 0);
      XTestFakeKeyEvent(display, key, False, 0);
      XFlush(display);
      const bool changed = screen.changed_by(sent + 1000);
      std::printf("%.1f\n", changed ? now_ms() - sent : -1.0);
      std::fflush(stdout);
    }
  }
  XDamageDestroy(display, screen.damage);
  XCloseDisplay(display);
  return 0;
}
