#pragma once
// Cutting a byte stream into lines as it arrives.
#include <functional>
#include <string>
#include <string_view>

namespace morvane {

// A line ends at a line feed; the line feed and one carriage return directly before it are
// dropped. Bytes after the last line feed form a last line, unchanged, when the stream ends.
class LineSplitter {
public:
    using Sink = std::function<void(std::string_view line)>;

    explicit LineSplitter(Sink sink) : sink_(std::move(sink)) {}

    void feed(std::string_view bytes);
    // The stream has ended: hands over an unfinished last line, if there is one.
    void finish();

private:
    void emit(std::string_view line);

    Sink sink_;
    std::string pending_;
};

}  // namespace morvane
