// orvisk, the desktop program: the processor check, the settings and the
// interface language, the configuration folder, then one window showing the
// web front end until the person shuts it.
//
//   orvisk [--automation] [--probe 'EXPRESSION']
//
// --automation lets WebKit's WebDriver (WebKitWebDriver, which starts the
// program with it) drive the page; without it automation is refused.
// --probe, only in trees built for the window's tests (the tests and their
// online routes on), evaluates the expression in the page
// once it has loaded, prints the result as JSON and ends the program: it runs
// any script in the page, so a program built for use has no such door.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "fatal.hpp"
#include "orvisk_bridge/bridge.hpp"
#include "sacd_core/base/cpu.hpp"
#include "sacd_desktop/config_dir.hpp"
#include "sacd_desktop/crash_trace.hpp"
#include "window.hpp"

namespace orvisk::gtk {
extern const unsigned char WINDOW_ICON_PNG[];
extern const std::size_t WINDOW_ICON_PNG_SIZE;
}  // namespace orvisk::gtk

namespace {

using orvisk::gtk::show_fatal;

void make_config_folder() {
  const auto dir = sacd_desktop::config_dir();
  if (dir.empty()) return;
  std::error_code ec;
  if (std::filesystem::create_directories(dir, ec)) ::chmod(dir.c_str(), sacd_desktop::CONFIG_FOLDER_MODE);
  // A folder that cannot be made is not reported here: saving the settings
  // says so when it fails.
}

// The window's icon, from the program's own copy (window_icon.cpp, made by
// the build from data/): every window of the program shows it.
void set_window_icon() {
  GInputStream* stream = g_memory_input_stream_new_from_data(orvisk::gtk::WINDOW_ICON_PNG, gssize(orvisk::gtk::WINDOW_ICON_PNG_SIZE), nullptr);
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  g_object_unref(stream);
}

struct Run {
  orvisk::gtk::WindowOptions options;
  std::unique_ptr<orvisk::gtk::Window> window;
};

void activate(GtkApplication* app, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (run->window) return;
  run->window = std::make_unique<orvisk::gtk::Window>(app, run->options);
  // A window that failed has said why and is ending the program.
  if (run->window->ok()) run->window->show();
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that WebKit's own handlers, installed later, pass on to
  // it every fault that is not theirs: a crash leaves its backtrace on
  // standard error and in the state folder.
  sacd_desktop::crash_trace::install("orvisk");
  Run run;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      run.options.automation = true;
      continue;
    }
#ifdef ORVISK_PROBE
    if (std::strcmp(argv[i], "--probe") == 0 && i + 1 < argc) {
      run.options.probe = argv[++i];
      orvisk::gtk::say_when_drawn_on();
      continue;
    }
    std::fprintf(stderr, "usage: orvisk [--automation] [--probe 'EXPRESSION']\n");
#else
    std::fprintf(stderr, "usage: orvisk [--automation]\n");
#endif
    return 2;
  }

  if (auto missing = sacd_core::cpu::missing(); !missing.empty()) {
    show_fatal(sacd_core::cpu::message("orvisk", missing), gtk_init_check(nullptr, nullptr));
    return 1;
  }
  orvisk::gtk::start_sandbox_check();
  run.options.lang = orvisk::bridge::start_up();
  orvisk::gtk::trap_fatal_log(run.options.lang, [&run] { return run.window && run.window->page_shown(); });
  make_config_folder();

  // The window's class (WM_CLASS "orvisk", "Orvisk") whatever the program's
  // file is called: the desktop entry's StartupWMClass names it.
  g_set_prgname("orvisk");
  gdk_set_program_class("Orvisk");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    const orvisk::bridge::WindowFault fault = display ? orvisk::bridge::WindowFault{"startup.cause_display_unopened", {{"display", display}}}
                                                      : orvisk::bridge::WindowFault{"startup.cause_no_display", {}};
    show_fatal(orvisk::bridge::window_fault_text(run.options.lang, fault, false), false);
    return 1;
  }
  g_set_application_name("Orvisk");
  set_window_icon();

  GtkApplication* app = gtk_application_new(orvisk::gtk::APP_ID, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), &run);
  // Asked to end (the session logging out, a test finishing): shut the window
  // without a question, nobody being there to answer it; running commands
  // still finish first.
  for (int signal : {SIGINT, SIGTERM}) {
    g_unix_signal_add(signal, [](gpointer data) -> gboolean {
      g_application_quit(G_APPLICATION(data));
      return G_SOURCE_CONTINUE;
    }, app);
  }
  char* args[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(app), 1, args);
  // 1 for a window that failed or a probe that did.
  const int window_status = run.window ? run.window->exit_code() : 0;
  run.window.reset();
  g_object_unref(app);
  if (window_status != 0) return window_status;
  return status;
}
