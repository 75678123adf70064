#include <string>
#include <vector>

#include "orvisk_cli/cli.hpp"
#include "sacd_desktop/crash_trace.hpp"

int main(int argc, char** argv) {
  // A crash leaves its backtrace on standard error and in the state folder.
  sacd_desktop::crash_trace::install("orvisk-cli");
  std::vector<std::string> words(argv, argv + argc);
  return orvisk_cli::run(words);
}
