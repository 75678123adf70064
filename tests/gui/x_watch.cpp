// Reports what happens to the top-level windows of a display, for the window
// tests to wait on instead of asking again and again:
//
//   orvisk_x_watch
//
// prints, one line each as it happens, "size ID WIDTH HEIGHT" when a window
// is made or changes its size, "map ID" when it is shown and "unmap ID" when
// it is hidden (ID in decimal). The windows there when it starts are reported
// first (their sizes, then "map" for those shown), then "ready". It runs until
// it is ended or the display goes.
#include <X11/Xlib.h>

#include <cstdio>

namespace {

void say(const char* what, ::Window id) { std::printf("%s %lu\n", what, id); }

void say_size(::Window id, int width, int height) { std::printf("size %lu %d %d\n", id, width, height); }

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const ::Window root = DefaultRootWindow(display);
  // Listening first, then looking: nothing that happens between is missed.
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  ::Window top = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &top, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display, children[i], &a) == 0) continue;
      say_size(children[i], a.width, a.height);
      if (a.map_state == IsViewable) say("map", children[i]);
    }
    if (children != nullptr) XFree(children);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(display, &e);
    switch (e.type) {
      case CreateNotify:
        say_size(e.xcreatewindow.window, e.xcreatewindow.width, e.xcreatewindow.height);
        break;
      case ConfigureNotify:
        say_size(e.xconfigure.window, e.xconfigure.width, e.xconfigure.height);
        break;
      case MapNotify:
        say("map", e.xmap.window);
        break;
      case UnmapNotify:
        say("unmap", e.xunmap.window);
        break;
      default:
        continue;
    }
    std::fflush(stdout);
  }
}
