#pragma once
// The JSON the desktop program's back end answers its page with: one writer
// per record, keys in the fixed order the page and its tests rely on, compact
// (no spaces or line breaks), text other than ASCII written as UTF-8. The
// writers never throw: a text that is not valid UTF-8 is written with
// replacement characters.
#include <string>

#include <nlohmann/json.hpp>

#include "orvisk/album.hpp"
#include "orvisk/disc_map.hpp"
#include "orvisk/scan.hpp"
#include "sacd_core/describe/disc_model.hpp"

namespace orvisk::wire {

using Json = nlohmann::ordered_json;

Json area_info(const sacd_core::disc_model::AreaInfo& area);
Json disc_warning(const sacd_core::disc_model::DiscWarning& warning);
Json conformance_finding(const model::ConformanceFinding& finding);
Json album(const model::Album& album);
Json editable_meta(const disc_map::EditableMeta& meta);
// One row of the library list; a row with an error carries "" and false in
// every other field and its sentence twice: as text and as a message.
Json scan_entry(const model::ScanEntry& entry);

// The compact text of a value.
std::string dump(const Json& value);

}  // namespace orvisk::wire
