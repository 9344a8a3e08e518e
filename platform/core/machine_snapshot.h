// The process's view of the current machine: its root and its OS profile, read once and
// kept until the environment names another machine or the profile record changes.
#pragma once

namespace nx::machine::detail {

// Tells every thread that a profile record was rewritten by this process: the next
// profile() reads it again. Called by writeProfile after the record is in place.
void profileRewritten();

}  // namespace nx::machine::detail
