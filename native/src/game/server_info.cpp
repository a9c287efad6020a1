#include "game/server_info.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fmt/format.h>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace morvane {

namespace {

// Refusal texts; each is followed by " at line L column C".
inline constexpr std::string_view expected_record_text = "expected struct ServerInfo, found {}";
inline constexpr std::string_view expected_value_text = "expected a JSON value, found {}";
inline constexpr std::string_view invalid_type_text = "invalid type: {}, expected {}";
inline constexpr std::string_view expected_record = "struct ServerInfo";
inline constexpr std::string_view expected_string = "a string";
inline constexpr std::string_view short_array_text =
    "invalid length {}, expected struct ServerInfo with 4 elements";
inline constexpr std::string_view long_array_text =
    "too many elements, expected struct ServerInfo with 4 elements";
inline constexpr std::string_view duplicate_field_text = "duplicate field `{}`";
inline constexpr std::string_view missing_field_text = "missing field `{}`";
inline constexpr std::string_view byte_order_mark_text = "byte-order mark before the value";
inline constexpr std::string_view trailing_characters_text = "trailing characters";

inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

constexpr std::array<std::string_view, 4> field_names = {"server_ip", "server_port",
                                                         "test_server_ip", "test_server_port"};

std::string* field_slot(ServerInfo& info, std::size_t index) {
    std::array<std::string*, 4> slots = {&info.server_ip, &info.server_port, &info.test_server_ip,
                                         &info.test_server_port};
    return slots[index];
}

// The JSON library with long double numbers: the values of other members are only skipped, and a
// number like 1e400 is well-formed JSON that the library would refuse as overflowing a double.
using ReadingJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                         std::uint64_t, long double>;

struct Refusal {
    std::string message;
    std::size_t offset;
};

enum class ValueKind { String, Number, Boolean, Null, Object, Array };

std::string_view kind_name(ValueKind kind) {
    switch (kind) {
        case ValueKind::String: return "a string";
        case ValueKind::Number: return "a number";
        case ValueKind::Boolean: return "a boolean";
        case ValueKind::Null: return "null";
        case ValueKind::Object: return "an object";
        case ValueKind::Array: return "an array";
    }
    return "a value";
}

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_whitespace(std::string_view text, std::size_t from) {
    while (from < text.size() && is_whitespace(text[from])) ++from;
    return from;
}

// A byte for refusals: printable ASCII as itself, else in hex.
std::string describe_byte(char byte) {
    const auto c = static_cast<unsigned char>(byte);
    if (c > 0x20 && c < 0x7F) return fmt::format("`{}`", byte);
    return fmt::format("byte 0x{:02X}", c);
}

// ---- the form ---------------------------------------------------------------------------------

// The value a byte begins, by that byte alone; none when no JSON value begins with it.
std::optional<ValueKind> kind_begun_by(char c) {
    switch (c) {
        case '{': return ValueKind::Object;
        case '[': return ValueKind::Array;
        case '"': return ValueKind::String;
        case 't':
        case 'f': return ValueKind::Boolean;
        case 'n': return ValueKind::Null;
        case '-': return ValueKind::Number;
        default: break;
    }
    if (c >= '0' && c <= '9') return ValueKind::Number;
    return std::nullopt;
}

// Before the library reads anything: no byte-order mark (which the library would skip), and the
// first byte after whitespace opens an object or an array.
std::optional<Refusal> refuse_by_form(std::string_view body) {
    if (body.starts_with(byte_order_mark)) return Refusal{std::string(byte_order_mark_text), 0};
    const std::size_t first = skip_whitespace(body, 0);
    if (first == body.size()) return Refusal{fmt::format(expected_record_text, "end of input"), first};
    const std::optional<ValueKind> kind = kind_begun_by(body[first]);
    if (!kind) return Refusal{fmt::format(expected_value_text, describe_byte(body[first])), first};
    if (*kind != ValueKind::Object && *kind != ValueKind::Array) {
        return Refusal{fmt::format(invalid_type_text, kind_name(*kind), expected_record), first};
    }
    return std::nullopt;
}

// ---- the record's rules over the library's events ---------------------------------------------

// Hands the body to the library byte by byte and leaves in `read` how many bytes it has taken: the
// library tells its handler no positions.
class TrackedBytes {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackedBytes(std::string_view body, std::size_t at, std::size_t& read)
        : body_(body), at_(at), read_(&read) {}

    reference operator*() const { return body_[at_]; }
    TrackedBytes& operator++() {
        *read_ = ++at_;
        return *this;
    }
    TrackedBytes operator++(int) {
        TrackedBytes before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackedBytes& other) const { return at_ == other.at_; }

private:
    std::string_view body_;
    std::size_t at_;
    std::size_t* read_;
};

// The library's own description, without its tag and position: the refusal gets the reader's.
std::string library_description(const ReadingJson::exception& error) {
    std::string_view text = error.what();  // "[json.exception.parse_error.101] parse error at ...: "
    if (const std::size_t tag_end = text.find("] "); tag_end != std::string_view::npos) {
        text.remove_prefix(tag_end + 2);
    }
    if (text.starts_with("parse error")) {
        if (const std::size_t colon = text.find(": "); colon != std::string_view::npos) {
            text.remove_prefix(colon + 2);
        }
    }
    return std::string(text);
}

// The handler of the library's events for one record. The form test has admitted only an object or
// an array, so the first event opens the record; values below its own level are skipped, whatever
// their depth, by counting the open containers.
class ServerInfoHandler {
public:
    using string_t = ReadingJson::string_t;

    ServerInfoHandler(std::string_view body, const std::size_t& read) : body_(body), read_(read) {}

    bool null() { return take_value(ValueKind::Null, nullptr); }
    bool boolean(bool) { return take_value(ValueKind::Boolean, nullptr); }
    bool number_integer(ReadingJson::number_integer_t) { return take_value(ValueKind::Number, nullptr); }
    bool number_unsigned(ReadingJson::number_unsigned_t) { return take_value(ValueKind::Number, nullptr); }
    bool number_float(ReadingJson::number_float_t, const string_t&) {
        return take_value(ValueKind::Number, nullptr);
    }
    bool string(string_t& text) { return take_value(ValueKind::String, &text); }
    bool binary(ReadingJson::binary_t&) { return true; }  // JSON text has none
    bool start_object(std::size_t) { return open(ValueKind::Object); }
    bool start_array(std::size_t) { return open(ValueKind::Array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        const std::size_t start = token_start();
        if (depth_ != 1) return true;
        const auto field = std::ranges::find(field_names, name);
        if (field == field_names.end()) {
            named_.reset();
            return true;
        }
        const auto index = static_cast<std::size_t>(field - field_names.begin());
        if (seen_[index]) return refuse(fmt::format(duplicate_field_text, name), start);
        seen_[index] = true;
        named_ = index;
        return true;
    }

    // `position` counts the bytes read, the end of input included: the refusal stands at the last.
    bool parse_error(std::size_t position, const std::string& last_read,
                     const ReadingJson::exception& error) {
        std::string description = library_description(error);
        // A malformed token: the library shows the bytes it read, which can be long and need not be
        // text; the position says where they are.
        const std::string echo = fmt::format("; last read: '{}'", last_read);
        if (const std::size_t at = description.find(echo); at != std::string::npos) {
            description.erase(at, echo.size());
        }
        return refuse(std::move(description), position - 1);
    }

    ServerInfo take_info() { return std::move(info_); }
    Refusal take_refusal() { return std::move(*refusal_); }  // set by every refusing event

private:
    bool open(ValueKind kind) {
        const std::size_t start = token_start();
        if (depth_ == 0) {
            form_ = kind;
        } else if (!place(kind, nullptr, start)) {
            return false;
        }
        ++depth_;
        return true;
    }

    bool close() {
        // The bracket is the last byte read (a number before it may have read it already).
        const std::size_t at = read_ - 1;
        previous_end_ = read_;
        if (--depth_ != 0) return true;
        if (form_ == ValueKind::Array) {
            if (elements_ < field_names.size()) return refuse(fmt::format(short_array_text, elements_), at);
            return true;
        }
        for (std::size_t i = 0; i < field_names.size(); ++i) {
            if (!seen_[i]) return refuse(fmt::format(missing_field_text, field_names[i]), at);
        }
        return true;
    }

    bool take_value(ValueKind kind, string_t* text) { return place(kind, text, token_start()); }

    // A value at the record's own level fills a member: the one just named, or the next element.
    bool place(ValueKind kind, string_t* text, std::size_t start) {
        if (depth_ != 1) return true;  // inside the value of another member
        std::size_t slot = 0;
        if (form_ == ValueKind::Object) {
            if (!named_) return true;  // the value of another member
            slot = *std::exchange(named_, std::nullopt);
        } else {
            if (elements_ == field_names.size()) return refuse(std::string(long_array_text), start);
            slot = elements_++;
        }
        if (kind != ValueKind::String) {
            return refuse(fmt::format(invalid_type_text, kind_name(kind), expected_string), start);
        }
        *field_slot(info_, slot) = std::move(*text);
        return true;
    }

    // Where the token just read began: after the end of the token before it, past whitespace and
    // the one `,` or `:` that may stand between them (the library tells no positions, and
    // separators raise no events).
    std::size_t token_start() {
        std::size_t start = skip_whitespace(body_, previous_end_);
        if (start < body_.size() && (body_[start] == ',' || body_[start] == ':')) {
            start = skip_whitespace(body_, start + 1);
        }
        previous_end_ = read_;
        return start;
    }

    bool refuse(std::string message, std::size_t offset) {
        refusal_ = Refusal{std::move(message), offset};
        return false;
    }

    std::string_view body_;
    const std::size_t& read_;
    std::size_t previous_end_ = 0;
    std::size_t depth_ = 0;
    ValueKind form_ = ValueKind::Object;
    std::array<bool, 4> seen_{};
    std::optional<std::size_t> named_;  // the member whose value comes next, in the object form
    std::size_t elements_ = 0;          // in the array form
    ServerInfo info_;
    std::optional<Refusal> refusal_;
};

// ---- reading ----------------------------------------------------------------------------------

struct ReadRecord {
    ServerInfo info;
    std::size_t end;  // just after the value
};

// The record reader: one JSON value at the start of the body, which must be a ServerInfo.
std::expected<ReadRecord, Refusal> deserialize_server_info(std::string_view body) {
    if (auto refusal = refuse_by_form(body)) return std::unexpected(std::move(*refusal));
    std::size_t read = 0;
    ServerInfoHandler handler(body, read);
    // Not strict: the library stops after the value, and what follows is the caller's to judge.
    const bool read_whole = ReadingJson::sax_parse(TrackedBytes(body, 0, read),
                                                   TrackedBytes(body, body.size(), read), &handler,
                                                   ReadingJson::input_format_t::json, /*strict=*/false);
    if (!read_whole) return std::unexpected(handler.take_refusal());
    return ReadRecord{handler.take_info(), read};
}

// "line L column C", both counted from 1 (bytes within the line).
std::string position_text(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return fmt::format("line {} column {}", line, column);
}

std::string describe(std::string_view body, const Refusal& refusal) {
    return fmt::format("{} at {}", refusal.message, position_text(body, refusal.offset));
}

}  // namespace

std::expected<ServerInfo, std::string> parse_server_info(std::string_view body) {
    auto record = deserialize_server_info(body);
    if (!record) return std::unexpected(describe(body, record.error()));
    const std::size_t after = skip_whitespace(body, record->end);
    if (after != body.size()) {
        return std::unexpected(describe(body, Refusal{std::string(trailing_characters_text), after}));
    }
    return std::move(record->info);
}

}  // namespace morvane
