#include "orvisk_bridge/bridge.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include "orvisk/i18n.hpp"
#include "orvisk_bridge/call.hpp"
#include "orvisk_bridge/commands.hpp"
#include "orvisk_bridge/plan_wire.hpp"
#include "orvisk_bridge/pool.hpp"

namespace orvisk::bridge {
namespace {

// Where a command runs: on the thread that delivers the call (short work
// only, never a disc), or on a worker of the blocking pool (`Task` waits
// there for the person in a native dialog, `Pool` does disc work).
enum class Runs { Sync, Task, Pool };

// A command's arguments are read inside its body, in the order of its
// table row, so the first bad one rejects the call before any work.
using Body = Reply (*)(const Call& call, Shell& shell);

struct Command {
  std::string_view name;
  Runs runs;
  Body body;
};

template <class T>
Reply refused(const Call::Arg<T>& arg) {
  return commands::rejection(arg.error());
}

// The commands built so far; every later command is one more row.
constexpr std::array<Command, 31> TABLE{{
    {"backend_info", Runs::Sync, [](const Call&, Shell&) { return commands::backend_info(); }},
    {"get_settings", Runs::Sync, [](const Call&, Shell&) { return commands::get_settings(); }},
    {"open_iso", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.text("path");
       return path ? commands::open_iso(*path) : refused(path);
     }},
    {"read_editable", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.text("isoPath");
       return path ? commands::read_editable(*path) : refused(path);
     }},
    {"dir_exists", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.text("path");
       return path ? commands::dir_exists(*path) : refused(path);
     }},
    {"pick_iso", Runs::Task, [](const Call&, Shell& shell) { return commands::pick_iso(shell); }},
    {"pick_folder", Runs::Task,
     [](const Call& c, Shell& shell) {
       auto title = c.text("title");
       return title ? commands::pick_folder(shell, *title) : refused(title);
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
       auto path = c.text("isoPath");
       if (!path) return refused(path);
       auto plan = plan_arg(c);
       return plan ? commands::preview_changes(*path, *plan) : refused(plan);
     }},
    {"save_iso", Runs::Pool,
     [](const Call& c, Shell& shell) {
       auto path = c.text("isoPath");
       if (!path) return refused(path);
       auto plan = plan_arg(c);
       if (!plan) return refused(plan);
       auto backup_dir = c.text("backupDir");
       return backup_dir ? commands::save_iso(shell, *path, *plan, *backup_dir) : refused(backup_dir);
     }},
    {"recheck_saved_iso", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.text("isoPath");
       if (!path) return refused(path);
       auto size = c.u64("expectedSize");
       return size ? commands::recheck_saved_iso(*path, *size) : refused(size);
     }},
    {"verify_iso", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.text("isoPath");
       return path ? commands::verify_iso(*path) : refused(path);
     }},
    {"backup_kind", Runs::Pool,
     [](const Call& c, Shell&) {
       auto folder = c.text("backupFolder");
       return folder ? commands::backup_kind(*folder) : refused(folder);
     }},
    {"restore_backup", Runs::Pool,
     [](const Call& c, Shell&) {
       auto folder = c.text("backupFolder");
       return folder ? commands::restore_backup(*folder) : refused(folder);
     }},
    {"scan_folder", Runs::Pool,
     [](const Call& c, Shell&) {
       auto dir = c.text("dir");
       return dir ? commands::scan_folder(*dir) : refused(dir);
     }},
    {"rescan_iso", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.text("path");
       return path ? commands::rescan_iso(*path) : refused(path);
     }},
    {"diagnose_disc", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.text("isoPath");
       return path ? commands::diagnose_disc(*path) : refused(path);
     }},
    {"iso2064_convertible", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.text("isoPath");
       return path ? commands::iso2064_convertible(*path) : refused(path);
     }},
    {"iso2064_convert", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.text("isoPath");
       if (!path) return refused(path);
       auto overwrite = c.boolean("overwrite");
       if (!overwrite) return refused(overwrite);
       auto allow = c.boolean("allowUnreadable");
       return allow ? commands::iso2064_convert(*path, *overwrite, *allow) : refused(allow);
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
       auto path = c.text("isoPath");
       if (!path) return refused(path);
       auto overwrite = c.boolean("overwrite");
       return overwrite ? commands::meta_cover(*source, *ref, *path, *overwrite) : refused(overwrite);
     }},
    {"read_cover", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.text("isoPath");
       return path ? commands::read_cover(*path) : refused(path);
     }},
    {"cover_target_exists", Runs::Pool,
     [](const Call& c, Shell&) {
       auto path = c.text("isoPath");
       return path ? commands::cover_target_exists(*path) : refused(path);
     }},
}};

// Reads the arguments and runs the body; whatever happens inside, the call
// gets exactly one answer.
Reply run(const Command& command, std::string_view args_json, Shell& shell) {
  try {
    auto call = Call::read(command.name, args_json);
    if (!call) return refused(call);
    return command.body(*call, shell);
  } catch (const std::exception& e) {
    return commands::rejection(
        i18n::t_args("gui.command_failed", {{"name", std::string(command.name)}, {"why", e.what()}}));
  }
}

// Enough for every long command to run beside the others; more work waits.
constexpr std::size_t POOL_THREADS = 16;

}  // namespace

struct Bridge::Impl {
  explicit Impl(Shell& s) : shell(s), pool(POOL_THREADS) {}
  Shell& shell;
  BlockingPool pool;
};

Bridge::Bridge(Shell& shell) : impl_(new Impl(shell)) {}

Bridge::~Bridge() { delete impl_; }

bool Bridge::handle(std::string_view name, std::string_view args_json, Responder respond) {
  const auto it = std::ranges::find(TABLE, name, &Command::name);
  if (it == TABLE.end()) return false;
  const Command& command = *it;
  if (command.runs == Runs::Sync) {
    respond(run(command, args_json, impl_->shell));
    return true;
  }
  impl_->pool.submit([&command, args = std::string(args_json), respond = std::move(respond), this]() {
    respond(run(command, args, impl_->shell));
  });
  return true;
}

}  // namespace orvisk::bridge
