#pragma once
// The one way the page reaches the back end: a named command with one JSON
// object of arguments, answered by exactly one reply or one rejection. Both
// shells (the GTK window and the test server) hand every call to `Bridge` and
// give it a `Shell` for what only a shell can do: send events to the page and
// open native dialogs. Nothing here knows GTK or sockets.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvisk::bridge {

// One answer to one call. `ok`: `json` is the compact reply (`null` for
// nothing). Otherwise `json` is the rejection value: a JSON string holding a
// sentence, or the record a command's rejection is (with its "message").
struct Reply {
  bool ok = false;
  std::string json;
};

// Called exactly once per call; may be called on any thread (a shell moves the
// answer onto its own loop).
using Responder = std::function<void(Reply)>;

// The window as the help panel sees it, all in the shell's own pixels.
struct WindowGeometry {
  double scale = 1;  // the shell's pixels per logical pixel
  std::int64_t x = 0;  // the outer window's left edge
  std::int64_t y = 0;
  std::int64_t outer_width = 0;  // frame included
  std::int64_t inner_width = 0;
  std::int64_t inner_height = 0;
  bool maximised = false;
  struct Monitor {
    std::int64_t left = 0;
    std::int64_t width = 0;
  };
  std::optional<Monitor> monitor;  // the one the window is on, when known
};

// What the shell provides to commands.
class Shell {
 public:
  virtual ~Shell() = default;
  // Sends one event ("save-progress", "extract-progress", ...) with a JSON
  // object payload to every listener of the page. Any thread; failures are
  // the shell's to swallow.
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;
  // Native pickers. Called from a worker thread; the shell runs the dialog on
  // its own loop and waits. Nothing when the person cancelled. The path is the
  // file system's own bytes.
  virtual std::optional<std::string> pick_iso() = 0;
  virtual std::optional<std::string> pick_folder(std::string_view title) = 0;
  // A file to be written, asked with the platform's save dialog (which asks
  // itself before an existing file is chosen), `name` offered.
  virtual std::optional<std::string> pick_new_iso(std::string_view title, std::string_view name) = 0;

  // Hands an http(s) address, already checked, to the desktop's default
  // browser without waiting for it; the error is the system's sentence.
  // A shell without a desktop refuses.
  virtual std::expected<void, std::string> open_url(const std::string& url);
  // The window's geometry, and moving (the outer left edge to `x`, when
  // given) and resizing it (the inner size). Called on the thread that
  // delivers calls. A shell without a window refuses with its reason.
  virtual std::expected<WindowGeometry, std::string> window_geometry();
  virtual std::expected<void, std::string> place_window(std::optional<std::int64_t> x, std::int64_t y,
                                                        std::int64_t inner_width, std::int64_t inner_height);
};

// What the help panel does to the window: widens it by the panel when the
// panel opens, so the page's fields stay where they were, and narrows it
// back when it shuts, but only when the opening widened it. The window stays
// on its monitor, is never widened while maximised or past the monitor, and
// never narrowed below its minimum of 1000 logical pixels.
struct HelpPanelStep {
  std::optional<std::int64_t> move_x;  // move the outer window here first (same y)
  std::optional<std::int64_t> inner_width;  // then give it this inner width, same height
  bool grew = false;  // whether the window now stands widened by the panel
};
HelpPanelStep help_panel_step(bool open, double panel, const WindowGeometry& window, bool grew_before);

// The most bytes one call may carry, in either shell: the arguments' JSON
// text the bridge reads, and in the window the whole message the page posts
// (the command's name and those arguments). A save of every text of a full
// disc stays far below it.
inline constexpr std::size_t CALL_BYTES_MAX = std::size_t{8} << 20;
// The refusal of a call `bytes` long, in the settings' language, when it is
// over CALL_BYTES_MAX; nothing otherwise. Asked before the call is read.
std::optional<std::string> oversized_call(std::size_t bytes);

class Bridge {
 public:
  explicit Bridge(Shell& shell);
  // Waits for running commands. A command waiting in a picker waits for the
  // shell to answer it, so a shell closes its dialogs (answering nothing)
  // before it destroys the bridge.
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Handles one call. False when `name` is no command (exact, case-sensitive
  // match): the responder is not called and the shell rejects the call with
  // "Command {name} not found". Sync commands answer before this returns;
  // task and pool commands answer later from a worker thread. `args_json` is
  // the call's JSON object of arguments (empty text counts as {}); it is read
  // strictly: a repeated key, nesting deeper than 128 levels, a value of the
  // wrong type or a number outside its width rejects the call with
  // "invalid args `{key}` for command `{name}`: {detail}" before any work;
  // arguments longer than CALL_BYTES_MAX, with `oversized_call`'s sentence.
  bool handle(std::string_view name, std::string_view args_json, Responder respond);
  // Whether `name` is a command that writes a file (a save, a backup, a
  // restore, moving a backup to the trash, a conversion): its own reply is
  // how that write ended.
  static bool writes(std::string_view name);

 private:
  struct Impl;
  Impl* impl_;
};

// Paths on the wire. A path that is not valid UTF-8 is never sent to the page
// in a lossy form that would later name another file: it is refused with a
// sentence in the interface language naming it (invalid bytes shown escaped).
struct WirePath {
  std::optional<std::string> path;  // the path itself, valid UTF-8
  std::string refusal;              // the sentence when `path` is empty
};
WirePath path_to_wire(std::string_view fs_path);

// The payload of the "drop" event a shell sends when files are dropped on the
// window: {"paths":[...]} of the dropped paths that cross the wire, and
// "refused":[sentence,...] for those that cannot.
std::string drop_payload(const std::vector<std::string>& fs_paths);

// What either shell does first, before its window: records the program
// version, reads the settings and sets the interface language from them.
// Returns the start-up language, in which the shell words its own start-up
// failures.
std::string start_up();

// Why the window could not open or stopped working: the key of a sentence of
// the "startup.cause_" family and its arguments, worded when it is shown.
struct WindowFault {
  std::string cause_key;
  std::vector<std::pair<std::string, std::string>> args;
};

// "The Orvisk window did not open: {cause}. ..." or, once the page was shown
// (`shown`), "The Orvisk window stopped working: {cause}. ...", the cause
// worded in the same language `lang`. With a write still running
// (`writing`), the second says that it goes on to its end instead of that
// unsaved changes are lost.
std::string window_fault_text(std::string_view lang, const WindowFault& fault, bool shown, bool writing = false);

}  // namespace orvisk::bridge
