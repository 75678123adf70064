#pragma once
// The desktop window: one GtkWindow holding one WebKitWebView that shows the
// page from the orvisk:// scheme. The page's calls reach the command bridge
// through the view's message handler "orvisk"; events go back through
// evaluate_javascript, held until the page has loaded. Only the program's own
// page may call commands, and the view navigates nowhere else.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvisk_bridge/bridge.hpp"

namespace orvisk::gtk {

inline constexpr const char* APP_ID = "org.tamberlo.orvisk";
inline constexpr const char* PAGE_URI = "orvisk://app/index.html";
inline constexpr int INNER_WIDTH = 1200;
inline constexpr int INNER_HEIGHT = 800;
inline constexpr int MIN_WIDTH = 1000;
inline constexpr int MIN_HEIGHT = 600;

// What the window does besides showing the page: with `probe`, the
// expression is evaluated once the page has loaded, its result printed as
// JSON on standard output, and the program ends (test use). Meanwhile each
// probeSay(text) of the page prints "probe-say: text" on standard output, and
// each uncaught page error or CSP violation "page error: …" on standard
// error, which makes the program end with 1. Each line written on standard
// input settles the page's probeHeard(line), so that a test can tell the
// probe when to go on. "probe-event: message context released" on standard
// output says that WebKit has released the JavaScript context(s) the page's
// messages so far came in.
// `lang` is the start-up language, in which the window says why it could
// not open or stopped working. With `automation` (the program started for
// it), WebKit's automation may drive the page (automation.hpp).
struct WindowOptions {
  std::optional<std::string> probe;
  bool automation = false;
  std::string lang = "en";
};

// Starts finding out, beside the rest of the program's start, whether
// WebKit's process sandbox can run here; the first window takes the answer.
void start_sandbox_check();

class Window : public bridge::Shell {
 public:
  // Builds the window inside `app`. Nothing is shown until show().
  Window(GtkApplication* app, WindowOptions options);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // False when the web view could not be created, or the page failed to
  // load or its process ended: the person has been told why, and the program
  // ends with exit code 1.
  bool ok() const { return !failed_; }
  // Whether the page has been shown (it finished loading once).
  bool page_shown() const { return page_shown_; }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }

  void show();
  // 1 when the window failed or the probe did, else 0.
  int exit_code() const { return exit_code_; }
  // Before the bridge goes: dialogs answered with nothing, late answers dropped.
  void close_down();

  // bridge::Shell
  void emit(std::string_view event, std::string_view payload_json) override;
  std::optional<std::string> pick_iso() override;
  std::optional<std::string> pick_folder(std::string_view title) override;
  std::optional<std::string> pick_new_iso(std::string_view title, std::string_view name) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<bridge::WindowGeometry, std::string> window_geometry() override;
  std::expected<void, std::string> place_window(std::optional<std::int64_t> x, std::int64_t y,
                                                std::int64_t inner_width, std::int64_t inner_height) override;

  // The page's call: [name, args JSON text] as one JSON text.
  void on_call(const std::string& message, WebKitScriptMessageReply* reply);
  // A report of the page's probe watch: ["say" or "error", text] as JSON.
  void on_probe_report(const std::string& message);
  // With a probe: a page's message came in `context`, WebKit's JavaScript
  // context for them. Once every such context is released (WebKit drops one
  // after ten seconds without a message), "probe-event: message context
  // released" is printed on standard output.
  void watch_message_context(JSCContext* context);
  void on_load_started();
  void on_load_committed();
  void on_load_finished();
  // The window cannot go on: says why (in a box, and on standard error),
  // shuts the window and ends the program with exit code 1. Once.
  void fail(const bridge::WindowFault& fault);
  // The person asked to shut the window: true keeps it open for now. With
  // typed edits the page's question is asked first.
  bool on_close_asked();
  void on_dropped(std::vector<std::string> paths);
  void on_drag(bool entered);
  // The window is being destroyed: its widgets are no longer touched.
  void forget_widgets();

 private:
  struct Alive;
  struct Guarded;
  enum class Pick { Iso, Folder, NewIso };
  std::optional<std::string> pick(Pick what, std::string title, std::string name = {});
  void send_event(const std::string& event, const std::string& payload_json);
  void on_page_listening();
  // Shows the view (once), with the keyboard's focus.
  void reveal_page();
  void run_probe();
  void listen_to_probe_input();
  // False once standard input has ended.
  bool read_probe_input(int fd);
  void ask_before_closing(const std::string& question_json);
  // Runs `body` in the page and hands its answer to ask_before_closing.
  void ask_page_about_closing(const char* body);
  // A write has answered after the window was asked to shut, or after its
  // page died: the page (or, without one, a box) says how it ended.
  void after_write(const bridge::Reply& reply);
  void close_now();

  GtkApplication* app_;
  WindowOptions options_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<Alive> alive_;
  bool failed_ = false;
  bool page_shown_ = false;
  bool asking_ = false;  // the page is being asked whether closing loses edits
  bool close_agreed_ = false;
  bool close_after_write_ = false;  // shutting was asked while a write ran
  // The page died while a write ran: the fault, said once the write has
  // answered, with how it ended.
  std::optional<bridge::WindowFault> fault_during_write_;
  GtkWidget* fault_box_ = nullptr;
  bool probe_done_ = false;  // the probe has answered; the program ends after any write
  bool loaded_ = false;
  // The page's entry module has said that it listens for events: until then
  // they are held, as the page could not take them.
  bool listening_ = false;
  bool probed_ = false;
  // The view stays hidden until the page listens (or the fallback's time has
  // passed): the frames of a page still starting would be painted by this
  // process's main thread, which meanwhile serves the page's own files.
  bool revealed_ = false;
  guint reveal_fallback_ = 0;
  guint probe_input_ = 0;     // the watch on standard input, while the probe listens
  std::string probe_heard_;  // input not yet ended by a newline
  // With a probe: the global objects of the contexts the page's messages
  // came in that are not yet released (watched, not held).
  std::vector<JSCWeakValue*> message_contexts_;
  // The JavaScript context the answers to the page's calls are made in: the
  // window's own, made and dropped on the main thread. WebKit's context the
  // messages come in is its to drop (ten seconds after the last message, on
  // its own timer): a command answering later never reaches into it, nor
  // keeps it past WebKit's release.
  JSCContext* reply_context_ = nullptr;
  int exit_code_ = 0;
  std::vector<std::pair<std::string, std::string>> held_events_;
  std::unique_ptr<bridge::Bridge> bridge_;
};

// Wires the drag and drop of `widget` (the view, and the window around it for
// the time the view is hidden): file drops reach `window` as paths, and the
// view itself never takes a drop (it would load the dropped file).
void wire_drops(GtkWidget* widget, Window* window);

// Registers the orvisk:// scheme (the embedded page files) on the view's
// context and refuses every navigation and new window that is not the page.
// With `say_decisions` (a probe's window) each decision prints
// "probe-decided: loaded|refused ADDRESS" on standard error, so that a test
// reads what was let through instead of waiting for a load that must not
// come.
void wire_scheme_and_policy(WebKitWebView* view, bool say_decisions);

}  // namespace orvisk::gtk
