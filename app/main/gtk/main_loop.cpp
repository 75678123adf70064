#include "main_loop.hpp"

#include <glib.h>

#include <memory>

namespace orvisk::gtk {

void on_main(std::function<void()> work) {
  GMainContext* main = g_main_context_default();
  // Already on the main loop's thread, within its turn: at once.
  if (g_main_context_is_owner(main)) {
    work();
    return;
  }
  // Otherwise always through the loop, never g_main_context_invoke: that
  // runs the work on the calling thread itself whenever the main loop's
  // thread happens not to hold the loop at that instant (between two of its
  // turns), and a command's worker would then answer the page, make
  // JavaScriptCore values and drop WebKit's objects beside the main thread.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, main);
  g_source_unref(source);
}

void drain_main() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace orvisk::gtk
