#pragma once
// What saving an edited disc changes besides the fields the user named:
// mirrors brought back into line, damaged or empty text fields that could not
// be carried over, list pointers that named nothing and were cleared. The
// save preview and report word each side effect; nothing here fails or reads
// anything but the two discs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sacd_core/edit/plan.hpp"
#include "sacd_core/image/read.hpp"

namespace sacd_core::edit {

struct Collateral {
  enum class ListKind : std::uint8_t { IndexList, WebLinkList };

  // A Master Text field whose stored position was damaged is absent after
  // the edit. `locale` is the source channel, `position` the damaged one.
  struct DamagedFieldDropped {
    std::uint8_t locale{};
    Language language{};
    MasterField field{};
    std::uint16_t position{};
    bool operator==(const DamagedFieldDropped&) const = default;
  };
  // The area's TOC-2 copy differed from TOC-1 before and agrees after; the
  // kind is unknown when neither disc has a TOC-1 Area TOC for the area.
  struct AreaMirrorResynced {
    std::size_t area{};
    std::optional<area_toc::AreaKind> area_kind;
    // The typed members whose copies differed ("Area_TOC", "Track_Text",
    // ...); TOC-1, the main copy, is the one kept.
    std::vector<std::string> members{};
    bool operator==(const AreaMirrorResynced&) const = default;
  };
  // A set of copies that differed (the Master TOC, a Master Text channel,
  // the Manufacturer sectors, an area's two tables of contents): the copy
  // kept, and each copy the save rewrites from it with why it lost.
  struct CopyKept {
    enum class Set : std::uint8_t { MasterToc, MasterText, Manufacturer, AreaToc };
    struct Rewritten {
      std::uint64_t lsn{};
      bool parses = true;
      std::string failed_check;  // the first record check it fails; empty when it only disagreed
      bool operator==(const Rewritten&) const = default;
    };
    Set set{};
    std::size_t index{};  // the Master Text channel or the area, from 0
    std::optional<area_toc::AreaKind> area_kind;
    std::uint64_t kept_lsn{};
    std::size_t agreeing{};  // how many other copies hold the kept one's bytes
    std::vector<Rewritten> rewritten{};
    std::vector<std::string> members{};  // an area's members that differed
    bool operator==(const CopyKept&) const = default;
  };
  // A Master Text field that held an empty string is absent after the edit.
  struct EmptyFieldDropped {
    std::uint8_t locale{};
    Language language{};
    MasterField field{};
    bool operator==(const EmptyFieldDropped&) const = default;
  };
  // An Area_Text field that decoded to nothing is absent after the edit.
  struct EmptyAreaFieldDropped {
    std::uint8_t area_locale{};
    Language language{};
    std::size_t area{};
    AreaTextField field{};
    bool operator==(const EmptyAreaFieldDropped&) const = default;
  };
  // A list pointer at or before the Track Text pointer was set before and is
  // 0 after; for the index list, how many tracks lost Index_List_Present.
  struct StaleListPointerCleared {
    ListKind list{};
    area_toc::AreaKind area_kind{};
    std::size_t area{};
    std::uint32_t cleared_flags{};
    bool operator==(const StaleListPointerCleared&) const = default;
  };

  std::variant<DamagedFieldDropped, AreaMirrorResynced, EmptyFieldDropped, EmptyAreaFieldDropped,
               StaleListPointerCleared, CopyKept>
      value;

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const Collateral&) const = default;
};

// The side effects of turning `source` into `edited`, in this order: Master
// Text fields dropped (damaged, then empty, channel by channel), empty
// Area_Text fields dropped, TOC-2 copies resynced, stale list pointers
// cleared. A channel is followed to the edited disc by its language and
// character set; a channel without a counterpart, and a record missing on
// either side, yield nothing.
std::vector<Collateral> collateral_of_edit(const read::Disc& source, const read::Disc& edited);

// The distinct disc-level channels the plan's text edits name
// (`disc_text_channel`), in increasing order.
std::vector<std::uint8_t> plan_text_locales(const std::vector<MetadataEdit>& edits);

}  // namespace sacd_core::edit
