// Files dragged onto the window. The view's own handling would load a
// dropped file as a page; instead the drag is reported to the page as the
// shell's events and the dropped files' paths go through the bridge.
#include <string>
#include <vector>

#include "window.hpp"

namespace orvisk::gtk {
namespace {

struct DropState {
  Window* window;
  bool inside = false;
};

GtkTargetEntry URI_LIST = {const_cast<char*>("text/uri-list"), 0, 0};

gboolean on_motion(GtkWidget*, GdkDragContext* context, int, int, guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!state->inside) {
    state->inside = true;
    state->window->on_drag(true);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (state->inside) {
    state->inside = false;
    state->window->on_drag(false);
  }
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, int, int, guint time, gpointer) {
  GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
  if (target == GDK_NONE) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  gtk_drag_get_data(widget, context, target, time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, int, int, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  auto* state = static_cast<DropState*>(data);
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
      // The local file's own bytes; a URI that names no local file is skipped.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  state->window->on_dropped(std::move(paths));
}

}  // namespace

void wire_drops(GtkWidget* widget, Window* window) {
  // Only lists of files are taken; the view's own drop targets are replaced.
  gtk_drag_dest_set(widget, GtkDestDefaults(0), &URI_LIST, 1, GDK_ACTION_COPY);
  auto* state = new DropState{window};
  g_signal_connect_data(widget, "drag-motion", G_CALLBACK(on_motion), state,
                        [](gpointer data, GClosure*) { delete static_cast<DropState*>(data); }, GConnectFlags(0));
  g_signal_connect(widget, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace orvisk::gtk
