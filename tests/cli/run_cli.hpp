#pragma once
// Runs the real orvisk-cli binary and captures what it prints.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli_test {

struct Result {
  std::string out;
  std::string err;
  int code = -1;
  long peak_rss_kib = 0;  // the child's peak resident set (getrusage's ru_maxrss)
  bool signalled = false;  // a signal ended the child (`code` is then 128 + its number)
};

// Runs orvisk-cli with `args` (the program path is added), no standard input.
Result run_cli(const std::vector<std::string>& args);

// What a run changes about the child it starts.
struct RunOptions {
  // Variables set in the child's environment, replacing any of the same name
  // (XDG_DATA_HOME and HOME point the trash at a test folder).
  std::vector<std::pair<std::string, std::string>> env;
  // The child's working folder (for relative paths); the test's own when empty.
  std::string cwd;
};
Result run_cli(const std::vector<std::string>& args, const RunOptions& options);

// The same with standard output sent to the file `stdout_path` (opened for
// writing, such as /dev/full) instead of being captured; `out` stays empty.
Result run_cli_to(const std::vector<std::string>& args, const std::string& stdout_path);

// The same run through another program: `prefix` (its path first, then its
// words) comes before orvisk-cli's path, as with setpriv.
Result run_cli_under(const std::vector<std::string>& prefix, const std::vector<std::string>& args);

// Runs another program of this build (its path), as run_cli runs orvisk-cli.
Result run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// Runs the program inside the test process (`args` without the program path)
// with its streams pointed at memory, so that a test can inject faults into
// the layers below it. `peak_rss_kib` stays 0.
Result run_in_process(const std::vector<std::string>& args);

// orvisk-cli started with `args` and left running, for tests that act on
// it while it works (stop it, signal it, change its files). The child is
// killed and reaped if the test does not wait for it.
class Background {
 public:
  explicit Background(const std::vector<std::string>& args);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  int pid() const { return pid_; }
  // Everything it printed, once it has ended.
  Result wait();

 private:
  int pid_ = 0;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// The lines of a captured stream, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// The words of a command line as a POSIX shell splits them: blanks separate
// words, double or single quotes group, and a word that begins with an
// unquoted "~/" starts in `home`.
std::vector<std::string> shell_words(std::string_view line, const std::string& home = "");

// The arguments of the command line a refusal on `err` proposes (a line
// four blanks in that runs orvisk-cli), with `image` put in for its
// "<image.iso>"; empty when it proposes none.
std::vector<std::string> proposed_command(const std::string& err, const std::string& image);

// FNV-1a 64 over the whole file: tests compare it before and after a run to
// prove that a command only read the image.
unsigned long long file_hash(const std::string& path);

}  // namespace cli_test
