#pragma once
// Laying the disc out again: everything that decides where the structures
// of an edited disc go and rewrites the pointers that name them.
//
// Flow: a disc's regions are compiled into one flat image description, its
// pointers and mirrors are checked against each other, and when an edit makes
// an area's text outgrow its place the areas behind it move; the bridge file
// systems in front of the SACD area then move with them through the windows
// of `bridge_windows` and the fs transform. Layout works on the disc in
// memory and returns new regions or a refusal (ReflowError); it writes no
// file.
#include "sacd_core/layout/bridge_windows.hpp"
