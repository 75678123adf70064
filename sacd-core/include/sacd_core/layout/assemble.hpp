#pragma once
// Writing a whole new image from a compiled layout: typed records are
// emitted, held bytes written as they are and opaque stretches copied from the
// source image. Everything goes into "<dest>.partial", created exclusively
// beside the destination, flushed to the storage device and only then renamed
// over the destination, so a failure never leaves a partial image under the
// destination's name. The source is never written, and a destination (or
// scratch name) that is the source itself is refused before anything exists.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>

#include "sacd_core/base/error.hpp"
#include "sacd_core/layout/compile.hpp"

namespace sacd_core::layout {

// Bytes written so far and the total (the sum of every region's length).
// Called at least once per MiB copied, and last with the total.
using AssembleProgress = std::function<void(std::uint64_t written, std::uint64_t total)>;

// The scratch file's name: the destination with ".partial" appended.
std::filesystem::path scratch_path(const std::filesystem::path& dest);

std::expected<void, error::SacdError> assemble_leaving_no_partial_with_progress(const DiscImage& image,
                                                                                const std::filesystem::path& dest,
                                                                                const AssembleProgress& progress);
std::expected<void, error::SacdError> assemble_leaving_no_partial(const DiscImage& image,
                                                                  const std::filesystem::path& dest);

}  // namespace sacd_core::layout
