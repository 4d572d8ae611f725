//===- log/output/svg_writer.h - An SVG document, written -------*- C++ -*-===//
//
// Whatever a document holds comes through here: every text and attribute
// value through one escaper, every number with a full stop whatever the
// locale (std::to_chars, never printf) and never as nan or inf, so that the
// document stays well-formed and readable whatever the run gave it.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_OUTPUT_SVG_WRITER_H
#define VEXMOR_LOG_OUTPUT_SVG_WRITER_H

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace vexmor::log {

/// Appends Text as XML character data, fit for an element's content and for
/// an attribute's value in quotes: the markup characters, tab, line feed and
/// carriage return as references; each byte that is not part of a UTF-8
/// sequence of a character XML 1.0 allows (a control character, U+FFFE,
/// U+FFFF, a broken or overlong sequence, a surrogate) as U+FFFD.
void AppendEscaped(std::string &Out, std::string_view Text);

/// Value as an SVG number is written: one that is not finite as 0, for SVG
/// reads no nan or inf.
inline double SvgNumber(double Value) {
  return std::isfinite(Value) ? Value : 0;
}

/// Writes a document from its root down: an element opens, takes its
/// attributes, then its text or its child elements, and closes.
class SvgWriter {
public:
  /// Opens the element Name inside the one open last.
  SvgWriter &Open(std::string_view Name);
  /// An attribute of the element just opened, before its content.
  SvgWriter &Attribute(std::string_view Name, std::string_view Value);
  SvgWriter &Attribute(std::string_view Name, double Value, int Decimals);
  /// Character data inside the element open last.
  SvgWriter &Text(std::string_view Content);
  /// Closes the element open last.
  SvgWriter &Close();
  /// The document, with every element still open closed.
  std::string Finish() &&;

private:
  void EndStartTag();

  std::string Out;
  std::vector<std::string> OpenNames;
  bool InStartTag = false;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_OUTPUT_SVG_WRITER_H
