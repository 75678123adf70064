#pragma once
// The write gate: whether a written image may stand.
//
// Flow: after a write, `roundtrip::typed_regions_match_with` re-emits every
// typed and in-memory region of the layout and compares it with the file
// (roundtrip.hpp); a rebuilt image also proves every copied stretch through
// `roundtrip::opaque_hashes` on the old and the new file. Then the catalogue
// runs again and `writegate::delta` compares it with the baseline taken
// before the write, excusing the checks that the declared changes of
// `WritePath::in_place_for` (or a rebuild) may turn inapplicable
// (writegate.hpp). After a restore, `compare_to_baseline` tells whether the
// image answers the stored baseline as before.
#include "sacd_core/gate/roundtrip.hpp"  // IWYU pragma: export
#include "sacd_core/gate/writegate.hpp"  // IWYU pragma: export
