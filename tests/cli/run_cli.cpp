/*
 * Starts programs as child processes and returns what they printed, how they ended and how much
 * memory they took. `spawn` sets up pipes, words and environment, `collect` reads the pipes empty
 * and reaps the child, and `run` chains the two for the `run_*` helpers that start a child;
 * `Background` keeps them apart so a test can act in between. `run_in_process` starts no child and
 * swaps the program's shared streams for memory instead. The remaining helpers hash files and
 * split captured text into lines, words and proposed commands.
 */
#include "run_cli.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "orvisk_cli/cli.hpp"

extern char** environ;

namespace cli_test {

namespace {

// The test's environment with `overrides` set.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Without a '=', `find` gives npos and the whole entry counts as the name.
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [n, v] : overrides) replaced = replaced || n == name;
    if (!replaced) out.push_back(entry);
  }
  for (const auto& [n, v] : overrides) out.push_back(n + "=" + v);
  return out;
}

// A started child and the read ends of its pipes. It has no destructor: whoever holds it must pass
// it to `collect`, which closes the descriptors and reaps the child.
struct Spawned {
  pid_t pid = 0;
  int out_fd = -1;  // -1 when standard output goes to a file
  int err_fd = -1;
};

Spawned spawn(const std::vector<std::string>& prefix, const std::vector<std::string>& args,
              const std::string* stdout_path, const RunOptions& options = {},
              const std::string& program = ORVISK_CLI_BINARY) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_path != nullptr) {
    // No O_CREAT, so the file must already exist. The output pipe then carries nothing, and
    // `collect` finds only its end.
    posix_spawn_file_actions_addopen(&fa, 1, stdout_path->c_str(), O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  }
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  posix_spawn_file_actions_addclose(&fa, err_pipe[0]);
  // File actions run in the order added, so a relative `stdout_path` above is still opened from
  // the test's own folder.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.cwd.c_str());

  std::vector<std::string> words = prefix;
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  // `argv` points into the strings of `words`, which must not change or go away before the spawn;
  // `envp` depends on `env` in the same way.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  std::vector<std::string> env = environment_with(options.env);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  // The first word is the prefix's program if there is a prefix, else `program`. posix_spawn does
  // not search PATH, so it must be a path.
  int rc = posix_spawn(&pid, words.front().c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its write ends, or the pipes would never reach their end and `collect`
  // would wait forever.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error("spawn failed");
  return Spawned{pid, out_pipe[0], err_pipe[0]};
}

// Reads both streams to their ends, then reaps the child.
Result collect(const Spawned& child) {
  const pid_t pid = child.pid;
  Result r;
  std::array<pollfd, 2> fds{{{child.out_fd, POLLIN, 0}, {child.err_fd, POLLIN, 0}}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_fds = 2;
  char buf[65536];
  // Both pipes are drained together: reading one to its end first could hang once the child blocks
  // on the other, full one.
  while (open_fds > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) break;
    for (size_t i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and the stream is
      // retired below.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the slot stays in place and `i` still picks the
        // right sink.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this child alone, not a maximum over all children reaped so far.
  wait4(pid, &status, 0, &usage);
  r.peak_rss_kib = usage.ru_maxrss;
  // An exit with 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.signalled = WIFSIGNALED(status);
  return r;
}

Result run(const std::vector<std::string>& prefix, const std::vector<std::string>& args,
           const std::string* stdout_path, const RunOptions& options = {},
           const std::string& program = ORVISK_CLI_BINARY) {
  return collect(spawn(prefix, args, stdout_path, options, program));
}

}  // namespace

Background::Background(const std::vector<std::string>& args) {
  const Spawned child = spawn({}, args, nullptr);
  pid_ = child.pid;
  out_fd_ = child.out_fd;
  err_fd_ = child.err_fd;
}

Background::~Background() {
  // After `wait` the id is 0, and kill with id 0 would signal the test's whole process group.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  (void)wait();
}

// Call it at most once: `collect` closes both descriptors, and their numbers stay in the fields.
Result Background::wait() {
  const Result r = collect(Spawned{pid_, out_fd_, err_fd_});
  pid_ = 0;
  return r;
}

Result run_cli(const std::vector<std::string>& args) { return run({}, args, nullptr); }

Result run_cli(const std::vector<std::string>& args, const RunOptions& options) {
  return run({}, args, nullptr, options);
}

Result run_cli_to(const std::vector<std::string>& args, const std::string& stdout_path) {
  return run({}, args, &stdout_path);
}

Result run_cli_under(const std::vector<std::string>& prefix, const std::vector<std::string>& args) {
  return run(prefix, args, nullptr);
}

Result run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  return run({}, args, nullptr, options, program);
}

Result run_in_process(const std::vector<std::string>& args) {
  char *out_buf = nullptr, *err_buf = nullptr;
  size_t out_len = 0, err_len = 0;
  const orvisk_cli::Streams saved = orvisk_cli::streams();
  orvisk_cli::streams().out = open_memstream(&out_buf, &out_len);
  orvisk_cli::streams().err = open_memstream(&err_buf, &err_len);
  std::vector<std::string> words{"orvisk-cli"};
  words.insert(words.end(), args.begin(), args.end());
  Result r;
  r.code = orvisk_cli::run(words);
  // The memory streams settle their buffer and length on close, so this must come before the
  // copies below.
  std::fclose(orvisk_cli::streams().out);
  std::fclose(orvisk_cli::streams().err);
  orvisk_cli::streams() = saved;
  r.out.assign(out_buf, out_len);
  r.err.assign(err_buf, err_len);
  std::free(out_buf);
  std::free(err_buf);
  return r;
}

unsigned long long file_hash(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  unsigned long long h = 0xcbf29ce484222325ULL;
  char buf[65536];
  size_t n;
  // Bytes are taken as unsigned, since a negative char would also flip the upper bits of the hash.
  // An empty file yields the starting value.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(buf[i])) * 0x100000001b3ULL;
  std::fclose(f);
  return h;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline still counts, while a final newline adds no empty line:
    // "a\n\nb\n" gives "a", "" and "b".
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> shell_words(std::string_view line, const std::string& home) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from `word` being non-empty so that '' still yields an empty word: a "b c" '' gives
  // three words.
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) quote = 0; else word += c;
    } else if (c == ' ') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else if (!in_word && c == '~' && i + 1 < line.size() && line[i + 1] == '/') {
      // Only the tilde is replaced; the slash follows as an ordinary character, so ~/x with home
      // /h becomes /h/x.
      word += home;
      in_word = true;
    } else {
      in_word = true;
      if (c == '"' || c == '\'') quote = c; else word += c;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::vector<std::string> proposed_command(const std::string& err, const std::string& image) {
  for (const auto& line : lines_of(err)) {
    if (!line.starts_with("    orvisk-cli ")) continue;
    auto words = shell_words(line.substr(4));
    // Replaced after the split, so an image path with blanks stays one argument.
    for (auto& w : words)
      if (w == "<image.iso>") w = image;
    // The first matching line decides. The program name is dropped, so the rest can go straight to
    // `run_cli`.
    return {words.begin() + 1, words.end()};
  }
  return {};
}

}  // namespace cli_test
