#include "automation.hpp"

namespace orvisk::gtk {
namespace {

// The driver asks for a browsing context for its session: it is the window's
// own view, never a new one (the page may open no window either).
WebKitWebView* hand_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "orvisk");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect_object(session, "create-web-view", G_CALLBACK(hand_view), view, GConnectFlags(0));
}

}  // namespace

GtkWidget* make_web_view(WebKitUserContentManager* content, bool automation) {
  if (!automation) return webkit_web_view_new_with_user_content_manager(content);
  // Only a view made as one automation drives may be handed to a session.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                            "is-controlled-by-automation", TRUE, nullptr));
  WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(view));
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect_object(context, "automation-started", G_CALLBACK(on_automation_started), view, GConnectFlags(0));
  return view;
}

}  // namespace orvisk::gtk
