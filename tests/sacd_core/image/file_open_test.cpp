// Opening an image: only a regular file is taken, and nothing blocks on a
// FIFO without a writer. Every reader opens through this layer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "kit/temp.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/image/read.hpp"

namespace {

using sacd_core::diag::Diag;
using sacd_core::error::SacdError;
using sacd_core::fs::ByteSource;
using sacd_core::fs::FsError;

// A folder holding one of each kind of thing a path can name.
struct Things {
  // Members are initialised in the order they are declared, so the folder must stay first: the
  // paths below are built from it.
  kit::TempDir dir{"file-open"};
  std::filesystem::path file = dir / "plain.iso";
  std::filesystem::path fifo = dir / "fifo.iso";
  std::filesystem::path socket = dir / "socket.iso";
  std::filesystem::path loop = dir / "loop.iso";
  std::filesystem::path link_to_file = dir / "link.iso";
  int socket_fd = -1;

  Things() {
    // 5000 bytes is the size the tests expect back, and the last byte is checked too.
    std::ofstream(file, std::ios::binary) << std::string(5000, 'x');
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test.
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and the copy leaves out the last byte, so the path stays terminated.
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    // It is bind that creates the socket's entry in the folder.
    if (socket_fd < 0 || ::bind(socket_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("socket failed");
    // The two links point at each other, so following either ends in ELOOP. The first can be made
    // before its target exists.
    std::filesystem::create_symlink(dir / "loop2.iso", loop);
    std::filesystem::create_symlink(loop, dir / "loop2.iso");
    std::filesystem::create_symlink(file, link_to_file);
  }
  ~Things() { ::close(socket_fd); }
};

const SacdError NOT_REGULAR = SacdError::localized(Diag::PathIsNotARegularFile{});
const SacdError FOLDER = SacdError::localized(Diag::PathIsADirectory{});

// The refusals are compared as whole errors, so a folder, a special file and a failed system call
// must stay distinguishable.
TEST(OpenRegular, TakesOnlyRegularFilesAndNeverBlocks) {
  Things t;
  struct Case {
    std::filesystem::path path;
    std::optional<SacdError> error;  // nothing: opened
  };
  // A link to a regular file counts as that file; the looping link and the missing path keep their
  // errno.
  const Case cases[] = {
      {t.file, std::nullopt},
      {t.link_to_file, std::nullopt},
      {t.fifo, NOT_REGULAR},
      {t.socket, NOT_REGULAR},
      {"/dev/null", NOT_REGULAR},
      {t.dir.path(), FOLDER},
      {t.dir / "missing.iso", SacdError::from_errno(ENOENT)},
      {t.loop, SacdError::from_errno(ELOOP)},
  };
  for (const auto& c : cases) {
    auto opened = sacd_core::file::open_regular(c.path);
    if (!c.error) {
      ASSERT_TRUE(opened.has_value()) << c.path << ": " << opened.error().debug();
      EXPECT_EQ(opened->size, 5000u);
      ::close(opened->fd);
    } else {
      ASSERT_FALSE(opened.has_value()) << c.path;
      EXPECT_EQ(opened.error(), *c.error) << c.path;
    }
    // ReadFile and the importer open through the same door.
    auto read_file = sacd_core::file::ReadFile::open(c.path);
    EXPECT_EQ(read_file.has_value(), !c.error) << c.path;
    if (read_file) {
      EXPECT_EQ(read_file->size(), 5000u);
    }
    // The importer must hand on the same error unchanged, not one of its own.
    if (c.error) {
      auto imported = sacd_core::read::import_iso(c.path);
      ASSERT_FALSE(imported.has_value()) << c.path;
      EXPECT_EQ(imported.error(), *c.error) << c.path;
    }
  }
}

// Getting past a FIFO without waiting must leave no trace on the descriptor of a regular file.
TEST(OpenRegular, ReadsAfterwardsAreOrdinaryBlockingReads) {
  Things t;
  auto file = sacd_core::file::ReadFile::open(t.file);
  ASSERT_TRUE(file.has_value());
  std::vector<std::uint8_t> buf(5000);
  ASSERT_TRUE(file->read_exact_checked(buf).has_value());
  EXPECT_EQ(buf[4999], 'x');
  auto opened = sacd_core::file::open_regular(t.file);
  ASSERT_TRUE(opened.has_value());
  // F_GETFL returns the status flags of the open file, so this fails if O_NONBLOCK is still set
  // when the caller gets the descriptor.
  EXPECT_EQ(::fcntl(opened->fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(opened->fd);
}

// ByteSource reports the same refusals in its own error type, which carries text: a fixed sentence
// for special files and the strerror text for a folder or a missing path.
TEST(ByteSourceOpen, RefusesWhatIsNotARegularFile) {
  Things t;
  const std::string not_regular = "not a regular file (a pipe, a device or a socket)";
  struct Case {
    std::filesystem::path path;
    std::optional<FsError> error;
  };
  const Case cases[] = {
      {t.file, std::nullopt},
      {t.fifo, FsError::io(not_regular)},
      {t.socket, FsError::io(not_regular)},
      {"/dev/zero", FsError::io(not_regular)},
      {t.dir.path(), FsError::io(std::strerror(EISDIR))},
      {t.dir / "missing.iso", FsError::io(std::strerror(ENOENT))},
  };
  for (const auto& c : cases) {
    auto src = ByteSource::open(c.path);
    if (!c.error) {
      ASSERT_TRUE(src.has_value()) << c.path;
      EXPECT_EQ(src->len(), 5000u);
    } else {
      ASSERT_FALSE(src.has_value()) << c.path;
      EXPECT_EQ(src.error(), *c.error) << c.path;
    }
  }
}

}  // namespace
