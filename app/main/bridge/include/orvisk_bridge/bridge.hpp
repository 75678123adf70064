#pragma once
// The one way the page reaches the back end: a named command with one JSON
// object of arguments, answered by exactly one reply or one rejection. Both
// shells (the GTK window and the test server) hand every call to `Bridge` and
// give it a `Shell` for what only a shell can do: send events to the page and
// open native dialogs. Nothing here knows GTK or sockets.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
};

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
  // "invalid args `{key}` for command `{name}`: {detail}" before any work.
  bool handle(std::string_view name, std::string_view args_json, Responder respond);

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

// "The Orvisk window did not open: {cause}. ..." in `lang`.
std::string window_failed_text(std::string_view lang, std::string_view cause);

}  // namespace orvisk::bridge
