#pragma once
// Saving a framework file whole or not at all.
#include <string>

namespace noxfw {

// Writes the content to a temporary file beside the target and renames it
// over the target, so a failed save leaves the old file as it was. On failure
// errno tells why.
bool writeAtomically(const std::string& target, const std::string& content);

}  // namespace noxfw
