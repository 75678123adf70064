#pragma once
// Write safety: what protects an image while this program writes it.
//
// Flow: before a write, `backup::create_backup` (changed sectors) or
// `backup::create_full_file_backup_with_progress` (whole image) makes a
// backup folder (manifest.hpp fixes its form) and returns it only once every
// byte is on the storage device; `backup::attach_baseline` stores the
// catalogue results taken before the write. `marker::arm` then leaves an
// unfinished-write marker beside the image naming that folder, and only a
// write proven good (or rolled back and proven) clears it. `marker::guard_for`
// refuses a new write while any marker may concern the image.
// `backup::restore_inner` puts an image back from a folder after proving the
// folder whole and the image the right disc, and proves every byte it wrote.
#include "sacd_core/safety/backup.hpp"    // IWYU pragma: export
#include "sacd_core/safety/hash.hpp"      // IWYU pragma: export
#include "sacd_core/safety/manifest.hpp"  // IWYU pragma: export
#include "sacd_core/safety/marker.hpp"    // IWYU pragma: export
#include "sacd_core/safety/progress.hpp"  // IWYU pragma: export
#include "sacd_core/safety/restore.hpp"   // IWYU pragma: export
