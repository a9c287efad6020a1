/*
 * Builds a part file name from a process id and a count, and reads the process id back out of a
 * name, taking only a name that part_file_name itself could have written.
 */
#include "platform/part_file_name.hpp"

#include <charconv>

namespace morvane::platform {

namespace {

constexpr std::string_view prefix = ".morvane-";
constexpr std::string_view suffix = ".part";

// A whole decimal number as std::to_string writes one: digits only, no sign, no leading zero,
// within the type's range.
template <typename Number>
std::optional<Number> plain_decimal(std::string_view digits) {
    // A leading zero is refused because std::to_string never writes one: "07" is not accepted, "7"
    // and "0" are.
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars reports an error for a number past the type's range, so "4294967296" gives
    // nothing for a 32-bit process id.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string part_file_name(std::uint32_t process_id, std::uint64_t number) {
    return std::string(prefix) + std::to_string(process_id) + "-" + std::to_string(number) + std::string(suffix);
}

std::optional<std::uint32_t> part_file_process(std::string_view name) {
    if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size())
        return std::nullopt;
    // The size check above keeps this length from going below zero.
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dash = middle.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto process = plain_decimal<std::uint32_t>(middle.substr(0, dash));
    // Process id 0 is refused, and the count after the dash must be well formed too:
    // ".morvane-42-7.part" gives 42, while ".morvane-42-07.part" and ".morvane-0-7.part" give
    // nothing.
    if (!process || *process == 0 || !plain_decimal<std::uint64_t>(middle.substr(dash + 1))) return std::nullopt;
    return process;
}

}  // namespace morvane::platform
