// Input to pixels, as the screen sees it: sends keys or clicks through XTest
// and times, for each, the changes of the screen after it (XDamage on the root
// window).
//
//   bench_input_to_pixels keys TEXT [ROUNDS]
//   bench_input_to_pixels clicks X1,Y1 X2,Y2 ROUNDS X,Y,WIDTH,HEIGHT
//
// `keys` types TEXT one key at a time, then as many BackSpaces, per round.
// `clicks` clicks the two screen points in turn, ROUNDS times each, the
// pointer moved there before the pause, and counts as the first change only
// one that touches the given area (what the click is meant to change, not the
// button's own look). Each input comes 150 to 166 ms after the screen last
// changed. Prints one line per input: the milliseconds from sending it to the
// first change and to the last change before the screen stayed still for
// 200 ms (within 2 s), or "-1 -1" when nothing changed within a second. A
// blinking caret changes the screen on its own: turn blinking off in the
// program measured.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
  XRectangle watched{0, 0, 0, 0};  // none: every change counts

  // Forgets every change so far.
  void settle() {
    XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
    }
  }

  // Whether the damage so far touches the watched area; takes it off.
  bool takes_watched() {
    const XserverRegion parts = XFixesCreateRegion(display, nullptr, 0);
    XDamageSubtract(display, damage, None, parts);
    int count = 0;
    XRectangle bounds;
    XRectangle* rects = XFixesFetchRegionAndBounds(display, parts, &count, &bounds);
    bool touches = watched.width == 0;
    for (int i = 0; i < count && !touches; i++)
      touches = rects[i].x < watched.x + watched.width && watched.x < rects[i].x + rects[i].width &&
                rects[i].y < watched.y + watched.height && watched.y < rects[i].y + rects[i].height;
    if (rects != nullptr) XFree(rects);
    XFixesDestroyRegion(display, parts);
    return touches;
  }

  // Whether the screen changed before `until` (in the watched area, with
  // `watched_only`). Each change is reported once: the damage is taken off as
  // it is seen.
  bool changed_by(double until, bool watched_only = false) {
    for (;;) {
      bool changed = false;
      while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == damage_event + XDamageNotify) changed = true;
      }
      if (changed) {
        const bool watched_change = takes_watched();
        if (watched_change || !watched_only) return true;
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

  // Sends an input after a pause and prints the times of its first and last change.
  void time(int pause_ms, const std::function<void()>& send) {
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    settle();
    const double sent = now_ms();
    send();
    XFlush(display);
    if (!changed_by(sent + 1000, true)) {
      std::printf("-1 -1\n");
    } else {
      const double first = now_ms() - sent;
      double last = first;
      while (now_ms() - sent < 2000 && changed_by(now_ms() + 200)) last = now_ms() - sent;
      std::printf("%.1f %.1f\n", first, last);
    }
    std::fflush(stdout);
  }
};

KeyCode code_of(Display* display, char c) {
  if (c == ' ') return XKeysymToKeycode(display, XK_space);
  const char name[2] = {c, '\0'};
  return XKeysymToKeycode(display, XStringToKeysym(name));
}

bool point(const char* text, int& x, int& y) { return std::sscanf(text, "%d,%d", &x, &y) == 2; }

int usage() {
  std::fprintf(stderr,
               "usage: bench_input_to_pixels keys TEXT [ROUNDS]\n"
               "       bench_input_to_pixels clicks X1,Y1 X2,Y2 [ROUNDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  int points[4] = {};
  int area[4] = {};
  const bool keys = mode == "keys" && argc >= 3;
  const bool clicks =
      mode == "clicks" && argc >= 6 && point(argv[2], points[0], points[1]) &&
      point(argv[3], points[2], points[3]) &&
      std::sscanf(argv[5], "%d,%d,%d,%d", &area[0], &area[1], &area[2], &area[3]) == 4;
  if (!keys && !clicks) return usage();
  const int rounds = argc > 3 ? std::atoi(argv[keys ? 3 : 4]) : 1;
  Display* display = XOpenDisplay(nullptr);
  int damage_event = 0, damage_error = 0, major = 0, minor = 0, xtest_event = 0, xtest_error = 0;
  int fixes_event = 0, fixes_error = 0;
  if (display == nullptr || !XDamageQueryExtension(display, &damage_event, &damage_error) ||
      !XFixesQueryExtension(display, &fixes_event, &fixes_error) ||
      !XTestQueryExtension(display, &xtest_event, &xtest_error, &major, &minor)) {
    std::fprintf(stderr, "no X display with the DAMAGE, XFIXES and XTEST extensions\n");
    return 1;
  }
  ScreenChanges screen{display,
                       XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty),
                       damage_event};
  if (clicks)
    screen.watched = {static_cast<short>(area[0]), static_cast<short>(area[1]),
                      static_cast<unsigned short>(area[2]), static_cast<unsigned short>(area[3])};
  if (keys) {
    const std::string text = argv[2];
    const KeyCode erase = XKeysymToKeycode(display, XK_BackSpace);
    for (int round = 0; round < rounds; round++) {
      for (std::size_t i = 0; i < 2 * text.size(); i++) {
        const KeyCode key = i < text.size() ? code_of(display, text[i]) : erase;
        screen.time(150 + static_cast<int>(i * 7) % 17, [&] {
          XTestFakeKeyEvent(display, key, True, 0);
          XTestFakeKeyEvent(display, key, False, 0);
        });
      }
    }
  } else {
    for (int i = 0; i < 2 * rounds; i++) {
      const int* at = points + 2 * (i % 2);
      XTestFakeMotionEvent(display, -1, at[0], at[1], 0);
      screen.time(150 + (i * 7) % 17, [&] {
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
      });
    }
  }
  XDamageDestroy(display, screen.damage);
  XCloseDisplay(display);
  return 0;
}
