#include "game/server_info.hpp"

#include <array>
#include <cstdint>
#include <fmt/format.h>
#include <vector>

namespace morvane {

namespace {

// Refusal texts; each is followed by " at line L column C".
inline constexpr std::string_view expected_record_text = "expected struct ServerInfo, found {}";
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
inline constexpr std::string_view trailing_comma_text = "trailing comma";
inline constexpr std::string_view end_of_input_text = "end of input while parsing {}";
inline constexpr std::string_view expected_value_text = "expected a JSON value, found {}";
inline constexpr std::string_view expected_colon_text = "expected `:`, found {}";
inline constexpr std::string_view expected_object_separator_text = "expected `,` or `}}`, found {}";
inline constexpr std::string_view expected_array_separator_text = "expected `,` or `]`, found {}";
inline constexpr std::string_view key_must_be_string_text = "key must be a string, found {}";
inline constexpr std::string_view invalid_number_text = "invalid number";
inline constexpr std::string_view invalid_literal_text = "invalid literal";
inline constexpr std::string_view control_character_text =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view invalid_escape_text = "invalid escape";
inline constexpr std::string_view lone_leading_surrogate_text =
    "lone leading surrogate in hex escape";
inline constexpr std::string_view lone_trailing_surrogate_text =
    "lone trailing surrogate in hex escape";
inline constexpr std::string_view invalid_utf8_text = "invalid UTF-8 in string";

constexpr std::array<std::string_view, 4> field_names = {"server_ip", "server_port",
                                                         "test_server_ip", "test_server_port"};

std::string* field_slot(ServerInfo& info, std::size_t index) {
    std::array<std::string*, 4> slots = {&info.server_ip, &info.server_port, &info.test_server_ip,
                                         &info.test_server_port};
    return slots[index];
}

struct Refusal {
    std::string message;
    std::size_t offset;
};

enum class ValueKind { String, Number, Boolean, Null, Object, Array };

// A strict RFC 8259 reader over the whole body. Unknown members are skipped without recursion, so
// no nesting depth can exhaust the stack.
class Reader {
public:
    explicit Reader(std::string_view body) : text_(body) {}

    // One value, which must be the record, and the whitespace before it.
    ServerInfo read_record() {
        if (text_.starts_with("\xEF\xBB\xBF")) fail(std::string(byte_order_mark_text));
        skip_whitespace();
        if (at_end()) fail(fmt::format(fmt::runtime(expected_record_text), "end of input"));
        ServerInfo info;
        const char first = peek();
        if (first == '{') {
            info = read_object();
        } else if (first == '[') {
            info = read_array();
        } else {
            const std::size_t start = pos_;
            const ValueKind kind = read_scalar();
            fail(fmt::format(fmt::runtime(invalid_type_text), kind_name(kind), expected_record),
                 start);
        }
        return info;
    }

    // After the value: only whitespace up to the end.
    void read_end() {
        skip_whitespace();
        if (!at_end()) fail(std::string(trailing_characters_text));
    }

    std::string_view text() const { return text_; }

private:
    ServerInfo read_object() {
        ++pos_;  // '{'
        ServerInfo info;
        std::array<bool, 4> seen{};
        skip_whitespace();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return finish_object(info, seen);
        }
        while (true) {
            skip_whitespace();
            expect_key_start();
            const std::size_t key_start = pos_;
            const std::string key = read_string();
            std::size_t field = field_names.size();
            for (std::size_t i = 0; i < field_names.size(); ++i) {
                if (key == field_names[i]) field = i;
            }
            if (field < field_names.size() && seen[field]) {
                fail(fmt::format(fmt::runtime(duplicate_field_text), key), key_start);
            }
            skip_whitespace();
            expect_colon();
            skip_whitespace();
            if (field < field_names.size()) {
                *field_slot(info, field) = read_string_value();
                seen[field] = true;
            } else {
                skip_value();
            }
            skip_whitespace();
            if (at_end()) fail(fmt::format(fmt::runtime(end_of_input_text), "an object"));
            const char next = peek();
            if (next == '}') {
                ++pos_;
                return finish_object(info, seen);
            }
            if (next != ',') {
                fail(fmt::format(fmt::runtime(expected_object_separator_text), describe_here()));
            }
            ++pos_;
            skip_whitespace();
            if (!at_end() && peek() == '}') fail(std::string(trailing_comma_text));
        }
    }

    ServerInfo finish_object(const ServerInfo& info, const std::array<bool, 4>& seen) {
        for (std::size_t i = 0; i < field_names.size(); ++i) {
            if (!seen[i]) fail(fmt::format(fmt::runtime(missing_field_text), field_names[i]), pos_ - 1);
        }
        return info;
    }

    ServerInfo read_array() {
        ++pos_;  // '['
        ServerInfo info;
        std::size_t count = 0;
        skip_whitespace();
        if (!at_end() && peek() == ']') {
            ++pos_;
            fail(fmt::format(fmt::runtime(short_array_text), 0), pos_ - 1);
        }
        while (true) {
            skip_whitespace();
            *field_slot(info, count) = read_string_value();
            ++count;
            skip_whitespace();
            if (at_end()) fail(fmt::format(fmt::runtime(end_of_input_text), "a list"));
            const char next = peek();
            if (next == ']') {
                ++pos_;
                if (count < field_names.size()) {
                    fail(fmt::format(fmt::runtime(short_array_text), count), pos_ - 1);
                }
                return info;
            }
            if (next != ',') {
                fail(fmt::format(fmt::runtime(expected_array_separator_text), describe_here()));
            }
            ++pos_;
            skip_whitespace();
            if (!at_end() && peek() == ']') fail(std::string(trailing_comma_text));
            if (count == field_names.size()) fail(std::string(long_array_text));
        }
    }

    // One of the four values: a JSON string and nothing else.
    std::string read_string_value() {
        if (at_end()) fail(fmt::format(fmt::runtime(end_of_input_text), "a value"));
        if (peek() == '"') return read_string();
        const std::size_t start = pos_;
        const ValueKind kind = peek_container_or_scalar();
        fail(fmt::format(fmt::runtime(invalid_type_text), kind_name(kind), expected_string), start);
    }

    // Names the kind of the value that starts here, reading it when it is a scalar (so a
    // malformed scalar is reported as such).
    ValueKind peek_container_or_scalar() {
        if (peek() == '{') return ValueKind::Object;
        if (peek() == '[') return ValueKind::Array;
        return read_scalar();
    }

    // Reads a string, number, true, false or null; anything else is refused.
    ValueKind read_scalar() {
        if (at_end()) fail(fmt::format(fmt::runtime(end_of_input_text), "a value"));
        const char c = peek();
        if (c == '"') {
            read_string();
            return ValueKind::String;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            read_number();
            return ValueKind::Number;
        }
        if (c == 't') return read_literal("true", ValueKind::Boolean);
        if (c == 'f') return read_literal("false", ValueKind::Boolean);
        if (c == 'n') return read_literal("null", ValueKind::Null);
        fail(fmt::format(fmt::runtime(expected_value_text), describe_here()));
    }

    // Reads any well-formed value to its end and drops it. Containers are tracked on an explicit
    // stack of their closing brackets.
    void skip_value() {
        std::vector<char> open;
        while (true) {
            // A value is expected here.
            skip_whitespace();
            if (at_end()) fail(fmt::format(fmt::runtime(end_of_input_text), "a value"));
            const char c = peek();
            bool value_done = true;
            if (c == '{') {
                ++pos_;
                skip_whitespace();
                if (!at_end() && peek() == '}') {
                    ++pos_;
                } else {
                    open.push_back('}');
                    read_member_key();
                    value_done = false;
                }
            } else if (c == '[') {
                ++pos_;
                skip_whitespace();
                if (!at_end() && peek() == ']') {
                    ++pos_;
                } else {
                    open.push_back(']');
                    value_done = false;
                }
            } else {
                read_scalar();
            }
            if (!value_done) continue;

            // After a value: close containers until one goes on with a further item.
            while (true) {
                if (open.empty()) return;
                skip_whitespace();
                if (at_end()) {
                    fail(fmt::format(fmt::runtime(end_of_input_text),
                                     open.back() == '}' ? "an object" : "a list"));
                }
                const char next = peek();
                if (next == open.back()) {
                    ++pos_;
                    open.pop_back();
                    continue;
                }
                if (next != ',') {
                    fail(fmt::format(fmt::runtime(open.back() == '}' ? expected_object_separator_text
                                                                      : expected_array_separator_text),
                                     describe_here()));
                }
                ++pos_;
                skip_whitespace();
                if (!at_end() && (peek() == '}' || peek() == ']')) fail(std::string(trailing_comma_text));
                if (open.back() == '}') read_member_key();
                break;
            }
        }
    }

    // A member's name and its colon, inside a skipped object.
    void read_member_key() {
        skip_whitespace();
        expect_key_start();
        read_string();
        skip_whitespace();
        expect_colon();
    }

    void expect_key_start() {
        if (at_end()) fail(fmt::format(fmt::runtime(end_of_input_text), "an object"));
        if (peek() != '"') fail(fmt::format(fmt::runtime(key_must_be_string_text), describe_here()));
    }

    void expect_colon() {
        if (at_end()) fail(fmt::format(fmt::runtime(end_of_input_text), "an object"));
        if (peek() != ':') fail(fmt::format(fmt::runtime(expected_colon_text), describe_here()));
        ++pos_;
    }

    ValueKind read_literal(std::string_view word, ValueKind kind) {
        if (text_.substr(pos_, word.size()) != word) fail(std::string(invalid_literal_text));
        pos_ += word.size();
        return kind;
    }

    void read_number() {
        const std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        if (at_end() || !is_digit(peek())) fail(std::string(invalid_number_text), start);
        if (peek() == '0') {
            ++pos_;
        } else {
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        if (!at_end() && peek() == '.') {
            ++pos_;
            if (at_end() || !is_digit(peek())) fail(std::string(invalid_number_text), start);
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (at_end() || !is_digit(peek())) fail(std::string(invalid_number_text), start);
            while (!at_end() && is_digit(peek())) ++pos_;
        }
    }

    // Reads a string from its opening quote, decoding escapes and checking UTF-8.
    std::string read_string() {
        ++pos_;  // '"'
        std::string out;
        while (true) {
            if (at_end()) fail(fmt::format(fmt::runtime(end_of_input_text), "a string"));
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c == '\\') {
                read_escape(out);
            } else if (c < 0x20) {
                fail(std::string(control_character_text));
            } else if (c < 0x80) {
                out += static_cast<char>(c);
                ++pos_;
            } else {
                read_utf8_sequence(out);
            }
        }
    }

    void read_escape(std::string& out) {
        const std::size_t start = pos_;
        ++pos_;  // '\'
        if (at_end()) fail(fmt::format(fmt::runtime(end_of_input_text), "a string"));
        const char e = text_[pos_++];
        switch (e) {
            case '"': out += '"'; return;
            case '\\': out += '\\'; return;
            case '/': out += '/'; return;
            case 'b': out += '\b'; return;
            case 'f': out += '\f'; return;
            case 'n': out += '\n'; return;
            case 'r': out += '\r'; return;
            case 't': out += '\t'; return;
            case 'u': break;
            default: fail(std::string(invalid_escape_text), start);
        }
        std::uint32_t code = read_hex4(start);
        if (code >= 0xDC00 && code <= 0xDFFF) fail(std::string(lone_trailing_surrogate_text), start);
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") fail(std::string(lone_leading_surrogate_text), start);
            pos_ += 2;
            const std::uint32_t low = read_hex4(start);
            if (low < 0xDC00 || low > 0xDFFF) fail(std::string(lone_leading_surrogate_text), start);
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, code);
    }

    std::uint32_t read_hex4(std::size_t escape_start) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) fail(fmt::format(fmt::runtime(end_of_input_text), "a string"));
            const char h = text_[pos_++];
            value <<= 4;
            if (h >= '0' && h <= '9') {
                value |= static_cast<std::uint32_t>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                value |= static_cast<std::uint32_t>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                value |= static_cast<std::uint32_t>(h - 'A' + 10);
            } else {
                fail(std::string(invalid_escape_text), escape_start);
            }
        }
        return value;
    }

    // One multi-byte UTF-8 sequence by RFC 3629: no overlong forms, no surrogates, nothing above
    // U+10FFFF.
    void read_utf8_sequence(std::string& out) {
        const auto lead = static_cast<unsigned char>(text_[pos_]);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            fail(std::string(invalid_utf8_text));
        }
        if (pos_ + length > text_.size()) fail(std::string(invalid_utf8_text));
        for (std::size_t i = 1; i < length; ++i) {
            const auto c = static_cast<unsigned char>(text_[pos_ + i]);
            const unsigned char min = i == 1 ? low : 0x80;
            const unsigned char max = i == 1 ? high : 0xBF;
            if (c < min || c > max) fail(std::string(invalid_utf8_text));
        }
        out.append(text_.substr(pos_, length));
        pos_ += length;
    }

    static void append_utf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    static std::string_view kind_name(ValueKind kind) {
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

    // The byte at the reading position, for refusals: printable ASCII as itself, else in hex.
    std::string describe_here() const {
        if (at_end()) return "end of input";
        const auto c = static_cast<unsigned char>(peek());
        if (c > 0x20 && c < 0x7F) return fmt::format("`{}`", static_cast<char>(c));
        return fmt::format("byte 0x{:02X}", c);
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    void skip_whitespace() {
        while (!at_end()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos_;
        }
    }

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    [[noreturn]] void fail(std::string message) const { throw Refusal{std::move(message), pos_}; }
    [[noreturn]] void fail(std::string message, std::size_t offset) const {
        throw Refusal{std::move(message), offset};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// "at line L column C", both counted from 1 (bytes within the line).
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

// The record reader: one JSON value that must be a ServerInfo, read from where the reader stands.
ServerInfo deserialize_server_info(Reader& reader) { return reader.read_record(); }

}  // namespace

std::expected<ServerInfo, std::string> parse_server_info(std::string_view body) {
    Reader reader(body);
    try {
        ServerInfo info = deserialize_server_info(reader);
        reader.read_end();
        return info;
    } catch (const Refusal& refusal) {
        return std::unexpected(
            fmt::format("{} at {}", refusal.message, position_text(body, refusal.offset)));
    }
}

}  // namespace morvane
