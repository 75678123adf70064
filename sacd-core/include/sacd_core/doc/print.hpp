#pragma once
// The document's writer and the printing of one described block: a title
// line, a row per field with its bit rows and its mandatory or optional
// mark, and the block's two byte counts. Columns are padded by characters,
// not bytes, so section signs and Cyrillic keep the rows aligned.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "sacd_core/doc/describe_block.hpp"
#include "sacd_core/doc/doc_text.hpp"

namespace sacd_core::disc_doc {

// Where a document goes. Writes may fail; the document goes on all the same
// and only the final flush decides, so a sink that failed in the middle must
// report it again at the flush.
class DocSink {
 public:
  virtual ~DocSink() = default;
  virtual std::error_code write(std::string_view text) = 0;
  virtual std::error_code flush() = 0;
};

// Takes everything and keeps nothing: a document built only for its counts.
class NullSink final : public DocSink {
 public:
  std::error_code write(std::string_view) override { return {}; }
  std::error_code flush() override { return {}; }
};

enum class Align { Left, Right };
// `text` padded with spaces to `width` characters (UTF-8 code points);
// longer texts stay whole.
std::string pad(std::string_view text, std::size_t width, Align align);

}  // namespace sacd_core::disc_doc

namespace sacd_core::disc_doc::describe {

// Prints `block`, whose first sector is `lsn`, with every line indented by
// `indent`. The first write error ends the printing and is returned.
std::error_code print_described(const DescribedBlock& block, std::uint64_t lsn, std::string_view indent,
                                const text::DocText& text, DocSink& out);

}  // namespace sacd_core::disc_doc::describe
