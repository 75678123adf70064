// A witness, put in front of the desktop window with LD_PRELOAD, of every
// JavaScriptCore virtual machine or global context made in the window's own
// process: each call of JSGlobalContextCreate, JSGlobalContextCreateInGroup,
// JSContextGroupCreate, jsc_context_new, jsc_context_new_with_virtual_machine
// and jsc_virtual_machine_new is counted (and goes through unchanged). The
// counts are written to the file ORVISK_VM_WITNESS names after every counted
// call, so that a window that dies leaves them too, and once more at exit,
// when they are also said on standard error:
//   vm-witness: TOTAL JSGlobalContextCreate=N JSGlobalContextCreateInGroup=N …
// Only the window's process is watched: the library leaves LD_PRELOAD and
// ORVISK_VM_WITNESS as it loads, so the processes WebKit starts (whose
// JavaScript is theirs to run) neither load it nor write the file.
#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <jsc/jsc.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr std::array NAMES = {"JSGlobalContextCreate",   "JSGlobalContextCreateInGroup",        "JSContextGroupCreate",
                              "jsc_context_new",         "jsc_context_new_with_virtual_machine", "jsc_virtual_machine_new"};
std::array<std::atomic<long>, NAMES.size()> counts{};
std::string& out_file() {
  static std::string file;
  return file;
}
std::mutex writing;

std::string report() {
  long total = 0;
  std::string each;
  for (std::size_t i = 0; i < NAMES.size(); ++i) {
    const long n = counts[i].load();
    total += n;
    each += " " + std::string(NAMES[i]) + "=" + std::to_string(n);
  }
  return "vm-witness: " + std::to_string(total) + each + "\n";
}

void write_report() {
  if (out_file().empty()) return;
  const std::string text = report();
  std::lock_guard lock(writing);
  const std::string part = out_file() + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (whole) std::rename(part.c_str(), out_file().c_str());
}

__attribute__((constructor)) void take_this_process_only() {
  if (const char* file = std::getenv("ORVISK_VM_WITNESS")) out_file() = file;
  unsetenv("ORVISK_VM_WITNESS");
  unsetenv("LD_PRELOAD");
  write_report();
}

__attribute__((destructor)) void say_the_counts() {
  if (out_file().empty()) return;
  write_report();
  const std::string text = report();
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void counted(std::size_t which) {
  counts[which].fetch_add(1);
  write_report();
}

}  // namespace

extern "C" {

JSGlobalContextRef JSGlobalContextCreate(JSClassRef global) {
  static const auto real = next<JSGlobalContextRef (*)(JSClassRef)>("JSGlobalContextCreate");
  counted(0);
  return real(global);
}

JSGlobalContextRef JSGlobalContextCreateInGroup(JSContextGroupRef group, JSClassRef global) {
  static const auto real = next<JSGlobalContextRef (*)(JSContextGroupRef, JSClassRef)>("JSGlobalContextCreateInGroup");
  counted(1);
  return real(group, global);
}

JSContextGroupRef JSContextGroupCreate() {
  static const auto real = next<JSContextGroupRef (*)()>("JSContextGroupCreate");
  counted(2);
  return real();
}

JSCContext* jsc_context_new() {
  static const auto real = next<JSCContext* (*)()>("jsc_context_new");
  counted(3);
  return real();
}

JSCContext* jsc_context_new_with_virtual_machine(JSCVirtualMachine* vm) {
  static const auto real = next<JSCContext* (*)(JSCVirtualMachine*)>("jsc_context_new_with_virtual_machine");
  counted(4);
  return real(vm);
}

JSCVirtualMachine* jsc_virtual_machine_new() {
  static const auto real = next<JSCVirtualMachine* (*)()>("jsc_virtual_machine_new");
  counted(5);
  return real();
}

}  // extern "C"
