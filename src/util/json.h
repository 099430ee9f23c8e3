// JSON text for the program's own records and answers.
//
// Values are nlohmann::json (object keys kept in ascending byte order) or, where a record's
// members must come out in declaration order, nlohmann::ordered_json. The writers produce the
// exact compact and pretty forms the program stores and answers with. The strict reader keeps
// every object member as written, repeats included, so that record readers can refuse a field
// given twice and still skip unknown keys, whatever their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvenal {

// ---- Writers ----------------------------------------------------------------------------
// Strings: '"' and '\' escaped, \b \t \n \f \r, other controls as \u00xx (lower-case hex),
// everything else as UTF-8 ("/" and U+007F unescaped; invalid UTF-8 becomes U+FFFD).
// Integers in decimal; "{}" and "[]" for empty containers.

// No white space between tokens.
std::string write_json_compact(const nlohmann::json& value);
std::string write_json_compact(const nlohmann::ordered_json& value);

// One member or element a line, 2-space indent, "key": value, no final line feed.
std::string write_json_pretty(const nlohmann::json& value);
std::string write_json_pretty(const nlohmann::ordered_json& value);

// ---- Strict reading ---------------------------------------------------------------------

// Deeper texts are refused rather than risking the stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// A parsed JSON value that keeps object members in text order, repeated keys included.
struct JsonNode {
  enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;            // negative integers
  std::uint64_t unsigned_integer = 0;  // non-negative integers
  double floating = 0;                 // numbers written with a fraction or an exponent
  std::string text;
  std::vector<JsonNode> items;    // array elements, or object member values
  std::vector<std::string> keys;  // object member keys, one per item

  bool is_null() const { return kind == Kind::null; }
};

// Exactly one JSON value with only space, tab, LF or CR around it (no byte-order mark);
// strings must be valid UTF-8; numbers must be finite; nesting at most kMaxJsonDepth.
std::expected<JsonNode, std::string> parse_json_strict(std::string_view text);

// The same rules, giving a plain value; of repeated keys the last one wins.
std::expected<nlohmann::json, std::string> parse_json_value(std::string_view text);

std::expected<JsonNode, std::string> json_node_from_value(const nlohmann::json& value);
nlohmann::json json_node_to_value(const JsonNode& node);  // last of repeated keys wins

// ---- Record readers ---------------------------------------------------------------------
// A record is read from an object (keys matched exactly; unknown keys skipped; a repeated
// field fails; the first missing required field, in declaration order, fails) or from an
// array of its field values in declaration order (at least min_elements of them, at most
// one per field).

struct RecordField {
  std::string_view name;
  bool required;  // false: may be missing (it then takes its default or none)
};

struct RecordShape {
  std::string_view name;  // "struct Server"
  std::span<const RecordField> fields;
  std::size_t min_elements;  // the array form may leave off the fields after these
};

// One slot per field, in declaration order: the field's value, or nullptr when missing.
std::expected<std::vector<const JsonNode*>, std::string> read_record_slots(
    const JsonNode& node, const RecordShape& shape);

// Field values. Integers refuse fractions, exponents and values outside the type's range.
std::expected<std::string, std::string> read_json_text(const JsonNode& node);
std::expected<bool, std::string> read_json_bool(const JsonNode& node);
std::expected<std::uint16_t, std::string> read_json_u16(const JsonNode& node);
std::expected<std::uint64_t, std::string> read_json_u64(const JsonNode& node);
std::expected<std::int64_t, std::string> read_json_i64(const JsonNode& node);
std::expected<std::vector<std::string>, std::string> read_json_text_list(const JsonNode& node);

// The "invalid type" failure for a node that is not what a field needs.
std::string json_type_error(const JsonNode& node, std::string_view expected);

// An array read element by element with read, which gives std::expected<T, std::string>; the
// first element that fails is the answer.
template <typename T, typename Read>
std::expected<std::vector<T>, std::string> read_json_list(const JsonNode& node, Read read) {
  if (node.kind != JsonNode::Kind::array) {
    return std::unexpected(json_type_error(node, "a sequence"));
  }
  std::vector<T> list;
  list.reserve(node.items.size());
  for (const JsonNode& item : node.items) {
    auto value = read(item);
    if (!value) return std::unexpected(std::move(value.error()));
    list.push_back(std::move(*value));
  }
  return list;
}

// Reads the slots of one record into its fields, keeping the first failure:
//   RecordValues values(*slots);
//   values.required(0, server.id, read_json_text);
//   values.optional(2, server.country, read_json_text);   // missing or null: none
//   values.defaulted(6, server.balanced, read_json_bool); // missing: keeps the default
//   if (auto done = values.result(); !done) return std::unexpected(done.error());
class RecordValues {
 public:
  explicit RecordValues(std::vector<const JsonNode*> slots) : slots_(std::move(slots)) {}

  template <typename T, typename Read>
  void required(std::size_t index, T& out, Read read) {
    if (!error_) store(out, read(*slots_.at(index)));
  }

  template <typename T, typename Read>
  void optional(std::size_t index, std::optional<T>& out, Read read) {
    const JsonNode* slot = slots_.at(index);
    if (error_) return;
    if (slot == nullptr || slot->is_null()) {
      out.reset();
      return;
    }
    T value{};
    if (store(value, read(*slot))) out = std::move(value);
  }

  template <typename T, typename Read>
  void defaulted(std::size_t index, T& out, Read read) {
    const JsonNode* slot = slots_.at(index);
    if (!error_ && slot != nullptr) store(out, read(*slot));
  }

  std::expected<void, std::string> result() const {
    if (error_) return std::unexpected(*error_);
    return {};
  }

 private:
  template <typename T, typename Value>
  bool store(T& out, Value&& value) {
    if (!value) {
      error_ = std::move(value.error());
      return false;
    }
    out = std::move(*value);
    return true;
  }

  std::vector<const JsonNode*> slots_;
  std::optional<std::string> error_;
};

}  // namespace korvenal
