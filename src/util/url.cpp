// The URL Standard's basic URL parser (its state machine, without state overrides) and the
// URL serialiser. The path is kept serialised: each segment is "/" and its text.
#include "util/url.h"

#include <array>
#include <cstddef>

#include "util/text.h"
#include "util/url_internal.h"

namespace korvenal {
namespace {

// ---- Percent-encode sets, one bit each; every set also holds C0 controls and non-ASCII ----

enum EncodeSet : std::uint8_t {
  // Each value is its own bit, so one table entry can record membership in several sets and one
  // AND tests it.
  kC0Control = 1,
  kFragment = 2,
  kQuery = 4,
  kSpecialQuery = 8,
  kPath = 16,
  kUserinfo = 32,
};

// Builds the table at compile time, one mask per byte. "%" is added to no set, so escapes already
// in the input pass through unchanged and are not escaped twice.
constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&](std::string_view chars, std::uint8_t sets) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= sets;
  };
  for (int c = 0; c < 256; ++c) {
    // Sets all bits at once. This is also the only source of kC0Control, as the add calls below
    // leave that bit alone.
    if (c < 0x20 || c > 0x7E) table[c] = 0xFF;
  }
  add(" \"<>`", kFragment);
  add(" \"#<>", kQuery | kSpecialQuery | kPath | kUserinfo);
  add("'", kSpecialQuery);
  add("?^`{}", kPath | kUserinfo);
  add("/:;=@[\\]|", kUserinfo);
  return table;
}

constexpr auto kEncodeTable = make_encode_table();

// Appends text with the bytes of the set escaped; runs of plain bytes are copied at once.
void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    // For "a b" and kPath, the space at index 1 flushes "a", adds "%20" and sets plain_from to 2;
    // the append after the loop brings "b".
    if ((kEncodeTable[byte] & set) == 0) continue;
    out.append(text, plain_from, i - plain_from);
    const char escape[] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    out.append(escape, 3);
    plain_from = i + 1;
  }
  out.append(text, plain_from);
}

// ---- Small predicates ----

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Compares exactly, so the scheme must be in lower case; the parser lowers it while reading.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Takes "C:" and also "C|"; the path state turns the second form into the first.
bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// The two characters must end the text or be followed by a delimiter, so "C:/x" counts and "C:x"
// does not.
bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only text is lowered, so the second argument must be in lower case already.
    if (to_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || equals_ignoring_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
         equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

bool is_c0_or_space(char c) {
  // Without the cast a byte of 0x80 or above would be negative where char is signed, and would be
  // stripped like a space.
  return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// Strips leading and trailing C0 controls and spaces, drops every tab and newline, and
// replaces invalid UTF-8; the view is used as it is when none of that changes anything.
std::string_view clean_input(std::string_view input, std::string& storage) {
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  // One table look-up a byte: bit 1 for a tab or newline, bit 2 for a non-ASCII byte.
  static constexpr auto kFlags = [] {
    std::array<std::uint8_t, 256> flags{};
    flags['\t'] = flags['\n'] = flags['\r'] = 1;
    for (int c = 0x80; c < 256; ++c) flags[c] = 2;
    return flags;
  }();
  std::uint8_t seen = 0;
  for (char c : input) seen |= kFlags[static_cast<unsigned char>(c)];
  bool has_tab_or_newline = (seen & 1) != 0;
  bool ascii = (seen & 2) == 0;
  bool valid = ascii || is_valid_utf8(input);
  if (!has_tab_or_newline && valid) return input;
  std::string filtered;
  filtered.reserve(input.size());
  for (char c : input) {
    if (!is_tab_or_newline(c)) filtered += c;
  }
  // Dropping ASCII bytes leaves valid UTF-8 valid, so only input that failed the check needs
  // utf8_lossy. The returned view points into storage, which must outlive it.
  storage = valid ? std::move(filtered) : utf8_lossy(filtered);
  return storage;
}

// ---- The state machine ----

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Outside 0 to 255, so it cannot be mistaken for a byte from c().
constexpr int kEof = -1;

// Runs the state machine over a cleaned input. Each state method looks at the current byte, may
// take a whole run, and leaves the pointer one short of where the next step should read, because
// run() adds one after a step. A method returns false to fail the parse. An object is good for one
// run, since run() moves the result out.
class Parser {
 public:
  // Keeps a view and a pointer, not copies, so both must live until run() returns; a null base
  // means there is none.
  Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  std::optional<Url> run() {
    for (;;) {
      if (!step()) return std::nullopt;
      // Tested after the step, so a state can be called with kEof and finish its work, such as
      // storing the last path segment. A state that steps back at the end hands that call to the
      // next state.
      if (pointer_ >= size()) return std::move(url_);
      ++pointer_;
    }
  }

 private:
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
  int c() const {
    return pointer_ >= 0 && pointer_ < size() ? static_cast<unsigned char>(input_[pointer_]) : kEof;
  }
  // The text after the current code point.
  std::string_view remaining() const {
    auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view{};
  }
  // The text from the current code point on.
  std::string_view rest() const {
    auto at = static_cast<std::size_t>(pointer_);
    return at < input_.size() ? input_.substr(at) : std::string_view{};
  }
  bool is_slash_or_special_backslash(int ch) const { return ch == '/' || (special_ && ch == '\\'); }
  // EOF, "/", "?", "#", and "\" for special schemes: the end of an authority or segment.
  bool is_delimiter(int ch) const {
    return ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special_ && ch == '\\');
  }

  // The text from the current code point up to (not including) the first one that stops.
  // The caller moves the pointer onto its last byte.
  template <typename Stop>
  std::string_view run_until(Stop stop) const {
    auto text = rest();
    std::size_t length = 0;
    while (length < text.size() && !stop(static_cast<unsigned char>(text[length]))) ++length;
    return text.substr(0, length);
  }
  // Goes to the last byte of the run, not past it, as run() adds one. The run must not be empty,
  // or the pointer would step back.
  void skip_run(std::string_view run) { pointer_ += static_cast<std::ptrdiff_t>(run.size()) - 1; }

  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    // special_ follows the scheme and is set nowhere else, so the scheme must change only through
    // here.
    special_ = is_special_scheme(url_.scheme);
  }

  void shorten_path() {
    auto& path = url_.path;
    // A "file" path that is just a drive, such as "/C:", is kept, so ".." cannot climb above it.
    if (url_.scheme == "file" && path.size() == 3 && path[0] == '/' &&
        is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
      return;
    }
    // "/a/b" becomes "/a" and "/a" becomes empty; an empty path stays empty.
    auto slash = path.rfind('/');
    if (slash != std::string::npos) path.resize(slash);
  }

  void copy_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  // Runs the next state on the current code point again.
  void reconsume_in(State next) {
    state_ = next;
    // Cancels the step that run() adds, so the same byte, or kEof, comes up again.
    --pointer_;
  }

  void start_query() {
    // Present but empty, so a bare "?" with nothing after it still appears in href().
    url_.query.emplace();
    state_ = State::kQuery;
  }

  void start_fragment() {
    url_.fragment.emplace();
    state_ = State::kFragment;
  }

  bool step() {
    switch (state_) {
      case State::kSchemeStart:
        return scheme_start();
      case State::kScheme:
        return scheme();
      case State::kNoScheme:
        return no_scheme();
      case State::kSpecialRelativeOrAuthority:
        return special_relative_or_authority();
      case State::kPathOrAuthority:
        return path_or_authority();
      case State::kRelative:
        return relative();
      case State::kRelativeSlash:
        return relative_slash();
      case State::kSpecialAuthoritySlashes:
        return special_authority_slashes();
      case State::kSpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes();
      case State::kAuthority:
        return authority();
      case State::kHost:
        return host();
      case State::kPort:
        return port();
      case State::kFile:
        return file();
      case State::kFileSlash:
        return file_slash();
      case State::kFileHost:
        return file_host();
      case State::kPathStart:
        return path_start();
      case State::kPath:
        return path();
      case State::kOpaquePath:
        return opaque_path();
      case State::kQuery:
        return query();
      case State::kFragment:
        return fragment();
    }
    return false;
  }

  bool scheme_start() {
    if (is_alpha(static_cast<char>(c()))) {
      buffer_ += to_lower(static_cast<char>(c()));
      state_ = State::kScheme;
    } else {
      reconsume_in(State::kNoScheme);
    }
    return true;
  }

  bool scheme() {
    int ch = c();
    if (ch != kEof && (is_alpha(static_cast<char>(ch)) || is_digit(static_cast<char>(ch)) ||
                       ch == '+' || ch == '-' || ch == '.')) {
      buffer_ += to_lower(static_cast<char>(ch));
      return true;
    }
    if (ch != ':') {
      // Not a scheme after all: read the whole input again as a relative reference.
      buffer_.clear();
      state_ = State::kNoScheme;
      pointer_ = -1;
      return true;
    }
    set_scheme(buffer_);
    buffer_.clear();
    if (url_.scheme == "file") {
      state_ = State::kFile;
    } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
      // A special scheme equal to the base's may still be relative: "http:x" against an "http"
      // base means "x".
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (special_) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::kPathOrAuthority;
      // Passes the first slash, so that path_or_authority can tell by the next byte whether this
      // is "//".
      ++pointer_;
    } else {
      // With no slash after the colon, as in "mailto:x", the rest is one opaque text without host
      // or segments.
      url_.opaque_path = true;
      state_ = State::kOpaquePath;
    }
    return true;
  }

  bool no_scheme() {
    // Without a scheme the input needs a base, and a base with an opaque path can only take a new
    // fragment.
    if (base_ == nullptr || (base_->opaque_path && c() != '#')) return false;
    if (base_->opaque_path) {
      set_scheme(base_->scheme);
      url_.path = base_->path;
      url_.opaque_path = true;
      url_.query = base_->query;
      start_fragment();
    } else {
      reconsume_in(base_->scheme == "file" ? State::kFile : State::kRelative);
    }
    return true;
  }

  bool special_relative_or_authority() {
    if (c() == '/' && remaining().starts_with('/')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      reconsume_in(State::kRelative);
    }
    return true;
  }

  bool path_or_authority() {
    if (c() == '/') {
      state_ = State::kAuthority;
    } else {
      reconsume_in(State::kPath);
    }
    return true;
  }

  bool relative() {
    set_scheme(base_->scheme);
    int ch = c();
    if (is_slash_or_special_backslash(ch)) {
      state_ = State::kRelativeSlash;
      return true;
    }
    // Starts from the base; the branches below then replace what the reference gives. Empty input
    // ends here with the base's path and query but without its fragment.
    copy_base_authority();
    url_.path = base_->path;
    url_.query = base_->query;
    if (ch == '?') {
      start_query();
    } else if (ch == '#') {
      start_fragment();
    } else if (ch != kEof) {
      url_.query.reset();
      // The base path loses its last segment before the new one is added: "c" against "/a/b" gives
      // "/a", then "/a/c".
      shorten_path();
      reconsume_in(State::kPath);
    }
    return true;
  }

  bool relative_slash() {
    int ch = c();
    if (special_ && (ch == '/' || ch == '\\')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
    } else if (ch == '/') {
      state_ = State::kAuthority;
    } else {
      copy_base_authority();
      reconsume_in(State::kPath);
    }
    return true;
  }

  bool special_authority_slashes() {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
    if (c() == '/' && remaining().starts_with('/')) {
      ++pointer_;
    } else {
      // Missing slashes are tolerated: the pointer steps back, and the next state reads this byte
      // again.
      --pointer_;
    }
    return true;
  }

  bool special_authority_ignore_slashes() {
    if (c() != '/' && c() != '\\') {
      reconsume_in(State::kAuthority);
    }
    return true;
  }

  bool authority() {
    int ch = c();
    if (ch == '@') {
      // An earlier "@" turns out to be part of the credentials: in "a@b@h" the second pass puts
      // "%40b" after "a", and the user name is "a%40b".
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      take_credentials();
    } else if (is_delimiter(ch)) {
      if (at_sign_seen_ && buffer_.empty()) return false;
      // Goes back to the first byte after the last "@", or to the start of the authority, for the
      // host state to read again. The buffer holds exactly the bytes since then: with "ab" before
      // a "/" at index 9 the pointer becomes 6, and run() makes it 7.
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::kHost;
    } else {
      auto run = run_until([&](int b) { return b == '@' || is_delimiter(b); });
      buffer_ += run;
      skip_run(run);
    }
    return true;
  }

  // The buffer holds what came before an "@": the user name, then after a ":" the password.
  void take_credentials() {
    std::string_view text = buffer_;
    if (!password_token_seen_) {
      // Only the first ":" splits; what follows it, later "@" parts included, goes to the
      // password: "u:p@q@h" gives "u" and "p%40q".
      auto colon = text.find(':');
      append_encoded(url_.username, text.substr(0, colon), kUserinfo);
      password_token_seen_ = colon != std::string_view::npos;
      text = password_token_seen_ ? text.substr(colon + 1) : std::string_view{};
    }
    append_encoded(url_.password, text, kUserinfo);
    buffer_.clear();
  }

  bool host() {
    int ch = c();
    // A ":" inside brackets belongs to an IPv6 address and does not start the port.
    if (ch == ':' && !inside_brackets_) {
      if (buffer_.empty()) return false;
      if (!take_host()) return false;
      state_ = State::kPort;
    } else if (is_delimiter(ch)) {
      // Leaves the delimiter for the path start state to read.
      --pointer_;
      if (special_ && buffer_.empty()) return false;
      if (!take_host()) return false;
      state_ = State::kPathStart;
    } else {
      if (ch == '[') inside_brackets_ = true;
      if (ch == ']') inside_brackets_ = false;
      auto run =
          run_until([&](int b) { return b == ':' || b == '[' || b == ']' || is_delimiter(b); });
      if (run.empty()) run = rest().substr(0, 1);  // a bracket, or a ":" inside brackets
      buffer_ += run;
      skip_run(run);
    }
    return true;
  }

  bool take_host() {
    auto parsed = url_detail::parse_host(buffer_, special_);
    if (!parsed) return false;
    url_.host = std::move(parsed);
    buffer_.clear();
    return true;
  }

  bool port() {
    int ch = c();
    if (ch != kEof && is_digit(static_cast<char>(ch))) {
      buffer_ += static_cast<char>(ch);
      return true;
    }
    if (!is_delimiter(ch)) return false;
    // A ":" with no digits after it is accepted and leaves the port unset.
    if (!buffer_.empty()) {
      unsigned value = 0;
      for (char digit : buffer_) {
        value = value * 10 + static_cast<unsigned>(digit - '0');
        // Checked after each digit, so value stays at most 655359 and cannot overflow however many
        // digits come.
        if (value > 65535) return false;
      }
      auto number = static_cast<std::uint16_t>(value);
      // The scheme's default port is not stored: 443 with "https" leaves the port empty.
      if (default_port(url_.scheme) == number) {
        url_.port.reset();
      } else {
        url_.port = number;
      }
      buffer_.clear();
    }
    reconsume_in(State::kPathStart);
    return true;
  }

  bool file() {
    set_scheme("file");
    // An empty host, unlike none, makes href() write "//".
    url_.host.emplace();
    int ch = c();
    if (ch == '/' || ch == '\\') {
      state_ = State::kFileSlash;
      return true;
    }
    if (base_ == nullptr || base_->scheme != "file") {
      reconsume_in(State::kPath);
      return true;
    }
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (ch == '?') {
      start_query();
    } else if (ch == '#') {
      start_fragment();
    } else if (ch != kEof) {
      url_.query.reset();
      // A drive letter in the reference replaces the base path whole instead of joining its
      // directory.
      if (starts_with_windows_drive_letter(rest())) {
        url_.path.clear();
      } else {
        shorten_path();
      }
      reconsume_in(State::kPath);
    }
    return true;
  }

  bool file_slash() {
    int ch = c();
    if (ch == '/' || ch == '\\') {
      state_ = State::kFileHost;
      return true;
    }
    if (base_ != nullptr && base_->scheme == "file") {
      url_.host = base_->host;
      std::string_view base_path = base_->path;
      // A path from the root stays on the base's drive: "/x" against "/C:/d" starts with "/C:" and
      // ends as "/C:/x".
      if (!starts_with_windows_drive_letter(rest()) && base_path.size() >= 3 &&
          is_normalized_windows_drive_letter(base_path.substr(1, 2)) &&
          (base_path.size() == 3 || base_path[3] == '/')) {
        url_.path += base_path.substr(0, 3);
      }
    }
    reconsume_in(State::kPath);
    return true;
  }

  bool file_host() {
    int ch = c();
    if (!(ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#')) {
      buffer_ += static_cast<char>(ch);
      return true;
    }
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/" names a drive, not a host; the path state takes the buffer as it is.
      state_ = State::kPath;
      return true;
    }
    if (buffer_.empty()) {
      url_.host.emplace();
      state_ = State::kPathStart;
      return true;
    }
    if (!take_host()) return false;
    // In a "file" URL "localhost" is stored as the empty host.
    if (url_.host == "localhost") url_.host.emplace();
    state_ = State::kPathStart;
    return true;
  }

  bool path_start() {
    int ch = c();
    // Special URLs enter the path state even at the end of the input, and so get at least "/";
    // others may keep an empty path.
    if (special_) {
      state_ = State::kPath;
      if (ch != '/' && ch != '\\') --pointer_;
    } else if (ch == '?') {
      start_query();
    } else if (ch == '#') {
      start_fragment();
    } else if (ch != kEof) {
      state_ = State::kPath;
      if (ch != '/') --pointer_;
    }
    return true;
  }

  bool path() {
    int ch = c();
    bool slash = is_slash_or_special_backslash(ch);
    if (!is_delimiter(ch)) {
      auto run = run_until([&](int b) { return is_delimiter(b); });
      // The buffer holds the current segment in encoded form. "." and "%" are not escaped, so the
      // dot checks below still recognise "%2e".
      append_encoded(buffer_, run, kPath);
      skip_run(run);
      return true;
    }
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      // When the dots are the last segment, a "/" is added to keep the directory form: "/a/b/.."
      // gives "/a/", while "/a/b/../c" gives "/a/c".
      if (!slash) url_.path += '/';
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path += '/';
    } else {
      // Only the first segment of a "file" path can be a drive, so "C|" becomes "C:" there and
      // stays as it is elsewhere.
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path += '/';
      url_.path += buffer_;
    }
    buffer_.clear();
    if (ch == '?') start_query();
    if (ch == '#') start_fragment();
    return true;
  }

  bool opaque_path() {
    int ch = c();
    if (ch == '?') {
      start_query();
    } else if (ch == '#') {
      start_fragment();
    } else if (ch == ' ') {
      // A space right before "?" or "#" is escaped, so that it survives a round trip.
      auto next = remaining();
      bool before_mark = next.starts_with('?') || next.starts_with('#');
      url_.path += before_mark ? "%20" : " ";
    } else if (ch != kEof) {
      auto run = run_until([](int b) { return b == '?' || b == '#' || b == ' '; });
      // Opaque text gets only the smallest encode set, and dot segments in it stay as they are.
      append_encoded(url_.path, run, kC0Control);
      skip_run(run);
    }
    return true;
  }

  // Takes the whole query at once: it runs to the next "#" or the end.
  bool query() {
    auto text = rest();
    auto hash = text.find('#');
    auto part = text.substr(0, hash);
    auto set = special_ ? kSpecialQuery : kQuery;
    url_.query->reserve(url_.query->size() + part.size());
    append_encoded(*url_.query, part, set);
    // Moves onto the "#" or to the end; run() then steps past the mark into the fragment.
    pointer_ += static_cast<std::ptrdiff_t>(part.size());
    if (hash != std::string_view::npos) start_fragment();
    return true;
  }

  bool fragment() {
    url_.fragment->reserve(rest().size());
    append_encoded(*url_.fragment, rest(), kFragment);
    pointer_ = size();
    return true;
  }

  std::string_view input_;
  const Url* base_;
  Url url_;
  State state_ = State::kSchemeStart;
  std::ptrdiff_t pointer_ = 0;
  // Text collected by the current state: scheme, authority, host, port or path segment. States
  // clear it before handing over, except file_host, which leaves a drive letter for the path
  // state.
  std::string buffer_;
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool password_token_seen_ = false;
  bool inside_brackets_ = false;
};

}  // namespace

std::string Url::href() const {
  std::string out = scheme;
  out += ':';
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  } else if (!opaque_path && path.starts_with("//")) {
    // Keeps "web+demo:/.//not-a-host" from reading as an authority when parsed again.
    out += "/.";
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  // Must outlive the parser, as the cleaned input may be a view into it.
  std::string storage;
  return Parser(clean_input(input, storage), base).run();
}

}  // namespace korvenal
