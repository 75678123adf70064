#pragma once
// The images a save or a restore of this program is writing right now. A
// verification or an audio check holds no write lock, so it asks here first:
// reading an image halfway through its write would report damage that is
// not there, or a disc that is not the one being saved.
#include <filesystem>

namespace orvisk::bridge {

// Marks `image` as being written for the guard's lifetime.
class ImageBeingWritten {
 public:
  explicit ImageBeingWritten(std::filesystem::path image);
  ~ImageBeingWritten();
  ImageBeingWritten(const ImageBeingWritten&) = delete;
  ImageBeingWritten& operator=(const ImageBeingWritten&) = delete;

 private:
  std::filesystem::path image_;
};

// Whether a write of this program is under way on the same file as `image`.
bool being_written(const std::filesystem::path& image);

}  // namespace orvisk::bridge
