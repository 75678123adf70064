/*
 * Writes the bytes to a uniquely named file in the temporary directory and unlinks it in the
 * destructor, so the path is good only while the object lives.
 */
#pragma once
// The fuzz input as a temporary file, for the readers that take a path.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

class InputFile {
 public:
  InputFile(const std::uint8_t* data, std::size_t size) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvisk_fuzz_XXXXXX").string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      // A write may take fewer bytes than asked, so the loop resumes at done.
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    path_ = tmpl;
  }
  // A copy would unlink the file while the other still names it.
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { ::unlink(path_.c_str()); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace fuzz
