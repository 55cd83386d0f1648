#pragma once
// `tolvpack new NAME`: a minimal source project to start from, which the player can play at once: one scene with
// a camera, two lights, a ground and a box that a behaviour turns and floats.

#include <filesystem>
#include <string>

namespace korvanix::tolvpack {

// Writes the project named `name` into `folder`, which must not exist or be empty; throws naming the problem.
void writeNewProject(const std::string& name, const std::filesystem::path& folder);

} // namespace korvanix::tolvpack
