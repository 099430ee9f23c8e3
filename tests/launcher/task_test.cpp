/*
 * Checks the scheduled task's XML as a pure text transformation: prefix stripping, escaping, the
 * document template and the UTF-16 encoding, first together against a stored file and then piece
 * by piece.
 */
#include "launcher/task.h"

#include <gtest/gtest.h>

#include <tuple>

#include "launcher/system.h"
#include "test_env.h"

namespace korvenal {
namespace {

using testing::read_file;
using testing::ScopedEnv;

TEST(TaskDocument, MatchesTheExpectedBytes) {
  ScopedEnv domain("USERDOMAIN", "OFFICE");
  ScopedEnv name("USERNAME", "o'neil&<b>\"");
  auto user = task_user();
  ASSERT_TRUE(user.has_value());
  // The path starts with the verbatim prefix twice and holds a character beyond the 16-bit range,
  // so the encoding must produce a surrogate pair.
  const auto exe = strip_verbatim_prefix("\\\\?\\\\\\?\\C:\\Программы\\R&D 𝄞\\korvenal.exe");
  const auto bytes = utf16le_with_bom(task_document(xml_escape(*user), xml_escape(exe)));
  EXPECT_EQ(bytes, read_file(KORVENAL_SOURCE_DIR "/tests/launcher/data/task-expected.xml"));
}

// If the ampersand were replaced last, "<" would become "&amp;lt;".
TEST(TaskDocument, EscapesAmpersandFirstAndKeepsApostrophes) {
  const std::tuple<std::string, std::string> cases[] = {
      {"<", "&lt;"},    {"&lt;", "&amp;lt;"}, {"a>b\"c", "a&gt;b&quot;c"},
      {"it's", "it's"}, {"&&", "&amp;&amp;"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(xml_escape(text), escaped) << text;
}

TEST(TaskDocument, StripsEveryLeadingVerbatimPrefix) {
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\a.exe"), "C:\\a.exe");
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\\\\\?\\C:\\a.exe"), "C:\\a.exe");
  // A prefix in the middle of a path is left alone.
  EXPECT_EQ(strip_verbatim_prefix("C:\\x\\\\?\\a.exe"), "C:\\x\\\\?\\a.exe");
  EXPECT_EQ(strip_verbatim_prefix("/usr/bin/korvenal"), "/usr/bin/korvenal");
}

}  // namespace
}  // namespace korvenal
