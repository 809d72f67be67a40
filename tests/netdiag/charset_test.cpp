/*
 * Checks how response bytes become UTF-8 text. A table of bodies and Content-Type values goes
 * through decode_body, which looks for a byte order mark first, then a known charset label, and
 * otherwise assumes UTF-8. Label lookup and charset extraction are then tested separately.
 */
#include "netdiag/charset.h"

#include <gtest/gtest.h>

namespace kestro::netdiag {
namespace {

// An empty content_type stands for a response without that header.
struct Case {
  const char* name;
  std::string bytes;
  std::optional<std::string> content_type;
  std::string text;
};

TEST(NetdiagCharset, BodiesDecodeByBomThenCharsetThenUtf8) {
  // Bodies with NUL bytes are given an explicit length, since a plain literal would end at the
  // first NUL. In the ill-formed case, F0 9F 98 is the start of a valid sequence and yields one
  // U+FFFD, whereas ED cannot be followed by A0, so ED, A0 and 80 yield one each.
  const std::vector<Case> cases = {
      {"windows-1252 with its high punctuation", "Jo\xE3o \x80 \x93ok\x94 \x81", "text/plain; charset=windows-1252",
       "Jo\xC3\xA3o \xE2\x82\xAC \xE2\x80\x9Cok\xE2\x80\x9D \xC2\x81"},
      {"latin1 label reads as windows-1252", "\x80\xE9", "text/html;charset=ISO-8859-1", "\xE2\x82\xAC\xC3\xA9"},
      {"quoted label, parameter name in capitals", "\xE9", "text/plain; format=flowed; Charset=\" latin1 \"",
       "\xC3\xA9"},
      {"no charset: UTF-8", "ol\xC3\xA1", "application/json", "ol\xC3\xA1"},
      {"no Content-Type at all", "ol\xC3\xA1", std::nullopt, "ol\xC3\xA1"},
      {"unknown label: UTF-8", "ol\xC3\xA1", "text/plain; charset=klingon", "ol\xC3\xA1"},
      {"invalid bytes become U+FFFD",
       "a\xFF"
       "b\xC3",
       "application/json",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"one U+FFFD per maximal ill-formed part", "\xF0\x9F\x98x\xED\xA0\x80", std::nullopt,
       "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong encoding", "\xC0\xAF", std::nullopt, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"UTF-8 BOM wins over the charset and is dropped", "\xEF\xBB\xBFol\xC3\xA1", "text/plain; charset=windows-1252",
       "ol\xC3\xA1"},
      {"UTF-16LE BOM",
       std::string("\xFF\xFE"
                   "a\0\xE9\0",
                   6),
       "text/plain; charset=utf-8", "a\xC3\xA9"},
      {"UTF-16BE label with a lone surrogate", std::string("\0a\xD8\x00", 4), "text/plain; charset=utf-16be",
       "a\xEF\xBF\xBD"},
      {"ISO-8859-2", "\xB1", "text/plain; charset=latin2", "\xC4\x85"},
      {"Shift_JIS", "\x82\xA0", "text/plain; charset=sjis", "\xE3\x81\x82"},
      {"replacement encoding", "abc", "text/plain; charset=iso-2022-kr", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> ct;
    if (c.content_type) ct = *c.content_type;
    EXPECT_EQ(decode_body(c.bytes, ct), c.text) << c.name;
  }
}

TEST(NetdiagCharset, LabelsFollowTheEncodingStandard) {
  // Case and surrounding whitespace do not matter.
  EXPECT_EQ(encoding_for_label(" UTF8\t"), "UTF-8");
  EXPECT_EQ(encoding_for_label("ascii"), "windows-1252");
  EXPECT_EQ(encoding_for_label("iso-8859-9"), "windows-1254");
  EXPECT_EQ(encoding_for_label("gb2312"), "GBK");
  // Without a stated byte order, little-endian is assumed.
  EXPECT_EQ(encoding_for_label("utf-16"), "UTF-16LE");
  EXPECT_EQ(encoding_for_label("utf-7"), std::nullopt);
  EXPECT_EQ(charset_of("text/plain"), std::nullopt);
  // The semicolon inside the quotes must not end the parameter.
  EXPECT_EQ(charset_of("text/plain; q=\"a;b\"; charset=utf-8"), "utf-8");
}

}  // namespace
}  // namespace kestro::netdiag
