#include "window.hpp"

#include <fmt/format.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "automation.hpp"
#include "fatal.hpp"
#include "main_loop.hpp"
#include "orvisk/i18n.hpp"
#include "sacd_desktop/templates.hpp"
#include "sacd_desktop/write_lock.hpp"

namespace orvisk::gtk {

// Shared with everything queued on the main loop: once the window closes
// down, late answers and dialogs find it gone and do nothing.
struct Window::Alive {
  std::mutex mutex;
  bool alive = true;
  GtkNativeDialog* dialog = nullptr;            // the open picker, if any
  std::promise<std::optional<std::string>>* answer = nullptr;
};

// A window as work queued for later sees it: nothing once it has closed down.
struct Window::Guarded {
  Window* window;
  std::weak_ptr<Alive> alive;
  Window* get() const {
    auto gate = alive.lock();
    return gate && gate->alive ? window : nullptr;
  }
};

namespace {

// {"ok":..,"value":..}: the page's bridge unwraps it into a reply or a
// rejection. An empty value (never sent by the bridge) reads as null.
std::string envelope(const bridge::Reply& reply) {
  return fmt::format("{{\"ok\":{},\"value\":{}}}", reply.ok ? "true" : "false", reply.json.empty() ? "null" : reply.json);
}

void answer(WebKitURISchemeRequest* request, int status, const bridge::Reply& reply) {
  finish_request(request, status, "application/json", envelope(reply));
}

// One parameter of a request's query ("name=NAME&..."), decoded; nothing
// when it is missing or not UTF-8.
std::optional<std::string> query_param(std::string_view uri, const char* key) {
  const auto at = uri.find('?');
  if (at == std::string_view::npos) return std::nullopt;
  std::string query(uri.substr(at + 1));
  query = query.substr(0, query.find('#'));
  GHashTable* params = g_uri_parse_params(query.c_str(), -1, "&", G_URI_PARAMS_NONE, nullptr);
  if (params == nullptr) return std::nullopt;
  std::optional<std::string> value;
  if (const auto* found = static_cast<const char*>(g_hash_table_lookup(params, key)); found != nullptr && g_utf8_validate(found, -1, nullptr))
    value = found;
  g_hash_table_unref(params);
  return value;
}

// The body of a request: at most CALL_BYTES_MAX bytes of it kept, all of
// them counted, so that one too long is refused with its length.
struct Body {
  std::string text;
  std::size_t size = 0;
};

Body read_body(WebKitURISchemeRequest* request) {
  Body body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  char chunk[1 << 16];
  for (;;) {
    const gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (got <= 0) break;
    body.size += std::size_t(got);
    if (body.text.size() < bridge::CALL_BYTES_MAX)
      body.text.append(chunk, std::min(std::size_t(got), bridge::CALL_BYTES_MAX - body.text.size()));
  }
  g_object_unref(stream);
  return body;
}

// WebKit's process sandbox runs the web process, which decodes covers from
// the network, under bubblewrap in namespaces of its own. Where those cannot
// be made (no bubblewrap; a container that allows no new namespaces, as CI
// often runs as root) WebKit would end the web process and leave the window
// blank, so the sandbox is asked for once bubblewrap has shown here that it
// makes the same namespaces.
// The check costs a process start; it runs from the program's start
// (start_sandbox_check()), beside GTK's own set-up, and the window takes its
// answer when it makes the web view.
bool sandbox_works() {
  gchar* bwrap = g_find_program_in_path("bwrap");
  if (bwrap == nullptr) return false;
  gchar* argv[] = {bwrap,          const_cast<gchar*>("--ro-bind"), const_cast<gchar*>("/"),
                   const_cast<gchar*>("/"), const_cast<gchar*>("--unshare-all"), const_cast<gchar*>("--die-with-parent"),
                   const_cast<gchar*>("true"), nullptr};
  gint status = 0;
  const gboolean ran = g_spawn_sync(nullptr, argv, nullptr,
                                    GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                    nullptr, nullptr, nullptr, nullptr, &status, nullptr);
  g_free(bwrap);
  return ran && g_spawn_check_wait_status(status, nullptr);
}

std::future<bool>& sandbox_check() {
  static std::future<bool> check;
  return check;
}

// Whether a command that writes (a save, a backup, a restore, a conversion)
// is running: they all hold the write lock for their whole body.
bool write_running() {
  std::unique_lock lock(sacd_desktop::write_lock::WRITE, std::try_to_lock);
  return !lock.owns_lock();
}

// What the page's entry module calls once its event inlet and listeners are
// in place.
constexpr std::string_view PAGE_LISTENING = "page_listening";
// What it calls with its answer to the window's question about closing.
constexpr std::string_view CLOSE_ANSWER = "close_answer";

constexpr std::string_view PAGE_ORIGIN = "orvisk://app";

// 128 random bits as 32 hexadecimal digits.
std::string new_key() {
  std::random_device random;
  std::string key;
  for (int i = 0; i < 4; ++i) key += fmt::format("{:08x}", std::uint32_t(random()));
  return key;
}

// Whether `request` names `key` as its "Orvisk-Key".
bool carries_key(WebKitURISchemeRequest* request, const std::string& key) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* given = headers != nullptr ? soup_message_headers_get_one(headers, "Orvisk-Key") : nullptr;
  return given != nullptr && !key.empty() && given == key;
}

bool is_page_uri(const char* uri) { return uri != nullptr && std::string_view(uri).starts_with("orvisk://app/"); }

bool is_own_page(WebKitWebView* view) { return is_page_uri(webkit_web_view_get_uri(view)); }

// With a probe, the page reports its uncaught errors and CSP violations, and
// the probe its progress (probeSay(text)), as they happen: the tests fail on
// the first and wait for the second instead of for a fixed time. Whether the
// page can be seen goes to standard error as "probe-page: visible|hidden".
// The window runs no script in the page (WebKit would make a JavaScript value
// of each script's result in this process): the probe's expression comes as a
// user script of its own, and everything crosses the page's scheme. The
// reports are posted one after another, so that they arrive in the order they
// were made, the probe's result after all its words; the lines the test
// writes on standard input come back to a request the window holds until it
// has some. Every request names the key of the window's own scripts
// (SCRIPT_KEY, put in when the window is made).
constexpr std::string_view SCRIPT_KEY = "@SCRIPT_KEY@";
constexpr std::string_view PROBE_WATCH = R"JS((() => {
  const send = window.fetch.bind(window);
  const ask = (kind, text) => send('orvisk://app/probe', {
    method: 'POST', headers: { 'Orvisk-Key': '@SCRIPT_KEY@' }, body: JSON.stringify([kind, String(text)]), cache: 'no-store',
  }).then((r) => r.json());
  let queue = Promise.resolve();
  const post = (kind, text) => {
    queue = queue.then(() => ask(kind, text)).then(() => {}, () => {});
    return queue;
  };
  window.addEventListener('error', (e) => post('error', `${e.message} (${e.filename}:${e.lineno})`));
  window.addEventListener('unhandledrejection', (e) => post('error', `unhandled rejection: ${(e.reason && e.reason.stack) || e.reason}`));
  document.addEventListener('securitypolicyviolation', (e) =>
    post('error', `Content-Security-Policy ${e.violatedDirective} blocked ${e.blockedURI || 'inline'} (${e.sourceFile}:${e.lineNumber})`), true);
  window.probeSay = (text) => post('say', text);
  // Whether the page can be seen, at its start and at each change.
  const seen = () => post('seen', document.visibilityState);
  seen();
  document.addEventListener('visibilitychange', seen);
  // What the test wrote on the window's standard input, a line at a time:
  // probeHeard(text) settles once the line `text` has come.
  const heard = new Set();
  const waiting = new Map();
  window.probeHeard = (text) => new Promise((resolve) => {
    if (heard.has(String(text))) resolve();
    else waiting.set(String(text), [...(waiting.get(String(text)) || []), resolve]);
  });
  const hearing = () => ask('listen', '').then((lines) => {
    for (const text of Array.isArray(lines) ? lines : []) {
      heard.add(text);
      for (const resolve of waiting.get(text) || []) resolve();
      waiting.delete(text);
    }
    hearing();
  }, () => {});
  hearing();
  // The probe itself, once the page has loaded, and only in the first page
  // the window loads: its value as JSON ("undefined" for none), or why it
  // failed; and, when its expression could not even be run, that.
  let ran = false;
  const loaded = new Promise((resolve) => (document.readyState === 'complete' ? resolve() : window.addEventListener('load', resolve, { once: true })));
  window.__probeRun = (run) => {
    ran = true;
    loaded
      .then(() => ask('start', ''))
      .then((go) => go === true && Promise.resolve()
        .then(run)
        .then((value) => (value === undefined ? 'undefined' : JSON.stringify(value) ?? 'undefined'))
        .then((json) => post('result', json), (e) => post('failed', (e && e.stack) || e)));
  };
  loaded.then(() => setTimeout(() => ran || ask('start', '').then((go) => go === true && post('failed', 'the probe expression could not be run'))));
})();)JS";

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<Window*>(data)->on_load_started();
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(data)->on_load_committed();
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Window*>(data)->on_load_finished();
}

// alert() and confirm() of the page as the desktop's own message dialogs.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const auto kind = webkit_script_dialog_get_dialog_type(dialog);
  if (kind != WEBKIT_SCRIPT_DIALOG_ALERT && kind != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(top), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                          kind == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL,
                                          "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), "Orvisk");
  const int response = gtk_dialog_run(GTK_DIALOG(box));
  if (kind == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  gtk_widget_destroy(box);
  return TRUE;
}

// The page's own context menu keeps only what edits text: Reload would drop
// typed edits and the answer of a running save, and Back, Forward, Stop or
// the link and image entries would take the view away from the page.
bool edits_text(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool after_item = false;  // a separator is kept only between two kept entries
  WebKitContextMenuItem* pending_separator = nullptr;
  for (GList* i = items; i != nullptr; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (after_item && pending_separator == nullptr) {
        pending_separator = item;
      } else {
        webkit_context_menu_remove(menu, item);
      }
      continue;
    }
    if (!edits_text(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    after_item = true;
    pending_separator = nullptr;
  }
  if (pending_separator != nullptr) webkit_context_menu_remove(menu, pending_separator);
  g_list_free(items);
  // Nothing left: no menu at all.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  // The program never ends the page's process itself.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  static_cast<Window*>(data)->fail({reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "startup.cause_page_process_memory"
                                                                                       : "startup.cause_page_process_crashed",
                                    {}});
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
  // Only the page itself matters; a load the view called off or refused (an
  // address the policy keeps out) is no failure of it.
  if (!is_page_uri(uri)) return FALSE;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      (error != nullptr && error->domain == WEBKIT_POLICY_ERROR))
    return FALSE;
  std::fprintf(stderr, "%s: %s\n", uri, error != nullptr ? error->message : "");
  // Page script led the view to a name of the page's address space that
  // holds no file: the scheme answered with its error, and the page that
  // asked stays as it was (handled here, so no error page replaces it).
  if (std::string_view(uri) != PAGE_URI) return TRUE;
  static_cast<Window*>(data)->fail({"startup.cause_page_failed", {}});
  return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  return static_cast<Window*>(data)->on_close_asked() ? TRUE : FALSE;
}

}  // namespace

void start_sandbox_check() { sandbox_check() = std::async(std::launch::async, sandbox_works); }

Window::Window(GtkApplication* app, WindowOptions options)
    : app_(app), options_(std::move(options)), alive_(std::make_shared<Alive>()), script_key_(new_key()) {
  window_ = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window_), "Orvisk");
  gtk_window_set_default_size(GTK_WINDOW(window_), INNER_WIDTH, INNER_HEIGHT);
  GdkGeometry hints{};
  hints.min_width = MIN_WIDTH;
  hints.min_height = MIN_HEIGHT;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);

  // Settled before the first web process starts, which the view below does.
  auto& check = sandbox_check();
  webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), check.valid() ? check.get() : sandbox_works());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (options_.probe) {
    std::string source(PROBE_WATCH);
    source.replace(source.find(SCRIPT_KEY), SCRIPT_KEY.size(), script_key_);
    // The expression apart from the watch, which still reports when the
    // expression does not even parse.
    const std::string probe = "window.__probeRun(async () => await (" + *options_.probe + "));";
    for (const auto& [text, when] : {std::pair{source, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START},
                                     std::pair{probe, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END}}) {
      WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
    listen_to_probe_input();
  }
  GtkWidget* view = make_web_view(content, options_.automation);
  g_object_unref(content);
  if (view == nullptr) {
    fail({"startup.cause_no_web_view", {}});
    return;
  }
  view_ = WEBKIT_WEB_VIEW(view);
  // The minimum is the view's: the window cannot be made smaller than it.
  gtk_widget_set_size_request(view, MIN_WIDTH, MIN_HEIGHT);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

  wire_scheme_and_policy(this, view_, options_.probe.has_value());
  wire_drops(view, this);
  wire_drops(window_, this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  gtk_container_add(GTK_CONTAINER(window_), view);
  // Hidden until the page listens: meanwhile the window shows the page's
  // own background colour (its --bg in frontend/styles.css), not the theme's.
  gtk_widget_set_no_show_all(view, TRUE);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #14161c; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<Window*>(data);
                     self->close_down();
                     self->forget_widgets();
                   }),
                   this);

  bridge_ = std::make_unique<bridge::Bridge>(*this);
  webkit_web_view_load_uri(view_, PAGE_URI);
}

Window::~Window() {
  if (probe_input_ != 0) g_source_remove(probe_input_);
  if (reveal_fallback_ != 0) g_source_remove(reveal_fallback_);
  unwire_scheme(this);
  if (probe_listener_ != nullptr) {
    finish_request(probe_listener_, 200, "application/json", "[]");
    g_object_unref(std::exchange(probe_listener_, nullptr));
  }
  close_event_stream();
  close_down();
  // Waits for the commands still running; their answers are dropped. The
  // main loop keeps turning meanwhile: a command may be waiting for work it
  // queued there (a picker asked for just as the window closed).
  std::atomic<bool> joined = false;
  std::thread joiner([bridge = std::move(bridge_), &joined]() mutable {
    bridge.reset();
    joined = true;
    g_main_context_wakeup(nullptr);
  });
  while (!joined) g_main_context_iteration(nullptr, TRUE);
  joiner.join();
  drain_main();
  if (window_ != nullptr) gtk_widget_destroy(window_);
  drain_main();
}

void Window::forget_widgets() {
  window_ = nullptr;
  view_ = nullptr;
}

void Window::show() { gtk_widget_show_all(window_); }

void Window::close_down() {
  GtkNativeDialog* dialog = nullptr;
  std::promise<std::optional<std::string>>* waiting = nullptr;
  {
    std::lock_guard lock(alive_->mutex);
    alive_->alive = false;
    dialog = std::exchange(alive_->dialog, nullptr);
    waiting = std::exchange(alive_->answer, nullptr);
  }
  if (waiting != nullptr) waiting->set_value(std::nullopt);
  if (dialog != nullptr) {
    gtk_native_dialog_hide(dialog);
    g_object_unref(dialog);
  }
}

// Whether `request` comes from this window's own page: its own view, showing
// the page, and from the page's own origin (WebKit names the page as the
// request's referrer, and an origin only for requests across origins).
bool Window::from_own_page(WebKitURISchemeRequest* request) const {
  if (view_ == nullptr || webkit_uri_scheme_request_get_web_view(request) != view_ || !is_own_page(view_)) return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return true;
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  const char* referrer = soup_message_headers_get_one(headers, "Referer");
  return (origin == nullptr || origin == PAGE_ORIGIN) && (referrer == nullptr || is_page_uri(referrer));
}

void Window::on_page_request(WebKitURISchemeRequest* request) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view path = uri.substr(std::string_view("orvisk://app/").size());
  path = path.substr(0, path.find_first_of("?#"));
  const std::string_view method = webkit_uri_scheme_request_get_http_method(request);
  if (!from_own_page(request)) {
    // Only the program's own page may run its commands.
    answer(request, 403, {false, "\"refused: not the application's page\""});
    return;
  }
  const bool script = path == PROBE_PATH;
  // The page's key goes once to the first that asks for it after the page
  // has loaded, its own bridge, whose module runs before any other script
  // of the page: a frame the page makes later, or a script that meddles
  // with it, cannot have it, and reaches no command.
  if (path == KEY_PATH && method == "GET") {
    if (key_given_) {
      answer(request, 403, {false, "\"refused: not the application's page\""});
      return;
    }
    key_given_ = true;
    finish_request(request, 200, "application/json", nlohmann::json(page_key_).dump());
    return;
  }
  // The shape of each request, before anything it carries is read: the event
  // stream is read, everything else posted; a call names its command.
  const auto name = query_param(uri, "name");
  const bool shaped = path == EVENTS_PATH ? method == "GET"
                      : path == CALL_PATH ? method == "POST" && name && !name->empty()
                                          : method == "POST" && script && options_.probe.has_value();
  if (!shaped) {
    answer(request, path == CALL_PATH && method == "POST" ? 400 : 405, {false, "\"malformed call\""});
    return;
  }
  if (!carries_key(request, script ? script_key_ : page_key_)) {
    answer(request, 403, {false, "\"refused: not the application's page\""});
    return;
  }
  if (path == EVENTS_PATH) {
    open_event_stream(request);
    return;
  }
  // A body past the one limit of a call is refused before any command
  // reads it.
  Body body = read_body(request);
  if (auto refusal = bridge::oversized_call(body.size)) {
    answer(request, 413, {false, nlohmann::json(*refusal).dump()});
    return;
  }
  if (path == CALL_PATH)
    on_call(request, *name, body.text);
  else
    on_probe_request(request, body.text);
}

void Window::on_call(WebKitURISchemeRequest* request, const std::string& name, const std::string& args) {
  // The page's word that it listens, and its answer about closing, are the
  // window's, not commands.
  if (name == PAGE_LISTENING) {
    on_page_listening();
    answer(request, 200, {true, "null"});
    return;
  }
  if (name == CLOSE_ANSWER) {
    const auto a = nlohmann::json::parse(args, nullptr, false);
    if (!a.is_object() || !a.contains("asked") || !a["asked"].is_number_unsigned() || !a.contains("answer")) {
      answer(request, 400, {false, "\"malformed call\""});
      return;
    }
    answer(request, 200, {true, "null"});
    on_close_answer(a["asked"].get<std::uint64_t>(), a["answer"].dump());
    return;
  }
  // A call the page sent while the window closes arrives after the bridge
  // has gone: it is refused, never handed to nothing.
  if (!bridge_) {
    answer(request, 503, {false, "\"the window is closing\""});
    return;
  }
  g_object_ref(request);
  std::weak_ptr<Alive> alive = alive_;
  // A close waiting for a write goes on from that write's own reply, which
  // says how it ended, never from another command's.
  const bool writes = bridge::Bridge::writes(name);
  const bool handled = bridge_->handle(name, args, [this, alive, request, writes](bridge::Reply r) {
    on_main([this, alive, request, writes, r = std::move(r)] {
      auto gate = alive.lock();
      if (gate && gate->alive) {
        answer(request, 200, r);
        if (writes && (close_after_write_ || fault_during_write_) && !write_running()) after_write(r);
        if (probe_done_ && !fault_during_write_ && fault_box_ == nullptr && !write_running())
          g_application_quit(G_APPLICATION(app_));
      }
      g_object_unref(request);
    });
  });
  if (!handled) {
    answer(request, 200, {false, nlohmann::json(fmt::format("Command {} not found", name)).dump()});
    g_object_unref(request);
  }
}

void Window::emit(std::string_view event, std::string_view payload_json) {
  std::weak_ptr<Alive> alive = alive_;
  on_main([this, alive, event = std::string(event), payload = std::string(payload_json)] {
    auto gate = alive.lock();
    if (!gate || !gate->alive) return;
    send_event(event, payload);
  });
}

void Window::send_event(const std::string& event, const std::string& payload_json) {
  if (view_ == nullptr) return;
  if (!listening_ || events_fd_ < 0) {
    held_events_.emplace_back(event, payload_json);
    return;
  }
  // One block of the stream: {"event":..,"payload":..} on data lines (a
  // payload is compact JSON, but a line break would still end a data line).
  std::string data = fmt::format("{{\"event\":{},\"payload\":{}}}", nlohmann::json(event).dump(),
                                 payload_json.empty() ? "null" : payload_json);
  events_out_ += "data: ";
  for (char c : data) events_out_ += c == '\n' ? std::string_view("\ndata: ") : std::string_view(&c, 1);
  events_out_ += "\n\n";
  flush_events();
}

void Window::send_held_events() {
  if (!listening_ || events_fd_ < 0) return;
  auto held = std::move(held_events_);
  held_events_.clear();
  for (auto& [event, payload] : held) send_event(event, payload);
}

// The page's event stream is an endless response whose body WebKit reads, as
// it comes, from one end of a socket pair; the window writes the events into
// the other. The first bytes go at once, so that the page has its response.
void Window::open_event_stream(WebKitURISchemeRequest* request) {
  close_event_stream();
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    answer(request, 503, {false, "\"no event stream\""});
    return;
  }
  events_fd_ = ends[1];
  GInputStream* stream = g_unix_input_stream_new(ends[0], TRUE);
  finish_request(request, 200, "text/event-stream", stream, -1);
  g_object_unref(stream);
  events_out_ = ": open\n\n";
  flush_events();
  send_held_events();
}

void Window::close_event_stream() {
  if (events_writable_ != 0) g_source_remove(events_writable_);
  events_writable_ = 0;
  if (events_fd_ >= 0) ::close(events_fd_);
  events_fd_ = -1;
  events_out_.clear();
}

void Window::flush_events() {
  while (events_fd_ >= 0 && !events_out_.empty()) {
    const ssize_t sent = ::send(events_fd_, events_out_.data(), events_out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      events_out_.erase(0, std::size_t(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The page has not read its stream this far yet: the rest goes once
      // it has room.
      if (events_writable_ == 0)
        events_writable_ = g_unix_fd_add(events_fd_, G_IO_OUT, +[](gint, GIOCondition, gpointer data) -> gboolean {
          auto* self = static_cast<Window*>(data);
          self->events_writable_ = 0;
          self->flush_events();
          return G_SOURCE_REMOVE;
        }, this);
      return;
    }
    // The page's end is gone (its page was left): what it did not take is
    // lost with it.
    close_event_stream();
  }
}

// Events sent while a page loads wait until its entry module says it
// listens: the page finishes loading before its modules have run, and an
// event handed to it then (a file dropped as the window opens) would be lost.
void Window::on_load_started() {
  loaded_ = false;
  listening_ = false;
  page_key_ = new_key();
  key_given_ = false;
  asking_ = false;
  close_event_stream();
}

// A page that has not said it listens three seconds after its first bytes
// came (its start failed) is shown as it is. Counted from then, not from the
// window's making, so that a web process slow to start is not taken for it.
void Window::on_load_committed() {
  if (revealed_ || reveal_fallback_ != 0) return;
  reveal_fallback_ = g_timeout_add_seconds(3, [](gpointer data) {
    auto* self = static_cast<Window*>(data);
    self->reveal_fallback_ = 0;
    self->reveal_page();
    return G_SOURCE_REMOVE;
  }, this);
}

void Window::on_page_listening() {
  listening_ = true;
  reveal_page();
  send_held_events();
}

void Window::reveal_page() {
  if (revealed_ || view_ == nullptr) return;
  revealed_ = true;
  if (reveal_fallback_ != 0) {
    g_source_remove(reveal_fallback_);
    reveal_fallback_ = 0;
  }
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void Window::on_load_finished() {
  loaded_ = true;
  page_shown_ = true;
}

void Window::fail(const bridge::WindowFault& fault) {
  if (failed_) return;
  failed_ = true;
  const bool writing = write_running();
  const std::string text = bridge::window_fault_text(options_.lang, fault, page_shown_, writing);
  exit_code_ = 1;
  if (!writing || window_ == nullptr) {
    show_fatal(text, true);
    g_application_quit(G_APPLICATION(app_));
    return;
  }
  // The write goes on: the box says so now and, once the write has
  // answered, whether it succeeded; the program ends when it is read.
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  fault_during_write_ = fault;
  gtk_widget_hide(window_);
  fault_box_ = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(fault_box_), "Orvisk");
  gtk_window_set_deletable(GTK_WINDOW(fault_box_), FALSE);
  gtk_widget_show_all(fault_box_);
  say_when_drawn(fault_box_);
}

namespace {

// The sentence a failed reply carries: a string, or an object's message.
std::string reply_error(const bridge::Reply& r) {
  const auto j = nlohmann::json::parse(r.json, nullptr, false);
  if (j.is_string()) return j.get<std::string>();
  if (j.is_object() && j.contains("message") && j["message"].is_string()) return j["message"].get<std::string>();
  return r.json;
}

}  // namespace

void Window::after_write(const bridge::Reply& reply) {
  if (fault_during_write_) {
    fault_during_write_.reset();
    const std::string outcome =
        reply.ok ? orvisk::i18n::t_in(options_.lang, "startup.write_ended_ok")
                 : sacd_desktop::templates::interpolate(orvisk::i18n::t_in(options_.lang, "startup.write_ended_failed"),
                                                        {{"error", reply_error(reply)}});
    std::fprintf(stderr, "%s\n", outcome.c_str());
    std::fflush(stderr);
    if (fault_box_ == nullptr) {
      g_application_quit(G_APPLICATION(app_));
      return;
    }
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(fault_box_), "%s", outcome.c_str());
    GtkWidget* close = gtk_dialog_add_button(GTK_DIALOG(fault_box_), orvisk::i18n::t_in(options_.lang, "startup.close").c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(fault_box_), GTK_RESPONSE_OK);
    gtk_widget_grab_focus(close);
    g_signal_connect(fault_box_, "response", G_CALLBACK(+[](GtkDialog* box, int, gpointer app) {
                       gtk_widget_destroy(GTK_WIDGET(box));
                       g_application_quit(G_APPLICATION(app));
                     }),
                     app_);
    say_when_drawn(fault_box_);
    return;
  }
  // Shutting was asked during the write: the page says, once its own work
  // on the answer is done, whether anything would be lost; a write that
  // failed keeps the window, with its report, whatever was typed.
  close_after_write_ = false;
  if (view_ == nullptr || !loaded_ || !listening_ || !webkit_web_view_get_is_web_process_responsive(view_)) {
    if (reply.ok) close_now();
    return;
  }
  ask_page_about_closing(true);
}

// The page answers null when shutting loses nothing (no typed edits, or a
// save is writing them: the program then waits for it, as it always does),
// else the question in the page's language. A page that cannot answer (still
// loading, gone, or not answering) cannot lose anything either.
bool Window::on_close_asked() {
  // A write the person shuts the window during is seen to its end with the
  // window shown (the page keeps it veiled), not finished unseen behind a
  // window already gone: it closes once the write has answered.
  if (!close_agreed_ && !failed_ && write_running()) {
    close_after_write_ = true;
    return true;
  }
  if (close_agreed_ || failed_ || view_ == nullptr || !loaded_ || !listening_ ||
      !webkit_web_view_get_is_web_process_responsive(view_))
    return false;
  // Asked again while the page has not answered: asked anew, and only the
  // answer to the latest question counts (an answer lost with a page that
  // stopped short would otherwise keep the window for good).
  ask_page_about_closing(false);
  return true;
}

// The question is an event the page answers with the call "close_answer",
// naming the question's number.
void Window::ask_page_about_closing(bool after_write) {
  asking_ = true;
  last_asked_ += 1;
  send_event("close-question", fmt::format("{{\"asked\":{},\"afterWrite\":{}}}", last_asked_, after_write));
}

void Window::on_close_answer(std::uint64_t asked, const std::string& answer_json) {
  if (!asking_ || asked != last_asked_) return;
  asking_ = false;
  ask_before_closing(answer_json);
}

void Window::close_now() {
  close_agreed_ = true;
  if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
}

void Window::ask_before_closing(const std::string& question_json) {
  const auto q = nlohmann::json::parse(question_json, nullptr, false);
  const auto text = [&](const char* key) {
    return q.is_object() && q.contains(key) && q[key].is_string() ? q[key].get<std::string>() : std::string();
  };
  // A write that failed keeps the window with its report: nothing to ask.
  if (q.is_object() && q.contains("stay") && q["stay"] == true) return;
  // A save is on its way to its write: the page is asked again once a
  // command has answered.
  if (q.is_object() && q.contains("wait") && q["wait"] == true) {
    close_after_write_ = true;
    return;
  }
  if (!q.is_object() || text("question").empty()) {
    close_now();
    return;
  }
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(window_), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text("question").c_str());
  gtk_window_set_title(GTK_WINDOW(box), text("title").c_str());
  gtk_dialog_add_button(GTK_DIALOG(box), text("keep").c_str(), GTK_RESPONSE_CANCEL);
  GtkWidget* discard = gtk_dialog_add_button(GTK_DIALOG(box), text("discard").c_str(), GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(discard), "destructive-action");
  // Keeping the edits is the safe choice: Enter and Escape both keep them.
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL));
  g_signal_connect_data(
      box, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
        Window* self = static_cast<Guarded*>(data)->get();
        gtk_widget_destroy(GTK_WIDGET(dialog));
        if (response == GTK_RESPONSE_ACCEPT && self != nullptr) self->close_now();
      }),
      new Guarded{this, alive_}, [](gpointer data, GClosure*) { delete static_cast<Guarded*>(data); }, GConnectFlags(0));
  gtk_widget_show_all(box);
  say_when_drawn(box);
}

void Window::on_drag(bool entered) { emit(entered ? "drag-enter" : "drag-leave", "{}"); }

void Window::on_dropped(std::vector<std::string> paths) { emit("drop", bridge::drop_payload(paths)); }

std::optional<std::string> Window::pick_iso() { return pick(Pick::Iso, {}); }

std::optional<std::string> Window::pick_folder(std::string_view title) { return pick(Pick::Folder, std::string(title)); }

std::optional<std::string> Window::pick_new_iso(std::string_view title, std::string_view name) {
  return pick(Pick::NewIso, std::string(title), std::string(name));
}

std::optional<std::string> Window::pick(Pick what, std::string title, std::string name) {
  std::promise<std::optional<std::string>> promise;
  auto result = promise.get_future();
  {
    std::lock_guard lock(alive_->mutex);
    if (!alive_->alive) return std::nullopt;
  }
  std::shared_ptr<Alive> gate = alive_;
  GtkWindow* parent = GTK_WINDOW(window_);
  on_main([gate, parent, what, title, name, &promise] {
    std::unique_lock lock(gate->mutex);
    if (!gate->alive) {
      promise.set_value(std::nullopt);
      return;
    }
    const GtkFileChooserAction action = what == Pick::Folder   ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                        : what == Pick::NewIso ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                               : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(what == Pick::Iso ? nullptr : title.c_str(), parent,
                                                                action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (what == Pick::NewIso) {
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
    }
    if (what != Pick::Folder) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, orvisk::i18n::t("dialog.iso_filter").c_str());
      gtk_file_filter_add_pattern(filter, "*.[iI][sS][oO]");
      gtk_file_filter_add_pattern(filter, "*.[dD][aA][tT]");
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    gate->dialog = GTK_NATIVE_DIALOG(chooser);
    gate->answer = &promise;
    lock.unlock();
    auto* keep = new std::shared_ptr<Alive>(gate);
    g_signal_connect_data(
        chooser, "response",
        G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
          auto& g = *static_cast<std::shared_ptr<Alive>*>(data);
          std::promise<std::optional<std::string>>* waiting = nullptr;
          {
            std::lock_guard inner(g->mutex);
            if (g->dialog != dialog) return;
            g->dialog = nullptr;
            waiting = std::exchange(g->answer, nullptr);
          }
          std::optional<std::string> chosen;
          if (response == GTK_RESPONSE_ACCEPT) {
            // The file system's own bytes: the bridge decides whether they cross.
            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
              chosen = name;
              g_free(name);
            }
          }
          if (waiting != nullptr) waiting->set_value(std::move(chosen));
          g_object_unref(dialog);
        }),
        keep, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Alive>*>(data); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  return result.get();
}

std::expected<void, std::string> Window::open_url(const std::string& url) {
  // The desktop's handler for the scheme, started directly: no shell ever
  // reads the address.
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string why = error != nullptr ? error->message : "the link could not be opened";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(std::move(why));
  }
  return {};
}

// GTK measures windows and monitors in the same logical pixels the page
// uses, so the panel's width needs no scaling here.
std::expected<bridge::WindowGeometry, std::string> Window::window_geometry() {
  if (window_ == nullptr) return std::unexpected(std::string("the window is gone"));
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (surface == nullptr) return std::unexpected(std::string("the window is not shown"));
  bridge::WindowGeometry g;
  g.scale = 1;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(surface, &frame);
  int inner_width = 0;
  int inner_height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &inner_width, &inner_height);
  g.x = frame.x;
  g.y = frame.y;
  g.outer_width = frame.width;
  g.inner_width = inner_width;
  g.inner_height = inner_height;
  g.maximised = gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE;
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface)) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    g.monitor = bridge::WindowGeometry::Monitor{area.x, area.width};
  }
  return g;
}

std::expected<void, std::string> Window::place_window(std::optional<std::int64_t> x, std::int64_t y,
                                                      std::int64_t inner_width, std::int64_t inner_height) {
  if (window_ == nullptr) return std::unexpected(std::string("the window is gone"));
  const auto fit = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 1, 1 << 20)); };
  if (x) gtk_window_move(GTK_WINDOW(window_), static_cast<int>(*x), static_cast<int>(y));
  gtk_window_resize(GTK_WINDOW(window_), fit(inner_width), fit(inner_height));
  return {};
}

void Window::on_probe_request(WebKitURISchemeRequest* request, const std::string& message) {
  const auto parsed = nlohmann::json::parse(message, nullptr, false);
  if (!parsed.is_array() || parsed.size() != 2 || !parsed[0].is_string() || !parsed[1].is_string()) {
    answer(request, 400, {false, "\"malformed call\""});
    return;
  }
  const auto text = parsed[1].get<std::string>();
  // Whether to run the probe: only in the first page that loads.
  if (parsed[0] == "start") {
    finish_request(request, 200, "application/json", probed_ ? "false" : "true");
    probed_ = true;
    return;
  }
  // Held until a line comes (a listener of an earlier page is let go).
  if (parsed[0] == "listen") {
    if (probe_listener_ != nullptr) {
      finish_request(probe_listener_, 200, "application/json", "[]");
      g_object_unref(probe_listener_);
    }
    probe_listener_ = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    answer_probe_listener();
    return;
  }
  finish_request(request, 200, "application/json", "null");
  if (parsed[0] == "say") {
    std::printf("probe-say: %s\n", text.c_str());
    std::fflush(stdout);
  } else if (parsed[0] == "seen") {
    std::fprintf(stderr, "probe-page: %s\n", text.c_str());
  } else if (parsed[0] == "result" || parsed[0] == "failed") {
    if (probe_done_) return;
    if (parsed[0] == "result") {
      std::printf("%s\n", text.c_str());
      std::fflush(stdout);
    } else {
      std::fprintf(stderr, "probe: %s\n", text.c_str());
      exit_code_ = 1;
    }
    // During a write (its page may have died with the probe) the program
    // ends once the write has answered and, after a fault, the box has said
    // how it ended.
    probe_done_ = true;
    if (fault_during_write_ || fault_box_ != nullptr || write_running()) return;
    g_application_quit(G_APPLICATION(app_));
  } else {
    std::fprintf(stderr, "page error: %s\n", text.c_str());
    exit_code_ = 1;
  }
}

// The test's lines on standard input reach the probe's probeHeard as they
// come; once the input ends (or was never there) nothing more is read.
void Window::listen_to_probe_input() {
  probe_input_ = g_unix_fd_add(STDIN_FILENO, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                               +[](gint fd, GIOCondition, gpointer data) -> gboolean {
                                 return static_cast<Window*>(data)->read_probe_input(fd) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
                               },
                               this);
}

bool Window::read_probe_input(int fd) {
  char chunk[4096];
  const ssize_t got = ::read(fd, chunk, sizeof chunk);
  if (got <= 0) {
    probe_input_ = 0;
    return false;
  }
  probe_heard_.append(chunk, static_cast<std::size_t>(got));
  for (auto end = probe_heard_.find('\n'); end != std::string::npos; end = probe_heard_.find('\n')) {
    const std::string line = probe_heard_.substr(0, end);
    probe_heard_.erase(0, end + 1);
    probe_lines_.push_back(line);
  }
  answer_probe_listener();
  return true;
}

// The lines heard so far go to the probe's held request, if it has one.
void Window::answer_probe_listener() {
  if (probe_listener_ == nullptr || probe_lines_.empty()) return;
  finish_request(probe_listener_, 200, "application/json", nlohmann::json(std::exchange(probe_lines_, {})).dump());
  g_object_unref(std::exchange(probe_listener_, nullptr));
}

}  // namespace orvisk::gtk
