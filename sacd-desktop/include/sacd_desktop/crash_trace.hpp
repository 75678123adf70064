#pragma once
// What a program that dies on a fatal signal leaves behind: a backtrace of the
// thread that took the signal, on standard error and appended to
// "PROGRAM-crash.txt" in the per-user state folder (state_dir()), so that the
// next crash, wherever it happens, can be read afterwards.
#include <filesystem>
#include <string_view>

namespace sacd_desktop::crash_trace {

// "orvisk" inside the state base folder (platform::state_base()); empty when
// no base folder can be found. Does not create it.
std::filesystem::path state_dir();

// The file a crash of `program` is appended to: state_dir() / "PROGRAM-crash.txt".
std::filesystem::path trace_file(std::string_view program);

// From now on SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP write the trace
// (the handler does only what is safe inside a signal handler) and then end
// the process as the signal would have: a handler installed before this one
// (a sanitizer's) runs next, else the default action, which dumps core where
// the system allows. Call once, early in main: libraries that install
// handlers of their own later pass to this one what is not theirs.
void install(std::string_view program);

}  // namespace sacd_desktop::crash_trace
