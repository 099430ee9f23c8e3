#include "util/json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "util/text.h"

namespace korvenal {
namespace {

// ---- Writers ----------------------------------------------------------------------------

// The escapes that have a short form; other control characters are written as \u00xx.
std::string_view short_escape(char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      // The empty view sends write_string on to its test for other control characters.
      return {};
  }
}

// Repairs the text only when it is not valid UTF-8, so valid strings are written without a copy.
// An empty lossy therefore means that raw can be used as it stands; when raw itself is empty, both
// are, and the result is just the two quotes.
void write_string(std::string& out, const std::string& raw) {
  const std::string lossy = is_valid_utf8(raw) ? std::string() : utf8_lossy(raw);
  out += '"';
  for (const char c : lossy.empty() ? raw : lossy) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
    // being below 0x20; the unsigned copy keeps it out of the control-character branch.
    const auto byte = static_cast<unsigned char>(c);
    if (const std::string_view escape = short_escape(c); !escape.empty()) {
      out += escape;
    } else if (byte < 0x20) {
      constexpr std::string_view kHex = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  out += '"';
}

template <typename Integer>
void write_integer(std::string& out, Integer value) {
  // The longest 64-bit integers, 18446744073709551615 and -9223372036854775808, take 20 characters
  // each. to_chars adds no terminator, so append gets the end pointer instead.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// indent < 0 writes the compact form.
class Writer {
 public:
  explicit Writer(int indent) : indent_(indent) {}

  // Recursive with container(), which passes depth + 1 for its elements. One switch serves both
  // json and ordered_json because they share the value_t enum; the member order comes from
  // iterating the value. Types without a JSON form, such as binary, are written as null.
  template <typename Json>
  void value(const Json& json, int depth) {
    switch (json.type()) {
      case nlohmann::json::value_t::object:
        container(json, depth, '{', '}', true);
        break;
      case nlohmann::json::value_t::array:
        container(json, depth, '[', ']', false);
        break;
      case nlohmann::json::value_t::string:
        write_string(out_, json.template get_ref<const typename Json::string_t&>());
        break;
      case nlohmann::json::value_t::boolean:
        out_ += json.template get<bool>() ? "true" : "false";
        break;
      case nlohmann::json::value_t::number_unsigned:
        write_integer(out_, json.template get<std::uint64_t>());
        break;
      case nlohmann::json::value_t::number_integer:
        write_integer(out_, json.template get<std::int64_t>());
        break;
      case nlohmann::json::value_t::number_float:
        // Shortest round-trip form; a non-finite number (never parsed, only built) is null.
        out_ += std::isfinite(json.template get<double>()) ? json.dump() : "null";
        break;
      default:
        out_ += "null";
        break;
    }
  }

  // Moves the text out, so it is the last call on a Writer.
  std::string take() { return std::move(out_); }

 private:
  // In the pretty form, an element is placed one level deeper than its container and the closing
  // bracket returns to the container's own level. With indent 2, {"a":[1]} puts "a" after 2
  // blanks, 1 after 4, "]" after 2 and "}" after none.
  template <typename Json>
  void container(const Json& json, int depth, char open, char close, bool is_object) {
    out_ += open;
    // Returning before any line break keeps empty containers as {} and [] in the pretty form too.
    if (json.empty()) {
      out_ += close;
      return;
    }
    bool first = true;
    for (auto it = json.begin(); it != json.end(); ++it) {
      if (!first) out_ += ',';
      first = false;
      line_break(depth + 1);
      if (is_object) {
        write_string(out_, it.key());
        out_ += indent_ < 0 ? ":" : ": ";
      }
      value(it.value(), depth + 1);
    }
    line_break(depth);
    out_ += close;
  }

  void line_break(int depth) {
    // The compact form must leave here: a negative indent cast to size_t below would ask for a
    // huge run of blanks.
    if (indent_ < 0) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * static_cast<std::size_t>(indent_), ' ');
  }

  int indent_;
  std::string out_;
};

template <typename Json>
std::string write(const Json& value, int indent) {
  Writer writer(indent);
  writer.value(value, 0);
  return writer.take();
}

// ---- Strict parsing ---------------------------------------------------------------------

JsonNode of_kind(JsonNode::Kind kind) {
  JsonNode node;
  node.kind = kind;
  return node;
}

// Builds a JsonNode tree from nlohmann's SAX events, keeping repeated keys.
class NodeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  // A default JsonNode is already null. add() never returns nullptr, so the scalar events tell the
  // parser to go on once their node is stored.
  bool null() { return add(JsonNode{}) != nullptr; }
  bool boolean(bool value) {
    JsonNode node = of_kind(JsonNode::Kind::boolean);
    node.boolean = value;
    return add(std::move(node)) != nullptr;
  }
  bool number_integer(number_integer_t value) {
    // Keeps the rule that Kind::integer holds only negative numbers, which read_integer relies on.
    // A text of -0 arrives as a signed zero and is stored as unsigned 0.
    if (value >= 0) return number_unsigned(static_cast<number_unsigned_t>(value));
    JsonNode node = of_kind(JsonNode::Kind::integer);
    node.integer = value;
    return add(std::move(node)) != nullptr;
  }
  bool number_unsigned(number_unsigned_t value) {
    JsonNode node = of_kind(JsonNode::Kind::unsigned_integer);
    node.unsigned_integer = value;
    return add(std::move(node)) != nullptr;
  }
  // Integers too large for 64 bits also arrive here, since the library falls back to double.
  // 18446744073709551616 thus becomes a floating node, which the integer readers refuse by type.
  bool number_float(number_float_t value, const string_t& text) {
    if (!std::isfinite(value)) return fail("number out of range: " + text);
    JsonNode node = of_kind(JsonNode::Kind::floating);
    node.floating = value;
    return add(std::move(node)) != nullptr;
  }
  bool string(string_t& value) {
    JsonNode node = of_kind(JsonNode::Kind::string);
    node.text = std::move(value);
    return add(std::move(node)) != nullptr;
  }
  bool binary(binary_t&) { return fail("unexpected binary value"); }
  bool start_object(std::size_t) { return open(JsonNode::Kind::object); }
  bool key(string_t& value) {
    // Held until the member's value arrives. add() takes it as soon as that value is stored, even
    // when the value is a container just being opened, so keys inside the container can reuse
    // key_.
    key_ = std::move(value);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonNode::Kind::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view text = error.what();
    // The test covers the library's other exception classes as well, such as out_of_range for a
    // number like 1e999, and leaves a message without the tag whole.
    if (const auto end = text.find("] "); text.starts_with("[json.exception.") && end != text.npos)
      text.remove_prefix(end + 2);
    return fail(std::string(text));
  }

  JsonNode& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  // Stores the node in the innermost open container, or as the root when none is open, and returns
  // its final address so that open() can push it. For an object, the key goes in with the item,
  // which keeps keys and items the same length.
  JsonNode* add(JsonNode node) {
    if (open_.empty()) {
      root_ = std::move(node);
      return &root_;
    }
    JsonNode& parent = *open_.back();
    if (parent.kind == JsonNode::Kind::object) parent.keys.push_back(std::move(key_));
    // This may reallocate the parent's items and move the earlier children, but those are closed
    // by now. Pointers in open_ refer to the parent and its ancestors, which stay where they are.
    parent.items.push_back(std::move(node));
    return &parent.items.back();
  }

  bool open(JsonNode::Kind kind) {
    // Tested before the node is added: 256 nested containers are accepted and the 257th is
    // refused. Returning false from an event stops the parser.
    if (open_.size() >= kMaxJsonDepth) return fail("nesting deeper than the limit");
    open_.push_back(add(of_kind(kind)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  // Records the message and returns the false that ends the parse; parse_json_strict then reads it
  // through error().
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  JsonNode root_;
  std::vector<JsonNode*> open_;  // containers still being filled; ancestors never move
  std::string key_;
  std::string error_;
};

// Gives the value itself for booleans and numbers, but only the kind for strings, arrays and
// objects, so messages stay short whatever the input holds.
std::string describe(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::null:
      return "null";
    case JsonNode::Kind::boolean:
      return node.boolean ? "boolean `true`" : "boolean `false`";
    case JsonNode::Kind::integer:
      return "integer `" + std::to_string(node.integer) + "`";
    case JsonNode::Kind::unsigned_integer:
      return "integer `" + std::to_string(node.unsigned_integer) + "`";
    case JsonNode::Kind::floating:
      // The library's dump gives the shortest form, 1.5, where std::to_string would give 1.500000.
      return "floating point `" + nlohmann::json(node.floating).dump() + "`";
    case JsonNode::Kind::string:
      return "string";
    case JsonNode::Kind::array:
      return "sequence";
    case JsonNode::Kind::object:
      return "map";
  }
  return "value";
}

// Copies a built value into the tree form under the same depth limit as the parser: the root has
// depth 0, so a container at depth 256 is the 257th level and fails. Failure in a child ends the
// whole conversion. Types without a case, null among them, leave the default null node.
std::expected<JsonNode, std::string> node_from_value(const nlohmann::json& value,
                                                     std::size_t depth) {
  using Type = nlohmann::json::value_t;
  JsonNode node;
  switch (value.type()) {
    case Type::boolean:
      node.kind = JsonNode::Kind::boolean;
      node.boolean = value.get<bool>();
      break;
    case Type::number_unsigned:
      node.kind = JsonNode::Kind::unsigned_integer;
      node.unsigned_integer = value.get<std::uint64_t>();
      break;
    case Type::number_integer: {
      // Built values may hold a non-negative number as signed; parsed ones never do.
      const auto number = value.get<std::int64_t>();
      if (number < 0) {
        node.kind = JsonNode::Kind::integer;
        node.integer = number;
      } else {
        node.kind = JsonNode::Kind::unsigned_integer;
        node.unsigned_integer = static_cast<std::uint64_t>(number);
      }
      break;
    }
    case Type::number_float:
      node.kind = JsonNode::Kind::floating;
      node.floating = value.get<double>();
      break;
    case Type::string:
      node.kind = JsonNode::Kind::string;
      node.text = value.get<std::string>();
      break;
    case Type::array:
    case Type::object: {
      if (depth >= kMaxJsonDepth) return std::unexpected("nesting deeper than the limit");
      const bool is_object = value.is_object();
      node.kind = is_object ? JsonNode::Kind::object : JsonNode::Kind::array;
      for (auto it = value.begin(); it != value.end(); ++it) {
        auto child = node_from_value(it.value(), depth + 1);
        if (!child) return child;
        if (is_object) node.keys.push_back(it.key());
        node.items.push_back(std::move(*child));
      }
      break;
    }
    default:
      break;
  }
  return node;
}

// Separates two failures. A node that is no integer gets the type error, so 1.0 for a u16 gives
// "invalid type: floating point `1.0`, expected u16". An integer that does not fit falls through
// to the last line, so 70000 gives "invalid value: integer `70000`, expected u16".
template <typename Integer>
std::expected<Integer, std::string> read_integer(const JsonNode& node, std::string_view name) {
  using Limits = std::numeric_limits<Integer>;
  if (node.kind == JsonNode::Kind::unsigned_integer) {
    if (node.unsigned_integer <= static_cast<std::uint64_t>(Limits::max()))
      return static_cast<Integer>(node.unsigned_integer);
  } else if (node.kind == JsonNode::Kind::integer) {
    // For unsigned targets the branch is empty, so a negative number drops to the range failure
    // below.
    if constexpr (Limits::is_signed) {
      if (node.integer >= static_cast<std::int64_t>(Limits::min()))
        return static_cast<Integer>(node.integer);
    }
  } else {
    return std::unexpected(json_type_error(node, name));
  }
  return std::unexpected("invalid value: " + describe(node) + ", expected " + std::string(name));
}

}  // namespace

std::string write_json_compact(const nlohmann::json& value) {
  return write(value, -1);
}
std::string write_json_compact(const nlohmann::ordered_json& value) {
  return write(value, -1);
}
std::string write_json_pretty(const nlohmann::json& value) {
  return write(value, 2);
}
std::string write_json_pretty(const nlohmann::ordered_json& value) {
  return write(value, 2);
}

std::expected<JsonNode, std::string> parse_json_strict(std::string_view text) {
  // The library would skip a byte-order mark; the stored form has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("byte-order mark before the value");
  NodeBuilder builder;
  bool parsed = false;
  // Turns an exception thrown during the parse into an ordinary failure for the caller.
  try {
    parsed = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  // Here error() is filled, because both a refusing handler and the library's own parse_error
  // event go through fail().
  if (!parsed) return std::unexpected(builder.error());
  return std::move(builder.root());
}

std::expected<nlohmann::json, std::string> parse_json_value(std::string_view text) {
  auto node = parse_json_strict(text);
  if (!node) return std::unexpected(std::move(node.error()));
  return json_node_to_value(*node);
}

std::expected<JsonNode, std::string> json_node_from_value(const nlohmann::json& value) {
  return node_from_value(value, 0);
}

nlohmann::json json_node_to_value(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::null:
      return nullptr;
    case JsonNode::Kind::boolean:
      return node.boolean;
    case JsonNode::Kind::integer:
      return node.integer;
    case JsonNode::Kind::unsigned_integer:
      return node.unsigned_integer;
    case JsonNode::Kind::floating:
      return node.floating;
    case JsonNode::Kind::string:
      return node.text;
    case JsonNode::Kind::array: {
      // Starting from an explicit empty array matters: a default json is null, and an empty
      // sequence would turn into null.
      nlohmann::json array = nlohmann::json::array();
      for (const JsonNode& item : node.items) array.push_back(json_node_to_value(item));
      return array;
    }
    case JsonNode::Kind::object: {
      nlohmann::json object = nlohmann::json::object();
      for (std::size_t i = 0; i < node.items.size(); ++i)
        object[node.keys[i]] = json_node_to_value(node.items[i]);
      return object;
    }
  }
  return nullptr;
}

// Matches a node to the shape's fields without reading the values. An explicit null still fills
// its slot, so it counts as present here and as a first occurrence when the field is repeated.
std::expected<std::vector<const JsonNode*>, std::string> read_record_slots(
    const JsonNode& node, const RecordShape& shape) {
  std::vector<const JsonNode*> slots(shape.fields.size(), nullptr);
  if (node.kind == JsonNode::Kind::array) {
    // The array form does not look at the required flags, only at min_elements. The shape must
    // therefore count every required field in it, because RecordValues::required dereferences its
    // slot.
    if (node.items.size() < shape.min_elements || node.items.size() > shape.fields.size()) {
      return std::unexpected("invalid length " + std::to_string(node.items.size()) + ", expected " +
                             std::string(shape.name) + " with " +
                             std::to_string(shape.fields.size()) + " elements");
    }
    for (std::size_t i = 0; i < node.items.size(); ++i) slots[i] = &node.items[i];
    return slots;
  }
  if (node.kind != JsonNode::Kind::object)
    return std::unexpected(json_type_error(node, shape.name));
  for (std::size_t member = 0; member < node.items.size(); ++member) {
    const std::string& key = node.keys[member];
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      // A key that matches no field falls out of this loop unrecorded, so unknown keys may even
      // repeat.
      if (shape.fields[i].name != key) continue;
      if (slots[i] != nullptr) return std::unexpected("duplicate field `" + key + "`");
      slots[i] = &node.items[member];
    }
  }
  // Runs after all members are placed, so a duplicate field is reported before a missing one.
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].required && slots[i] == nullptr)
      return std::unexpected("missing field `" + std::string(shape.fields[i].name) + "`");
  }
  return slots;
}

std::string json_type_error(const JsonNode& node, std::string_view expected) {
  return "invalid type: " + describe(node) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> read_json_text(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::string)
    return std::unexpected(json_type_error(node, "a string"));
  return node.text;
}

std::expected<bool, std::string> read_json_bool(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::boolean)
    return std::unexpected(json_type_error(node, "a boolean"));
  return node.boolean;
}

std::expected<std::uint16_t, std::string> read_json_u16(const JsonNode& node) {
  return read_integer<std::uint16_t>(node, "u16");
}

std::expected<std::uint64_t, std::string> read_json_u64(const JsonNode& node) {
  return read_integer<std::uint64_t>(node, "u64");
}

// Unsigned nodes are accepted up to 9223372036854775807; one more is an invalid value.
std::expected<std::int64_t, std::string> read_json_i64(const JsonNode& node) {
  return read_integer<std::int64_t>(node, "i64");
}

std::expected<std::vector<std::string>, std::string> read_json_text_list(const JsonNode& node) {
  return read_json_list<std::string>(node, read_json_text);
}

}  // namespace korvenal
