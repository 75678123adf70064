// orvisk, the desktop program: the processor check, the settings and the
// interface language, the configuration folder, then one window showing the
// web front end until the person shuts it.
//
//   orvisk [--probe 'EXPRESSION']
//
// --probe, only in builds with tests, evaluates the expression in the page
// once it has loaded, prints the result as JSON and ends the program: it runs
// any script in the page, so a program built for use has no such door.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "orvisk_bridge/bridge.hpp"
#include "sacd_core/base/cpu.hpp"
#include "sacd_desktop/config_dir.hpp"
#include "window.hpp"

namespace {

// A fatal start-up message: a dialog when a display is there, else one line
// on standard error.
void fatal_box(const std::string& text, bool display) {
  if (!display) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "Orvisk");
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

void make_config_folder() {
  const auto dir = sacd_desktop::config_dir();
  if (dir.empty()) return;
  std::error_code ec;
  if (std::filesystem::create_directories(dir, ec)) ::chmod(dir.c_str(), sacd_desktop::CONFIG_FOLDER_MODE);
  // A folder that cannot be made is not reported here: saving the settings
  // says so when it fails.
}

struct Run {
  orvisk::gtk::WindowOptions options;
  std::string lang;
  std::unique_ptr<orvisk::gtk::Window> window;
  int status = 0;
};

void activate(GtkApplication* app, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (run->window) return;
  run->window = std::make_unique<orvisk::gtk::Window>(app, run->options);
  if (!run->window->ok()) {
    fatal_box(orvisk::bridge::window_failed_text(run->lang, run->window->cause()), true);
    run->status = 1;
    g_application_quit(G_APPLICATION(app));
    return;
  }
  run->window->show();
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  for (int i = 1; i < argc; ++i) {
#ifdef ORVISK_PROBE
    if (std::strcmp(argv[i], "--probe") == 0 && i + 1 < argc) {
      run.options.probe = argv[++i];
      continue;
    }
    std::fprintf(stderr, "usage: orvisk [--probe 'EXPRESSION']\n");
#else
    std::fprintf(stderr, "usage: orvisk\n");
#endif
    return 2;
  }

  if (auto missing = sacd_core::cpu::missing(); !missing.empty()) {
    fatal_box(sacd_core::cpu::message("orvisk", missing), gtk_init_check(nullptr, nullptr));
    return 1;
  }
  run.lang = orvisk::bridge::start_up();
  make_config_folder();

  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    const std::string cause = display ? "the display " + std::string(display) + " could not be opened" : "no display is set";
    fatal_box(orvisk::bridge::window_failed_text(run.lang, cause), false);
    return 1;
  }
  g_set_prgname("orvisk");
  g_set_application_name("Orvisk");

  GtkApplication* app = gtk_application_new(orvisk::gtk::APP_ID, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), &run);
  // Asked to end (the session logging out, a test finishing): shut the window
  // as if the person had, so running commands finish first.
  for (int signal : {SIGINT, SIGTERM}) {
    g_unix_signal_add(signal, [](gpointer data) -> gboolean {
      g_application_quit(G_APPLICATION(data));
      return G_SOURCE_CONTINUE;
    }, app);
  }
  char* args[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(app), 1, args);
  const int probe_status = run.window ? run.window->exit_code() : 0;
  run.window.reset();
  g_object_unref(app);
  if (run.status != 0) return run.status;
  if (status != 0) return status;
  return probe_status;
}
