#include "fatal.hpp"

#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <utility>

#include "orvisk_bridge/bridge.hpp"

namespace orvisk::gtk {

void show_fatal(const std::string& text, bool display) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  if (!display) return;
  // A window left blank goes first: the box is all that is left on the screen.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) gtk_widget_hide(GTK_WIDGET(w->data));
  g_list_free(windows);
  gdk_display_sync(gdk_display_get_default());
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "Orvisk");
  say_when_drawn(box);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

namespace {

bool SAY_DRAWN = false;

// The frame after the box's first drawing has put it on the window; once the
// display has taken every request, the screen shows it.
void on_after_paint(GdkFrameClock* clock, gpointer data) {
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_after_paint), data);
  gdk_display_sync(gdk_display_get_default());
  auto* title = static_cast<gchar*>(data);
  std::fprintf(stderr, "probe-drawn: %s\n", title);
  std::fflush(stderr);
  g_free(title);
}

gboolean on_drawn(GtkWidget* box, cairo_t*, gpointer) {
  g_signal_handlers_disconnect_by_func(box, reinterpret_cast<gpointer>(on_drawn), nullptr);
  g_signal_connect(gtk_widget_get_frame_clock(box), "after-paint", G_CALLBACK(on_after_paint),
                   g_strdup(gtk_window_get_title(GTK_WINDOW(box))));
  return FALSE;
}

}  // namespace

void say_when_drawn_on() { SAY_DRAWN = true; }

void say_when_drawn(GtkWidget* box) {
  if (SAY_DRAWN) g_signal_connect_after(box, "draw", G_CALLBACK(on_drawn), nullptr);
}

namespace {

struct Trap {
  std::string lang;
  std::function<bool()> shown;
};
Trap* TRAP = nullptr;

// The words WebKit's process launcher gives when it cannot start a helper.
constexpr std::string_view SPAWN_FAILED = "Unable to spawn a new child process";

GLogWriterOutput writer(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) == 0 || TRAP == nullptr)
    return g_log_writer_default(level, fields, n, nullptr);
  std::string_view message;
  for (gsize i = 0; i < n; ++i) {
    if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].value != nullptr)
      message = fields[i].length < 0 ? std::string_view(static_cast<const char*>(fields[i].value))
                                     : std::string_view(static_cast<const char*>(fields[i].value), fields[i].length);
  }
  // The library's own words, for whoever reads the log.
  std::fprintf(stderr, "%s\n", std::string(message).c_str());
  const bridge::WindowFault fault{message.starts_with(SPAWN_FAILED) ? "startup.cause_helper_failed" : "startup.cause_internal", {}};
  const std::string text = bridge::window_fault_text(TRAP->lang, fault, TRAP->shown && TRAP->shown());
  // A box only from the window's own thread: GTK may not be touched elsewhere.
  const bool box = gdk_display_get_default() != nullptr && g_main_context_is_owner(g_main_context_default()) != FALSE;
  show_fatal(text, box);
  // Nothing the failed library left half done is run on the way out.
  _exit(1);
}

}  // namespace

void trap_fatal_log(std::string lang, std::function<bool()> shown) {
  TRAP = new Trap{std::move(lang), std::move(shown)};
  g_log_set_writer_func(writer, nullptr, nullptr);
}

}  // namespace orvisk::gtk
