#pragma once
// Cutting a byte stream into lines as it arrives.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace morvane {

// The longest piece of a line that is handed over: a line without an end in sight is not held
// whole (about one piece of it is held at most).
inline constexpr std::size_t max_held_line_bytes = 64 * 1024;

// A line ends at a line feed; the line feed and one carriage return directly before it are
// dropped. Bytes after the last line feed form a last line, unchanged, when the stream ends.
// A line longer than `max_piece` bytes is handed over in pieces of at most that many bytes, cut
// before a UTF-8 character rather than inside it where one can be; no byte is lost.
class LineSplitter {
public:
    using Sink = std::function<void(std::string_view line)>;

    explicit LineSplitter(Sink sink, std::size_t max_piece = max_held_line_bytes)
        : sink_(std::move(sink)), max_piece_(max_piece < 4 ? 4 : max_piece) {}

    void feed(std::string_view bytes);
    // The stream has ended: hands over an unfinished last line, if there is one.
    void finish();

private:
    void finish_line(std::string_view line);
    void hold(std::string_view bytes);

    Sink sink_;
    std::size_t max_piece_;
    std::string pending_;
};

}  // namespace morvane
