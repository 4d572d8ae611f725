//===- tests/support/json_value.h - A JSON document read whole --*- C++ -*-===//
//
// Tests read JSON written by others (Prometheus's API answers, the Grafana
// dashboard the package ships) as RFC 8259 says, strictly: a document with
// anything more or less than one value is refused, so that a broken file
// fails its test instead of being read in part.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_TESTS_SUPPORT_JSON_VALUE_H
#define VEXMOR_TESTS_SUPPORT_JSON_VALUE_H

#include <optional>
#include <string>
#include <vector>

namespace vexmor::test {

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind Type = Kind::Null;
  bool Truth = false;
  double Number = 0;
  std::string Text; ///< a string's, escapes undone (UTF-8)
  std::vector<JsonValue> Items;
  std::vector<JsonMember> Members; ///< an object's, in order

  /// The member named Name of an object; nullptr when there is none.
  const JsonValue *Find(const std::string &Name) const;
};

struct JsonMember {
  std::string Name;
  JsonValue Value;
};

/// The one value of Document; nullopt when Document is not JSON.
std::optional<JsonValue> ParseJson(const std::string &Document);

} // namespace vexmor::test

#endif // VEXMOR_TESTS_SUPPORT_JSON_VALUE_H
