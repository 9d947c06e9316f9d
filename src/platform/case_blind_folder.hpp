#pragma once
// Whether a local folder finds a name whatever the case of its letters, as
// a FAT or exFAT stick, a folder with case folding or a mounted share does.
// No file system type says it reliably (a FUSE mount hides what it is, case
// folding is a flag per folder), so the folder is asked by a file of ours.
#include <string>

#include "domain/result.hpp"

namespace varnwick::platform {

// Looks at the deepest folder of `folder` that exists (a copy may make the
// rest): makes one of our temporary files there, looks it up under the same
// name with every letter's case turned, and removes it.
Result<bool> folder_ignores_case(const std::string& folder);

}  // namespace varnwick::platform
