#pragma once
// The name of a part file: the file an archive entry is written to beside its target before it
// takes the target's place. One rule for both platforms, so that a part file left by a launcher
// that ended before it could remove it is known by its name, and by the process it names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::platform {

// ".morvane-<process>-<number>.part": the id of the writing process and that process's count of
// part files, both decimal without leading zeros. Hidden, and short whatever the target's name.
std::string part_file_name(std::uint32_t process_id, std::uint64_t number);

// The id of the process that a part file's name names; nothing for every other name, among them
// names that merely begin the same way.
std::optional<std::uint32_t> part_file_process(std::string_view name);

}  // namespace morvane::platform
