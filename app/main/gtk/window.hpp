#pragma once
// The desktop window: one GtkWindow holding one WebKitWebView that shows the
// page from the orvisk:// scheme. The page's calls and the back end's events
// travel over that same scheme as bytes, as they travel over HTTP to the test
// server: a call is a POST of its arguments' JSON text to
// "orvisk://app/invoke?name=NAME", answered with {"ok":..,"value":..}, and
// the events one endless response to "orvisk://app/events" the page reads as
// it comes, held until the page says it listens. No JavaScript value is ever
// made in this process, so it runs no JavaScript machine of its own. Only the
// program's own page may call commands, and the view navigates nowhere else.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
// probe when to go on. The probe's reports and its result come back over the
// page's scheme ("orvisk://app/probe"), in the order the page made them.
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

  // A request of the page's scheme that is not one of its files (a call,
  // the event stream, a probe's report, an answer about closing): answered
  // now or, for a call, once its command has. Requests of anything but this
  // window's own page are refused.
  void on_page_request(WebKitURISchemeRequest* request);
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
  void on_call(WebKitURISchemeRequest* request, const std::string& name, const std::string& args);
  // A request of the page's probe watch: [kind, text] as JSON, a report
  // ("say", "error", "seen", "result" or "failed"), the question whether to
  // run the probe ("start"), or a wait for the test's next lines ("listen").
  void on_probe_request(WebKitURISchemeRequest* request, const std::string& message);
  void answer_probe_listener();
  // The page's answer to the question asked with ask_page_about_closing:
  // null, or what its closeQuestion or closeAfterWrite says.
  void on_close_answer(std::uint64_t asked, const std::string& answer_json);
  bool from_own_page(WebKitURISchemeRequest* request) const;
  void open_event_stream(WebKitURISchemeRequest* request);
  // Sends the events held for the page once it listens and its stream is open.
  void send_held_events();
  void close_event_stream();
  // Writes what waits for the page's event stream, as far as the stream
  // takes it now; the rest goes once it can take more.
  void flush_events();
  std::optional<std::string> pick(Pick what, std::string title, std::string name = {});
  void send_event(const std::string& event, const std::string& payload_json);
  void on_page_listening();
  // Shows the view (once), with the keyboard's focus.
  void reveal_page();
  void listen_to_probe_input();
  // False once standard input has ended.
  bool read_probe_input(int fd);
  void ask_before_closing(const std::string& question_json);
  // Asks the page (the event "close-question") whether closing loses typed
  // edits, or, `after_write`, what a write that has answered asks of it; the
  // page answers with the call "close_answer".
  void ask_page_about_closing(bool after_write);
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
  std::uint64_t last_asked_ = 0;  // the number of the latest question about closing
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
  std::vector<std::string> probe_lines_;  // lines the probe has not been given yet
  WebKitURISchemeRequest* probe_listener_ = nullptr;  // the probe's request for them, held
  int exit_code_ = 0;
  // What a request must name as its "Orvisk-Key": the page's calls and its
  // event stream the page's own, made anew for each load and handed out once
  // (at "orvisk://app/key"); the probe's requests that of the window's own
  // probe watch, which carries it in its text.
  std::string page_key_;
  bool key_given_ = false;
  std::string script_key_;
  // Events the page cannot take yet (it does not listen, or its stream is not
  // open): sent, in order, once it can.
  std::vector<std::pair<std::string, std::string>> held_events_;
  // The window's end of the page's open event stream (a socket whose other
  // end WebKit reads as the response's body), or -1; what it has not taken
  // yet, and the watch that sends that once it can.
  int events_fd_ = -1;
  std::string events_out_;
  guint events_writable_ = 0;
  std::unique_ptr<bridge::Bridge> bridge_;
};

// Wires the drag and drop of `widget` (the view, and the window around it for
// the time the view is hidden): file drops reach `window` as paths, and the
// view itself never takes a drop (it would load the dropped file).
void wire_drops(GtkWidget* widget, Window* window);

// Registers the orvisk:// scheme on the view's context: the embedded page
// files, and every other request of the page handed to `window` (its
// on_page_request) while it lives. Refuses every navigation and new window
// that is not the page. With `say_decisions` (a probe's window) each decision
// prints "probe-decided: loaded|refused ADDRESS" on standard error, so that a
// test reads what was let through instead of waiting for a load that must
// not come.
void wire_scheme_and_policy(Window* window, WebKitWebView* view, bool say_decisions);
// The window is going: the scheme hands it nothing more.
void unwire_scheme(Window* window);

// Answers a request of the scheme with `body` of the content type `type`:
// `size` bytes of a stream (-1: as many as it gives), or a text.
void finish_request(WebKitURISchemeRequest* request, int status, const char* type, GInputStream* body, gint64 size);
void finish_request(WebKitURISchemeRequest* request, int status, const char* type, std::string body);

// The page's requests that are not its files: its key, its calls, its event
// stream and the probe's reports.
inline constexpr std::string_view KEY_PATH = "key";
inline constexpr std::string_view CALL_PATH = "invoke";
inline constexpr std::string_view EVENTS_PATH = "events";
inline constexpr std::string_view PROBE_PATH = "probe";

}  // namespace orvisk::gtk
