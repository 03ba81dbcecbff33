/*
 * Turns one JSON object into a flat key-to-text map. Parse works in stages, syntax, then top-level
 * type, then each value, and returns at the first failure with the error set.
 */
#include "engine/platform/text_table.h"

#include <nlohmann/json.hpp>

namespace zp {

TextTable TextTable::Parse(const std::string& json) {
  TextTable out;
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json);
  } catch (const nlohmann::json::parse_error& e) {
    out.error = Error::kNotJson;
    out.detail = e.what();
    return out;
  }
  if (!doc.is_object()) {
    out.error = Error::kNotAnObject;
    return out;
  }
  for (const auto& [key, value] : doc.items()) {
    if (value.is_string()) {
      out.texts[key] = value.get<std::string>();
    } else if (value.is_number() || value.is_boolean()) {
      out.texts[key] = value.dump();
    } else {
      // Drops the entries read so far, so a failed table is never half filled.
      out.texts.clear();
      out.error = Error::kNotAText;
      out.detail = key;
      return out;
    }
  }
  return out;
}

}  // namespace zp
