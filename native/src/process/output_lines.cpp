#include "process/output_lines.hpp"

#include "text/utf8.hpp"

namespace morvane {

// A whole line: without the carriage return before its line feed, in pieces that fit.
void LineSplitter::finish_line(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    while (line.size() > max_piece_) {
        const std::size_t end = utf8_cut_before(line, max_piece_);
        sink_(line.substr(0, end));
        line.remove_prefix(end);
    }
    sink_(line);
}

// Keeps the unfinished line, handing over pieces as soon as it outgrows the limit. One byte more
// is held, so that a carriage return can wait for its line feed and the line end never leaves an
// empty piece behind.
void LineSplitter::hold(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t start = 0;
    while (pending_.size() - start > max_piece_ + 1) {
        const std::string_view rest = std::string_view(pending_).substr(start);
        const std::size_t end = utf8_cut_before(rest, max_piece_);
        sink_(rest.substr(0, end));
        start += end;
    }
    pending_.erase(0, start);
}

void LineSplitter::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            hold(bytes);
            return;
        }
        if (pending_.empty()) {
            finish_line(bytes.substr(0, end));
        } else {
            pending_.append(bytes.substr(0, end));
            finish_line(pending_);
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
