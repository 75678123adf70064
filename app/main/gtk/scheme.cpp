// The page's own address space: orvisk://app/<file> serves the embedded front
// end, orvisk://app/key, invoke, events and probe reach the window, and the
// view goes nowhere else.
#include <cstdio>
#include <string_view>

#include "orvisk_frontend/assets.hpp"
#include "window.hpp"

namespace orvisk::gtk {
namespace {

constexpr std::string_view APP_PREFIX = "orvisk://app/";

// The same policy the page's meta tag states, sent as a header too so that it
// holds from the first byte.
constexpr const char* CSP =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "font-src 'self'; frame-src 'none'; child-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The window whose page may reach it through the scheme, while it lives.
Window* PAGE_WINDOW = nullptr;

bool is_window_door(std::string_view name) {
  return name == KEY_PATH || name == CALL_PATH || name == EVENTS_PATH || name == PROBE_PATH;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const frontend::Asset* asset = nullptr;
  if (uri.starts_with(APP_PREFIX)) {
    std::string_view name = uri.substr(APP_PREFIX.size());
    name = name.substr(0, name.find_first_of("?#"));
    if (is_window_door(name)) {
      if (PAGE_WINDOW != nullptr)
        PAGE_WINDOW->on_page_request(request);
      else
        finish_request(request, 503, "application/json", R"({"ok":false,"value":"the window is closing"})");
      return;
    }
    // The page's files are only read.
    if (std::string_view(webkit_uri_scheme_request_get_http_method(request)) == "GET") asset = frontend::find_asset(name);
  }
  if (asset == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page file");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes live as long as the program: the stream borrows them.
  GInputStream* stream = g_memory_input_stream_new_from_data(asset->bytes.data(), gssize(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(asset->bytes.size()));
  const std::string type(asset->type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The headers replace the response's own, its type included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", CSP);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The entry page, anew (a reload) or at a mark of its own. Any other name of
// the page's address space is no page: the view sent there would leave its
// page, and with it whatever listens to the window.
bool is_entry_page(std::string_view uri) {
  const std::string_view page = PAGE_URI;
  return uri.starts_with(page) && (uri.size() == page.size() || uri[page.size()] == '#' || uri[page.size()] == '?');
}

// Links, window.open, form posts and dropped files all arrive here: only the
// entry page itself may be loaded, and no second window is ever made.
gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer say) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool load = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && is_entry_page(uri);
  if (load)
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  if (say != nullptr) {
    std::fprintf(stderr, "probe-decided: %s %s\n", load ? "loaded" : "refused", uri != nullptr ? uri : "");
    std::fflush(stderr);
  }
  return TRUE;
}

GtkWidget* no_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void finish_request(WebKitURISchemeRequest* request, int status, const char* type, GInputStream* body, gint64 size) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, size);
  webkit_uri_scheme_response_set_status(response, guint(status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_request(WebKitURISchemeRequest* request, int status, const char* type, std::string body) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  finish_request(request, status, type, stream, gint64(body.size()));
  g_object_unref(stream);
}

void unwire_scheme(Window* window) {
  if (PAGE_WINDOW == window) PAGE_WINDOW = nullptr;
}

void wire_scheme_and_policy(Window* window, WebKitWebView* view, bool say_decisions) {
  PAGE_WINDOW = window;
  WebKitWebContext* context = webkit_web_view_get_context(view);
  webkit_web_context_register_uri_scheme(context, "orvisk", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "orvisk");
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide), say_decisions ? view : nullptr);
  g_signal_connect(view, "create", G_CALLBACK(no_new_view), nullptr);
}

}  // namespace orvisk::gtk
