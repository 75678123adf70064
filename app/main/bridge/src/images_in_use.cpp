/*
 * Keeps the list of images this program is writing: an ImageBeingWritten adds its path for as long
 * as it lives, and being_written asks the list, all under one mutex.
 */
#include "orvisk_bridge/images_in_use.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "sacd_core/safety/restore.hpp"

namespace orvisk::bridge {
namespace {

std::mutex images_in_use_mutex;
std::vector<std::filesystem::path> images_in_use;

}  // namespace

ImageBeingWritten::ImageBeingWritten(std::filesystem::path image) : image_(std::move(image)) {
  const std::lock_guard lock(images_in_use_mutex);
  images_in_use.push_back(image_);
}

ImageBeingWritten::~ImageBeingWritten() {
  const std::lock_guard lock(images_in_use_mutex);
  // Takes out one entry only, so a second writer of the same path stays listed.
  const auto it = std::ranges::find(images_in_use, image_);
  if (it != images_in_use.end()) images_in_use.erase(it);
}

bool being_written(const std::filesystem::path& image) {
  const std::lock_guard lock(images_in_use_mutex);
  return std::ranges::any_of(images_in_use,
                             [&](const std::filesystem::path& p) { return sacd_core::backup::same_path(p, image); });
}

}  // namespace orvisk::bridge
