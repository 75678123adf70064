#pragma once
// The window's fatal messages: why it could not open or stopped working, on
// standard error and, when a display is there, in a message box, after which
// the program ends with exit code 1.
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace orvisk::gtk {

// One line on standard error, then, when `display` is true, a modal box
// "Orvisk" in place of every window shown; returns once the person
// dismissed it.
void show_fatal(const std::string& text, bool display);

// From now on a fatal message of the libraries under the window (GLib's
// g_error, with which WebKit ends the program when its helper process cannot
// start) is shown with show_fatal as the window's failure, worded in `lang`
// ("did not open" until `shown` says the page was shown), and the program
// ends with exit code 1 instead of dying on a trap signal without a word.
// Call once, before the window is made.
void trap_fatal_log(std::string lang, std::function<bool()> shown);

// Test use, with --probe only: once say_when_drawn_on() was called, a box
// handed to say_when_drawn prints "probe-drawn: TITLE" on standard error when
// it has first been drawn on the screen, so that a test takes its screenshot
// of the box then. Otherwise it does nothing.
void say_when_drawn_on();
void say_when_drawn(GtkWidget* box);

}  // namespace orvisk::gtk
