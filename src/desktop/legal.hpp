#pragma once
// The legal documents installed with the program, opened with the user's
// default application, and the program's resource folder they live in.
#include <filesystem>
#include <string_view>

#include "runtime/result.hpp"

namespace brisel::desktop::legal {

// The folder of the running program's executable, or the reason it cannot
// be found ("cannot resolve the app's resources: ...").
Result<std::filesystem::path> resource_folder();

// The installed file for `which` ("license" or "notices") in `resources`,
// or the error text for the page.
Result<std::filesystem::path> document(std::string_view which, const Result<std::filesystem::path>& resources);

}  // namespace brisel::desktop::legal
