#pragma once
// The failure texts of one document, in the order met. A damaged image can
// fail on millions of sectors, so past a memory budget the texts go to an
// unnamed temporary file and come back from it in order when the totals are
// written.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sacd_core/io/write.hpp"

namespace sacd_core::disc_doc::detail {

class FailureList {
 public:
  // Texts beyond `memory_budget` bytes go to a file in the temporary folder.
  explicit FailureList(std::size_t memory_budget = std::size_t{1} << 20);

  void add(std::string_view text);
  std::uint64_t size() const { return count_; }
  // Calls `each` with every text in order; stops at the first false.
  void for_each(const std::function<bool(std::string_view)>& each) const;
  // Whether some texts live in the spill file.
  bool spilled() const { return spill_.is_open(); }

 private:
  std::size_t budget_;
  std::size_t held_ = 0;
  std::uint64_t count_ = 0;
  std::vector<std::string> memory_;
  std::size_t early_ = 0;  // texts held before the spill began
  io::File spill_;
  std::uint64_t spill_bytes_ = 0;
  bool spill_failed_ = false;
};

}  // namespace sacd_core::disc_doc::detail
