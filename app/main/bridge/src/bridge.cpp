/*
 * Answers the page's calls: a name is looked up in one table, whose row says which thread runs the
 * command and which function reads its arguments and does the work. Short commands are answered on
 * the calling thread before handle returns; the rest are queued to a pool and answered from there,
 * so replies can arrive in another order than the calls. Both ways go through one function that
 * checks the size, parses the JSON, runs the row's body and turns a std::exception into a
 * rejection.
 */
#include "orvisk_bridge/bridge.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include "orvisk/i18n.hpp"
#include "orvisk_bridge/call.hpp"
#include "orvisk_bridge/commands.hpp"
#include "orvisk_bridge/extract_commands.hpp"
#include "orvisk_bridge/plan_wire.hpp"
#include "orvisk_bridge/pool.hpp"

namespace orvisk::bridge {
namespace {

// Where a command runs: on the thread that delivers the call (short work
// only, never a disc), or on a worker of the blocking pool (`Task` waits
// there for the person in a native dialog, `Pool` does disc work, `Write`
// writes a file the person chose and holds the write lock for its body).
enum class Runs { Sync, Task, Pool, Write };

// A command's arguments are read inside its body, in the order of its
// table row, so the first bad one rejects the call before any work.
using Body = Reply (*)(const Call& call, Shell& shell);

// One row of the table. The body is a plain function pointer, so a row's lambda can't capture
// anything and gets what it needs from the call and the shell. The table's length is written out:
// a new row needs the count raised too, and a count set too high would compile and leave a row
// with an empty name and a null body.
struct Command {
  std::string_view name;
  Runs runs;
  Body body;
};

// Turns the error of a failed argument into the call's rejection. Call it only after the argument
// tested false: an argument that was read holds no error to take. It is a template because each
// reader returns its own value type, while every body has to return a Reply.
template <class T>
Reply refused(const Call::Arg<T>& arg) {
  return commands::rejection(arg.error());
}

// The extraction's eight arguments in their order, then the page's token.
Reply extract_iso_body(const Call& c, Shell& shell) {
  // The request is filled only after the last argument has been read, so a refusal never leaves a
  // half-filled request behind.
  extract_job::ExtractRequest r;
  auto path = c.path("isoPath");
  if (!path) return refused(path);
  auto format = c.text("format");
  if (!format) return refused(format);
  auto area = c.text("area");
  if (!area) return refused(area);
  auto tracks = c.optional_text("tracks");
  // This tests whether the reading failed, not whether the argument is there. A missing or null
  // "tracks" is a good result that holds an empty optional, and it reaches the request as such.
  if (!tracks) return refused(tracks);
  // A folder has to be an absolute path, where path() would accept a relative one and leave it to
  // the process's working directory.
  auto out_dir = c.folder("outDir");
  if (!out_dir) return refused(out_dir);
  auto overwrite = c.boolean("overwrite");
  if (!overwrite) return refused(overwrite);
  auto compression = c.optional_text("compression");
  if (!compression) return refused(compression);
  auto pauses = c.optional_boolean("withPauses");
  if (!pauses) return refused(pauses);
  auto token = c.optional_u64("token");
  if (!token) return refused(token);
  r.iso_path = *path;
  r.format = *format;
  r.area = *area;
  r.tracks = *tracks;
  r.out_dir = *out_dir;
  r.overwrite = *overwrite;
  r.compression = *compression;
  // Missing and null both mean no pauses; only an explicit true turns them on.
  r.with_pauses = pauses->value_or(false);
  // The token stays optional down to the command, so a call without one is still told apart from a
  // call with token 0.
  return commands::extract_iso(shell, r, *token);
}

// The commands built so far; every later command is one more row.
constexpr std::array<Command, 46> TABLE{{
    {"backend_info", Runs::Sync, [](const Call&, Shell&) { return commands::backend_info(); }},
    {"get_settings", Runs::Sync, [](const Call&, Shell&) { return commands::get_settings(); }},
    {"open_iso", Runs::Pool,
     [](const Call& c, Shell&) {
       // The pattern of the one-argument rows: the reader's result is tested, then either
       // unwrapped for the command or handed to refused. Unwrapping it without the test would be
       // undefined behaviour for a bad argument.
       auto path = c.path("path");
       return path ? commands::open_iso(*path) : refused(path);
     }},
    {"read_editable", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.path("isoPath");
       return path ? commands::read_editable(*path) : refused(path);
     }},
    {"dir_exists", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.path("path");
       return path ? commands::dir_exists(*path) : refused(path);
     }},
    {"pick_iso", Runs::Task, [](const Call&, Shell& shell) { return commands::pick_iso(shell); }},
    {"pick_folder", Runs::Task,
     [](const Call& c, Shell& shell) {
       auto title = c.text("title");
       return title ? commands::pick_folder(shell, *title) : refused(title);
     }},
    {"pick_new_iso", Runs::Task,
     [](const Call& c, Shell& shell) {
       auto title = c.text("title");
       if (!title) return refused(title);
       auto name = c.text("name");
       return name ? commands::pick_new_iso(shell, *title, *name) : refused(name);
     }},
    {"save_settings", Runs::Sync, [](const Call& c, Shell&) { return commands::save_settings(c); }},
    {"mask_info", Runs::Sync, [](const Call&, Shell&) { return commands::mask_info(); }},
    {"mask_preview", Runs::Sync,
     [](const Call& c, Shell&) {
       auto mask = c.text("mask");
       if (!mask) return refused(mask);
       auto scope = c.text("scope");
       return scope ? commands::mask_preview(*mask, *scope) : refused(scope);
     }},
    {"validate_text_charset", Runs::Sync,
     [](const Call& c, Shell&) {
       auto texts = c.text_list("texts");
       if (!texts) return refused(texts);
       auto set = c.text("charSet");
       return set ? commands::validate_text_charset(*texts, *set) : refused(set);
     }},
    {"transliterate", Runs::Sync,
     [](const Call& c, Shell&) {
       auto texts = c.text_list("texts");
       return texts ? commands::transliterate(*texts) : refused(texts);
     }},
    {"detect_charset", Runs::Pool,
     [](const Call& c, Shell&) {
       auto texts = c.text_list("texts");
       // Each argument but the last returns early when it is bad; the last one is tested in the
       // return itself, where both branches give a Reply.
       if (!texts) return refused(texts);
       auto path = c.path("isoPath");
       if (!path) return refused(path);
       auto country = c.optional_text("releaseCountry");
       return country ? commands::detect_charset(*texts, *path, *country) : refused(country);
     }},
    {"render_specs", Runs::Sync, [](const Call& c, Shell&) { return commands::render_specs(c); }},
    {"open_url", Runs::Sync,
     [](const Call& c, Shell& shell) {
       auto url = c.text("url");
       return url ? commands::open_url(shell, *url) : refused(url);
     }},
    {"help_panel", Runs::Sync,
     [](const Call& c, Shell& shell) {
       auto open = c.boolean("open");
       if (!open) return refused(open);
       auto panel = c.number("panel");
       return panel ? commands::help_panel(shell, *open, *panel) : refused(panel);
     }},
    {"check_update", Runs::Pool, [](const Call&, Shell&) { return commands::check_update(); }},
    {"preview_changes", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.path("isoPath");
       if (!path) return refused(path);
       auto plan = plan_arg(c);
       return plan ? commands::preview_changes(*path, *plan) : refused(plan);
     }},
    {"plan_channels", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.path("isoPath");
       if (!path) return refused(path);
       auto plan = plan_arg(c);
       return plan ? commands::plan_channels(*path, *plan) : refused(plan);
     }},
    {"save_iso", Runs::Write,
     [](const Call& c, Shell& shell) {
       auto path = c.path("isoPath");
       if (!path) return refused(path);
       auto plan = plan_arg(c);
       if (!plan) return refused(plan);
       // The backup folder must be absolute, while the image's path is only checked for NUL bytes.
       // Since the folder is read last, a bad path or plan is reported before a bad folder.
       auto backup_dir = c.folder("backupDir");
       return backup_dir ? commands::save_iso(shell, *path, *plan, *backup_dir) : refused(backup_dir);
     }},
    {"recheck_saved_iso", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.path("isoPath");
       if (!path) return refused(path);
       auto size = c.u64("expectedSize");
       return size ? commands::recheck_saved_iso(*path, *size) : refused(size);
     }},
    {"verify_iso", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.path("isoPath");
       return path ? commands::verify_iso(*path) : refused(path);
     }},
    {"verify_audio", Runs::Pool,
     [](const Call& c, Shell& shell) {
       auto path = c.path("isoPath");
       if (!path) return refused(path);
       // This token is required, unlike the extraction's, and it is the number cancel_audio_check
       // has to name to stop this check.
       auto token = c.u64("token");
       return token ? commands::verify_audio(shell, *path, *token) : refused(token);
     }},
    {"cancel_audio_check", Runs::Sync,
     [](const Call& c, Shell&) {
       // Runs on the calling thread on purpose of order: in the pool, a cancel could wait behind
       // the very check it is meant to stop.
       auto token = c.u64("token");
       return token ? commands::cancel_audio_check(*token) : refused(token);
     }},
    {"describe_iso", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.path("isoPath");
       if (!path) return refused(path);
       auto full = c.boolean("full");
       if (!full) return refused(full);
       auto ms = c.boolean("ms");
       return ms ? commands::describe_iso(*path, *full, *ms) : refused(ms);
     }},
    {"backup_only", Runs::Write,
     [](const Call& c, Shell&) {
       auto path = c.path("isoPath");
       if (!path) return refused(path);
       auto dir = c.folder("backupDir");
       return dir ? commands::backup_only(*path, *dir) : refused(dir);
     }},
    {"backup_target", Runs::Pool,
     [](const Call& c, Shell&) {
       auto folder = c.path("backupFolder");
       return folder ? commands::backup_target(*folder) : refused(folder);
     }},
    {"backup_kind", Runs::Pool,
     [](const Call& c, Shell&) {
       auto folder = c.path("backupFolder");
       return folder ? commands::backup_kind(*folder) : refused(folder);
     }},
    {"delete_backup", Runs::Write,
     [](const Call& c, Shell&) {
       auto folder = c.path("backupFolder");
       return folder ? commands::delete_backup(*folder) : refused(folder);
     }},
    {"restore_preflight", Runs::Pool,
     [](const Call& c, Shell&) {
       auto folder = c.path("backupFolder");
       if (!folder) return refused(folder);
       // Missing or null means no other target was chosen, and the command gets an empty optional.
       // A given target must be absolute. The restore itself reads this argument the same way, so
       // the preview and the restore accept the same targets.
       auto iso = c.optional_target("isoOverride");
       return iso ? commands::restore_preflight(*folder, *iso) : refused(iso);
     }},
    {"restore_backup", Runs::Write,
     [](const Call& c, Shell&) {
       auto folder = c.path("backupFolder");
       if (!folder) return refused(folder);
       auto iso = c.optional_target("isoOverride");
       return iso ? commands::restore_backup(*folder, *iso) : refused(iso);
     }},
    {"scan_folder", Runs::Pool,
     [](const Call& c, Shell&) {
       auto dir = c.path("dir");
       return dir ? commands::scan_folder(*dir) : refused(dir);
     }},
    {"rescan_iso", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.path("path");
       return path ? commands::rescan_iso(*path) : refused(path);
     }},
    {"diagnose_disc", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.path("isoPath");
       return path ? commands::diagnose_disc(*path) : refused(path);
     }},
    {"iso2064_convertible", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.path("isoPath");
       return path ? commands::iso2064_convertible(*path) : refused(path);
     }},
    {"iso2064_convert", Runs::Write,
     [](const Call& c, Shell&) {
       auto path = c.path("isoPath");
       if (!path) return refused(path);
       auto overwrite = c.boolean("overwrite");
       // Both flags are required booleans, so a page that leaves one out is refused instead of
       // getting a silent default for a command that writes.
       if (!overwrite) return refused(overwrite);
       auto allow = c.boolean("allowUnreadable");
       return allow ? commands::iso2064_convert(*path, *overwrite, *allow) : refused(allow);
     }},
    {"extract_iso", Runs::Pool, extract_iso_body},
    {"cancel_extract", Runs::Sync,
     [](const Call& c, Shell&) {
       // Answered on the calling thread, so it doesn't queue behind running extractions. Without a
       // token the command gets an empty optional rather than a refusal.
       auto token = c.optional_u64("token");
       return token ? commands::cancel_extract(*token) : refused(token);
     }},
    {"extract_preview", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.path("isoPath");
       if (!path) return refused(path);
       // Read as a plain path here, so a relative folder passes the preview's reading although
       // extract_iso refuses it.
       auto out_dir = c.path("outDir");
       if (!out_dir) return refused(out_dir);
       auto area = c.text("area");
       if (!area) return refused(area);
       auto format = c.text("format");
       return format ? commands::extract_preview(*path, *out_dir, *area, *format) : refused(format);
     }},
    {"verify_extracted", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.path("isoPath");
       if (!path) return refused(path);
       // One bad entry refuses the whole list, so the command never sees part of it.
       auto folders = c.path_list("folders");
       return folders ? commands::verify_extracted(*path, *folders) : refused(folders);
     }},
    {"meta_search", Runs::Pool,
     [](const Call& c, Shell&) {
       auto source = c.text("source");
       if (!source) return refused(source);
       auto artist = c.text("artist");
       if (!artist) return refused(artist);
       auto album = c.text("album");
       if (!album) return refused(album);
       auto catalogs = c.text_list("catalogs");
       return catalogs ? commands::meta_search(*source, *artist, *album, *catalogs) : refused(catalogs);
     }},
    {"meta_fetch", Runs::Pool,
     [](const Call& c, Shell&) {
       auto source = c.text("source");
       if (!source) return refused(source);
       auto id = c.text("id");
       return id ? commands::meta_fetch(*source, *id) : refused(id);
     }},
    {"meta_cover", Runs::Pool,
     [](const Call& c, Shell&) {
       auto source = c.text("source");
       if (!source) return refused(source);
       auto ref = c.text("coverRef");
       if (!ref) return refused(ref);
       auto path = c.path("isoPath");
       if (!path) return refused(path);
       auto overwrite = c.boolean("overwrite");
       return overwrite ? commands::meta_cover(*source, *ref, *path, *overwrite) : refused(overwrite);
     }},
    {"read_cover", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.path("isoPath");
       return path ? commands::read_cover(*path) : refused(path);
     }},
    {"cover_target_exists", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.path("isoPath");
       return path ? commands::cover_target_exists(*path) : refused(path);
     }},
}};

// Reads the arguments and runs the body; whatever happens inside, the call
// gets exactly one answer.
Reply run(const Command& command, std::string_view args_json, Shell& shell) {
  try {
    // The size is checked before the parser sees the text, so an oversized call costs no parsing
    // and builds no tree.
    if (auto refusal = oversized_call(args_json.size())) return commands::rejection(*refusal);
    auto call = Call::read(command.name, args_json);
    // Reading the call gives the same kind of result as reading one argument, so text that isn't
    // valid JSON is refused by the same helper.
    if (!call) return refused(call);
    return command.body(*call, shell);
  } catch (const std::exception& e) {
    // The exception ends here as a rejection that names the command and the reason. Without it
    // handle would have no Reply to give, and the page's call would stay unanswered.
    return commands::rejection(
        i18n::t_args("gui.command_failed", {{"name", std::string(command.name)}, {"why", e.what()}}));
  }
}

// Enough for every long command to run beside the others; more work waits.
constexpr std::size_t POOL_THREADS = 16;

}  // namespace

std::optional<std::string> oversized_call(std::size_t bytes) {
  // The limit itself is still allowed: a call of exactly CALL_BYTES_MAX bytes passes and one byte
  // more is refused. Bytes are counted, not characters, so a two-byte letter such as "é" counts
  // twice.
  if (bytes <= CALL_BYTES_MAX) return std::nullopt;
  return i18n::t_args("gui.call_too_large", {{"size", std::to_string(bytes)}, {"limit", std::to_string(CALL_BYTES_MAX)}});
}

// What the bridge keeps between calls. The pool is owned and goes away with this struct; the shell
// is only referenced, so whoever made it must keep it alive longer than the bridge.
struct Bridge::Impl {
  explicit Impl(Shell& s) : shell(s), pool(POOL_THREADS) {}
  // Commands on the calling thread and commands on the workers use this same shell, possibly at
  // the same moment.
  Shell& shell;
  BlockingPool pool;
};

Bridge::Bridge(Shell& shell) : impl_(new Impl(shell)) {}

// impl_ is a raw pointer that the bridge owns, so it has to be freed here, and the pool is
// destroyed with it.
Bridge::~Bridge() { delete impl_; }

// Only reads the mark in the table and takes no lock; the lock belongs to the command's own body.
// An unknown name gives false, the same answer as for a command that doesn't write.
bool Bridge::writes(std::string_view name) {
  const auto it = std::ranges::find(TABLE, name, &Command::name);
  return it != TABLE.end() && it->runs == Runs::Write;
}

// The result says whether the name is known, not whether the command succeeded; a failure reaches
// the page through respond. On false, respond has not been called, so the caller has to answer the
// call itself.
bool Bridge::handle(std::string_view name, std::string_view args_json, Responder respond) {
  const auto it = std::ranges::find(TABLE, name, &Command::name);
  if (it == TABLE.end()) return false;
  // The row lives in a constant table for the whole run of the program, so a queued task may keep
  // a reference to it.
  const Command& command = *it;
  // Only Sync is told apart here: Task, Pool and Write go to the same pool. For example,
  // "get_settings" has its answer before handle returns, while "save_iso" is merely queued by
  // then.
  if (command.runs == Runs::Sync) {
    respond(run(command, args_json, impl_->shell));
    return true;
  }
  // The arguments arrive as a view of the caller's text, which may be gone once handle returns, so
  // the task takes its own copy. It also captures this to reach the shell, so the bridge must
  // still exist when the task runs.
  impl_->pool.submit([&command, args = std::string(args_json), respond = std::move(respond), this]() {
    respond(run(command, args, impl_->shell));
  });
  // Returned as soon as the task is queued; respond is called later, on a worker thread.
  return true;
}

}  // namespace orvisk::bridge
