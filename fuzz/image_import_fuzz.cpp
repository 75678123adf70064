// The image import over any table of contents, then what `verify` makes of
// the disc: its description and the whole check catalogue, whose checks
// read the image again each their own way. The input is laid into an
// otherwise empty image from the first Master TOC sector on, so the fuzzer
// works on the Master TOC, its texts, the area TOC blocks and the audio they
// point to.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "input_file.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/image/read.hpp"

namespace {

// Where the Master TOC starts, in bytes.
constexpr off_t kMasterTocOffset = 510 * 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InputFile file(nullptr, 0);
  const int fd = ::open(file.path().c_str(), O_WRONLY);
  if (fd < 0) std::abort();
  // The sectors before the Master TOC stay a hole: the import never parses them.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, kMasterTocOffset + static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  if (size == 0 && ::ftruncate(fd, kMasterTocOffset) != 0) std::abort();
  ::close(fd);
  auto disc = sacd_core::read::import_iso(file.path());
  if (!disc || disc->is_not_an_image()) return 0;
  (void)sacd_core::describe::DiscDescription::from_disc(*disc);
  (void)sacd_core::conformance::registry::validate_targets(*disc, file.path(), {});
  return 0;
}
