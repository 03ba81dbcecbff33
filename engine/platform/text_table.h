#pragma once
// Tables of texts by key, read from JSON: one object whose values are texts. Numbers and booleans
// are kept as their JSON text ("3", "true"); any other value makes the table malformed. The
// language tables are read through this, so the game needs no JSON library of its own.
#include <string>
#include <unordered_map>

namespace zp {

struct TextTable {
  enum class Error {
    kNone,
    kNotJson,      ///< not valid JSON; `detail` is the parser's message
    kNotAnObject,  ///< valid JSON, but not one object
    kNotAText,     ///< a value is an array, an object or null; `detail` is its key
  };
  std::unordered_map<std::string, std::string> texts;
  Error error = Error::kNone;
  std::string detail;

  bool Ok() const { return error == Error::kNone; }
  /// Reads a table from JSON text; on an error `texts` is empty and `error` says why.
  static TextTable Parse(const std::string& json);
};

}  // namespace zp
