/*
 * Builds error values from errno numbers and std::error_code, and turns an error into three forms:
 * a sentence for the user, a debug text and a key into the message catalog. I/O failures are first
 * sorted into a few kinds, and that kind then steers the wording and the key. Each of the three
 * forms is a visitor over the stored variant, and an error that wraps a diagnostic passes the
 * request on to it.
 */
#include "sacd_core/base/error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "sacd_core/base/debug_text.hpp"

namespace sacd_core::error {
namespace {

// ENOTDIR counts as not found, since a path that runs through a plain file leads nowhere. EROFS
// counts as denied, because a read-only file system refuses the write much like missing rights do.
SacdError::Io::Kind kind_of_errno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return SacdError::Io::Kind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return SacdError::Io::Kind::PermissionDenied;
    default:
      return SacdError::Io::Kind::Other;
  }
}

// strerror_r works on the caller's buffer and so does not share state between threads. The text is
// copied into a string because `buf` ends with this call.
std::string errno_text(int err) {
  char buf[256] = {};
  // GNU strerror_r returns the text, which may or may not live in `buf`.
  const char* s = strerror_r(err, buf, sizeof buf);
  return s != nullptr ? std::string(s) : fmt::format("error {}", err);
}

}  // namespace

std::string_view name(SacdError::Io::Kind k) {
  switch (k) {
    case SacdError::Io::Kind::NotFound: return "NotFound";
    case SacdError::Io::Kind::PermissionDenied: return "PermissionDenied";
    case SacdError::Io::Kind::Other: return "Other";
  }
  // Covers values outside the enumerators, which read as Other.
  return "Other";
}

// Keeps the number beside the kind, so ENOENT becomes NotFound with code 2 and the system's own
// text. The presence of a code later decides the catalog key.
SacdError SacdError::from_errno(int err) { return Io{kind_of_errno(err), err, errno_text(err)}; }

SacdError SacdError::from_error_code(const std::error_code& ec) {
  // In both categories the value is an errno number on this platform, so it can take the same
  // route as a plain errno.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return from_errno(ec.value());
  }
  // The number of a foreign category would be misleading as an errno, so no code is stored and
  // only its message is kept.
  Io io{Io::Kind::Other, std::nullopt, ec.message()};
  // Comparing with std::errc asks the categories whether the codes are equivalent, so a foreign
  // code can still match even though its number differs.
  if (ec == std::errc::no_such_file_or_directory) io.kind = Io::Kind::NotFound;
  if (ec == std::errc::permission_denied) io.kind = Io::Kind::PermissionDenied;
  return io;
}

// std::visit needs an overload for each alternative, so a new kind of error does not compile until
// all three visitors in this file handle it.
std::string SacdError::display() const {
  struct Visitor {
    std::string operator()(const Io& e) const {
      switch (e.kind) {
        case Io::Kind::NotFound:
          return "The file could not be found - it may have been moved or deleted.";
        case Io::Kind::PermissionDenied:
          return "Access to the file was denied - it may be open in another program, or read-only.";
        case Io::Kind::Other:
          break;
      }
      // Only this kind shows the system's text; the two cases above replace it with a fixed
      // sentence.
      return "Could not access the file: " + e.message;
    }
    std::string operator()(const NotSacd&) const {
      return "This file is not a SACD disc image - it has no SACD master directory. Make sure it is "
             "an SACD ISO, not a CD, DVD or Blu-ray image.";
    }
    std::string operator()(const Truncated&) const {
      return "This ISO is incomplete or damaged - it ends before the disc structures the reader "
             "needs. It may be a partial download or a corrupted copy.";
    }
    std::string operator()(const Malformed& e) const { return e.text; }
    std::string operator()(const IsoMissing& e) const {
      // The three hex escapes are the UTF-8 bytes of the ellipsis character.
      return "the original ISO is no longer at " + e.path +
             " - use \"Locate ISO\xE2\x80\xA6\" to point at where it is now";
    }
    // The sentence here is the diagnostic's debug text; a translated one has to be looked up
    // through catalog_key.
    std::string operator()(const Localized& e) const { return e.diag.debug(); }
  };
  return std::visit(Visitor{}, value_);
}

// Unlike display, this quotes and escapes the stored texts, so control characters stay visible. An
// I/O error with code 2 reads as Io { kind: NotFound, code: 2, message: "..." }, and the code part
// disappears when there is none.
std::string SacdError::debug() const {
  struct Visitor {
    std::string operator()(const Io& e) const {
      std::string code = e.code ? fmt::format(", code: {}", *e.code) : std::string();
      return fmt::format("Io {{ kind: {}{}, message: {} }}", name(e.kind), code,
                         debug_text::quoted(e.message));
    }
    std::string operator()(const NotSacd&) const { return "NotSacd"; }
    std::string operator()(const Truncated&) const { return "Truncated"; }
    std::string operator()(const Malformed& e) const {
      return "Malformed(" + debug_text::quoted(e.text) + ")";
    }
    std::string operator()(const IsoMissing& e) const {
      return "IsoMissing(" + debug_text::quoted(e.path) + ")";
    }
    std::string operator()(const Localized& e) const { return "Localized(" + e.diag.debug() + ")"; }
  };
  return std::visit(Visitor{}, value_);
}

// Returns the catalog key of the message. An empty result means that the error has no entry and
// carries its own free text, so callers must be ready for it.
std::optional<std::string_view> SacdError::catalog_key() const {
  struct Visitor {
    std::optional<std::string_view> operator()(const Io& e) const {
      switch (e.kind) {
        case Io::Kind::NotFound: return "diag.io_not_found";
        case Io::Kind::PermissionDenied: return "diag.io_permission_denied";
        case Io::Kind::Other: break;
      }
      // Two keys are needed because an error from a foreign category has no number to show.
      return e.code ? "diag.io_other" : "diag.io_other_no_code";
    }
    std::optional<std::string_view> operator()(const NotSacd&) const { return "diag.not_sacd"; }
    std::optional<std::string_view> operator()(const Truncated&) const { return "diag.truncated"; }
    std::optional<std::string_view> operator()(const Malformed&) const { return std::nullopt; }
    std::optional<std::string_view> operator()(const IsoMissing&) const { return "diag.iso_missing"; }
    // The key varies with the wrapped diagnostic, and for an unreadable area sector with its I/O
    // kind as well.
    std::optional<std::string_view> operator()(const Localized& e) const { return e.diag.key(); }
  };
  return std::visit(Visitor{}, value_);
}

// Guards the noexcept move constructor below: an alternative that may throw while moving would
// otherwise end the program at run time.
static_assert(std::is_nothrow_move_constructible_v<SacdError::Value>);
SacdError::SacdError(const SacdError&) = default;
SacdError::SacdError(SacdError&&) noexcept = default;
SacdError& SacdError::operator=(const SacdError&) = default;
SacdError& SacdError::operator=(SacdError&&) noexcept = default;
SacdError::~SacdError() = default;
bool SacdError::operator==(const SacdError&) const = default;

}  // namespace sacd_core::error
