#pragma once
// Metadata edits: the typed edits both front ends speak and the plans that
// order them.
//
// Flow: an edit plan is validated against the parsed disc, each edit picks
// the text channel and character set its text goes to, and the plan is
// applied to the disc's records in memory, asking the layout wing for room
// when a text no longer fits. Every refusal is an EditError naming what was
// refused and why; an edit never touches the image file, which only the save
// pipeline writes.
