//===- tests/log/svg_writer_test.cpp - Text and numbers in SVG ------------===//

#include "log/output/svg_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace vexmor::log {
namespace {

using namespace std::string_view_literals;

/// Text with each ~ as U+FFFD, in UTF-8.
std::string Replaced(std::string_view Text) {
  std::string Out;
  for (const char C : Text)
    Out += C == '~' ? "\xEF\xBF\xBD" : std::string(1, C);
  return Out;
}

std::string Escaped(std::string_view Text) {
  std::string Out;
  AppendEscaped(Out, Text);
  return Out;
}

TEST(SvgWriterTest, EscapesMarkupAndReplacesWhatXmlCannotHold) {
  const struct {
    std::string_view Text;
    const char *Escaped; ///< each ~ a U+FFFD
  } Cases[] = {
      {"Intel(R) Xeon(R) CPU @ 2.60GHz", "Intel(R) Xeon(R) CPU @ 2.60GHz"},
      {"<script>&\"'", "&lt;script&gt;&amp;&quot;&apos;"},
      {"a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
      // Other control characters, NUL among them; DEL is allowed.
      {"a\0b\x01\x1B[31m\x1F\x7F"sv, "a~b~~[31m~\x7F"},
      // UTF-8 of one, two, three and four bytes stays as it is.
      {"\xC2\xAE \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\xC2\xAE \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // Each byte of what is not UTF-8, or not a character XML allows,
      // becomes U+FFFD: a stray continuation byte, bytes no sequence
      // starts with, an overlong form, a surrogate, past U+10FFFF,
      // U+FFFE and U+FFFF, a sequence cut short at the end or not.
      {"\x80", "~"},
      {"\xF8\xFF", "~~"},
      {"\xC0\xAF", "~~"},
      {"\xED\xA0\x80", "~~~"},
      {"\xF4\x90\x80\x80", "~~~~"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "~~~~~~"},
      {"\xE2\x82", "~~"},
      {"\xE2\x82<", "~~&lt;"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(Case.Text)));
    EXPECT_EQ(Escaped(Case.Text), Replaced(Case.Escaped));
  }
}

TEST(SvgWriterTest, WritesNoNumberAsNanOrInf) {
  for (const double Value : {NAN, INFINITY, -INFINITY}) {
    SvgWriter Svg;
    Svg.Open("line").Attribute("x", Value, 1);
    EXPECT_EQ(std::move(Svg).Finish(), "<line x=\"0.0\"/>\n") << Value;
  }
}

TEST(SvgWriterTest, NestsElementsAndClosesWhatIsLeftOpen) {
  SvgWriter Svg;
  Svg.Open("svg").Attribute("a", "x\"y");
  Svg.Open("g");
  Svg.Open("text").Attribute("x", 1.25, 2).Text("a<b").Close();
  Svg.Open("line").Close();
  EXPECT_EQ(std::move(Svg).Finish(), "<svg a=\"x&quot;y\">\n"
                                     "<g>\n"
                                     "<text x=\"1.25\">a&lt;b</text>\n"
                                     "<line/>\n"
                                     "</g>\n"
                                     "</svg>\n");
}

} // namespace
} // namespace vexmor::log
