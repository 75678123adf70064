#pragma once
// Sentences for the disc model's errors, in the user's language.
#include <string>

#include "orvisk/loc_msg.hpp"
#include "sacd_core/base/error.hpp"
#include "sacd_core/base/fs_error.hpp"
#include "sacd_core/records/reflow.hpp"

namespace orvisk::diag_render {

// The error as a deferred message: a catalog key with plain-text arguments,
// or, for a malformed structure, its English text unchanged.
loc_msg::LocMsg error_msg(const sacd_core::error::SacdError& error);

// The error's sentence in the active user-interface language. An
// input/output error of the other kind whose code the system knows
// ("diag.io_other") reads with the system's own text for the code as well
// ("diag.io_other_system": "... Too many levels of symbolic links (error
// code 40).").
std::string render_error(const sacd_core::error::SacdError& error);

// A re-layout refusal as one sentence in the active language. Carried
// technical texts (messages, block and pointer names) stay English.
std::string render_reflow_error_localized(const sacd_core::reflow::ReflowError& error);

// A bridge file-system error as one sentence in the active language.
std::string render_fs_error_localized(const sacd_core::fs::error::FsError& error);

}  // namespace orvisk::diag_render
