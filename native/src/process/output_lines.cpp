#include "process/output_lines.hpp"

namespace morvane {

void LineSplitter::emit(std::string_view line) {
    // Only the carriage return that stood before a line feed goes.
    if (line.ends_with('\r')) line.remove_suffix(1);
    sink_(line);
}

void LineSplitter::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            pending_.append(bytes);
            return;
        }
        if (pending_.empty()) {
            emit(bytes.substr(0, end));
        } else {
            pending_.append(bytes.substr(0, end));
            emit(pending_);
            pending_.clear();
        }
        bytes.remove_prefix(end + 1);
    }
}

void LineSplitter::finish() {
    if (pending_.empty()) return;
    std::string last = std::move(pending_);
    pending_.clear();
    sink_(last);
}

}  // namespace morvane
