#pragma once
// Disc documentation: the plain-text image map that accounts for every sector
// of an image and opens its service structures field by field.
//
// Flow: every describer turns the bytes of one block (a sector, or sectors
// back to back) into `sector_desc::FieldInstance` rows, then hands them to
// `sector_desc::tile`, which sorts them and fills every byte no field names
// with an "(unclaimed)" row, and, where the standard gives the tail of a
// structure no content, to `mark_spec_undefined_from`. A described block
// therefore covers each of its bytes exactly once outside alias rows, and
// a printer can show it row by row. Describers read what is recorded and
// validate nothing; bytes past the buffer never fault, they only shorten or
// empty a value. Nothing here writes to an image.
#include "sacd_core/doc/field.hpp"
