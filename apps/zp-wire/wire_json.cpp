/*
 * Converts room records to JSON and back, and bytes to hex and back. The type is picked by name in
 * `EncodeWireJson` and `DecodeWireJson`; from there templates walk the record's field list, so one
 * list drives both directions. `ToJson` and `FromJson` choose a conversion by field type and call
 * themselves again for nested records. Encoding checks the JSON strictly and carries a path such
 * as `$.name[2]` along, so that an error can say where it arose; bytes are made only once the
 * whole record has been read.
 */
#include "apps/zp-wire/wire_json.h"

#include <cmath>
#include <limits>

#include "game/network/room_message_codec.h"
#include "game/network/room_message_fields.h"

namespace {

// ----- records to JSON

WireJson Float(float f) {
  // JSON has no number for NaN or the infinities, so they become the strings that `GetFloat` reads
  // back.
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  return f;
}
// A missing text becomes null and an empty one becomes "", so the two stay apart on the way back
// through `GetText`.
WireJson Text(const RpcText& t) {
  return t ? WireJson(*t) : WireJson(nullptr);
}
// The order x, y, z must match the pointer list in `FromJson`, as the array carries no names.
WireJson Vector(const zp::Vector3& v) {
  return WireJson::array({Float(v.x), Float(v.y), Float(v.z)});
}
// The order r, g, b, a must likewise match the one in `FromJson`.
WireJson Colour(const zp::Color& c) {
  return WireJson::array({Float(c.r), Float(c.g), Float(c.b), Float(c.a)});
}

// Declared ahead because `RecordToJson` and `ToJson` call each other for records within records.
template <class T>
WireJson ToJson(const T& v);

/// A record as an object whose members are its fields, named and ordered as its field list.
template <RoomRecord R>
WireJson RecordToJson(const R& v) {
  WireJson j = WireJson::object();
  RoomForEachField<R>([&](const auto& field) {
    // The ordered map appends new members, so they come out in the order the fields are visited.
    // Returning true lets the walk go on to the next field.
    j[std::string(field.name)] = ToJson(v.*field.member);
    return true;
  });
  return j;
}

// The branch is chosen at compile time from the exact field type, and the branches not taken are
// never instantiated for that type.
template <class T>
WireJson ToJson(const T& v) {
  if constexpr (RoomRecord<T>) {
    return RecordToJson(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return Float(v);
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, uint8_t> ||
                       std::is_same_v<T, int32_t>) {
    return v;
  } else if constexpr (std::is_same_v<T, RpcText>) {
    return Text(v);
  } else if constexpr (std::is_same_v<T, zp::Vector3>) {
    return Vector(v);
  } else if constexpr (std::is_same_v<T, zp::Color>) {
    return Colour(v);
  } else if constexpr (std::is_same_v<T, std::optional<std::vector<int32_t>>>) {
    return v ? WireJson(*v) : WireJson(nullptr);
  } else if constexpr (std::is_same_v<T, std::optional<std::vector<RpcDataPlayerUpdateAction>>>) {
    // An absent list gives null, while an empty one gives [].
    if (!v) return nullptr;
    WireJson list = WireJson::array();
    for (const auto& a : *v) list.push_back(ToJson(a));
    return list;
  } else {
    // A field type that none of the branches handles stops the build here.
    static_assert(std::is_same_v<T, std::optional<RpcDataPlayersMap>>);
    if (!v) return nullptr;
    WireJson datas = WireJson::object();
    // Members are appended in the order the map is iterated, which keeps the map's order in the
    // JSON. A key with no reports still appears, with [].
    for (const auto& [key, reports] : *v) {
      WireJson list = WireJson::array();
      for (const auto& r : reports) list.push_back(ToJson(r));
      datas[key] = std::move(list);
    }
    return datas;
  }
}

// ----- JSON to records, strictly: unknown members and wrong types are errors

[[noreturn]] void Bad(const std::string& path, const std::string& what) {
  // As this function is marked `[[noreturn]]`, `GetFloat` and `GetInteger` can end in a call to it
  // without returning a value.
  throw WireJsonError(path + ": " + what);
}

// Takes whole numbers as well as fractions. Besides numbers, only the three exact strings written
// by `Float` are accepted; any other string falls through to the error.
float GetFloat(const WireJson& j, const std::string& path) {
  if (j.is_number()) return j.get<float>();
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "NaN") return std::numeric_limits<float>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<float>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<float>::infinity();
  }
  Bad(path, "expected a number (or \"NaN\", \"Infinity\", \"-Infinity\")");
}

// The parser stores non-negative integers as unsigned and negative ones as signed, so each kind
// has its own test. Comparing as unsigned keeps a value above the int64 range from turning
// negative and slipping through. The unsigned branch does not look at `lo`, which holds as long as
// callers pass a `lo` of zero or less. For 0..255, 256 fails in the first branch and -1 in the
// second, while 1.0 is a float and not accepted as an integer.
int64_t GetInteger(const WireJson& j, const std::string& path, int64_t lo, int64_t hi) {
  if (j.is_number_unsigned()) {
    if (j.get<uint64_t>() <= static_cast<uint64_t>(hi)) return j.get<int64_t>();
  } else if (j.is_number_integer()) {
    int64_t v = j.get<int64_t>();
    if (v >= lo && v <= hi) return v;
  } else {
    Bad(path, "expected an integer");
  }
  // Reached from both integer branches when the value is outside the range.
  Bad(path, "integer out of the range " + std::to_string(lo) + ".." + std::to_string(hi));
}
// The range is checked first, so the narrowing cast cannot change the value.
uint8_t GetU8(const WireJson& j, const std::string& path) {
  return static_cast<uint8_t>(GetInteger(j, path, 0, 255));
}
int32_t GetI32(const WireJson& j, const std::string& path) {
  return static_cast<int32_t>(GetInteger(j, path, INT32_MIN, INT32_MAX));
}
// Only true and false will do; 0, 1 and "true" are errors.
bool GetBool(const WireJson& j, const std::string& path) {
  if (!j.is_boolean()) Bad(path, "expected true or false");
  return j.get<bool>();
}
RpcText GetText(const WireJson& j, const std::string& path) {
  if (j.is_null()) return std::nullopt;
  if (!j.is_string()) Bad(path, "expected a string or null");
  return j.get<std::string>();
}
// The array must have exactly as many entries as there are targets, which also keeps `j[i]` within
// bounds. Values are stored in the order of the pointers, and a bad entry is reported with its
// index, such as `[2]` for the third.
void GetFloats(const WireJson& j, const std::string& path, std::initializer_list<float*> out) {
  if (!j.is_array() || j.size() != out.size()) {
    Bad(path, "expected an array of " + std::to_string(out.size()) + " numbers");
  }
  size_t i = 0;
  for (float* f : out) {
    *f = GetFloat(j[i], path + "[" + std::to_string(i) + "]");
    ++i;
  }
}

// Declared ahead because `RecordFromJson` and `FromJson` call each other.
template <class T>
T FromJson(const WireJson& j, const std::string& path);

// `element` is called with each entry and that entry's own path. Null gives no list and [] gives
// an empty one, mirroring `ToJson`.
template <class T, class F>
std::optional<std::vector<T>> GetList(const WireJson& j, const std::string& path, F element) {
  if (j.is_null()) return std::nullopt;
  if (!j.is_array()) Bad(path, "expected an array or null");
  std::vector<T> out;
  for (size_t i = 0; i < j.size(); ++i)
    out.push_back(element(j[i], path + "[" + std::to_string(i) + "]"));
  return out;
}

/// A record from an object: each member fills the field of its name, in any order; a member
/// that names no field is an error, a field with no member keeps its zero value.
template <RoomRecord R>
R RecordFromJson(const WireJson& j, const std::string& path) {
  if (!j.is_object()) Bad(path, "expected an object");
  R v;
  for (const auto& [key, value] : j.items()) {
    // The visitor returns true to keep looking and false once it has filled the matching field. A
    // walk that ends with false therefore means the name was found, hence the negation.
    const bool known = !RoomForEachField<R>([&](const auto& field) {
      if (field.name != key) return true;
      using T = typename std::remove_cvref_t<decltype(field)>::Type;
      // The field's declared type picks the reader, and the path grows by the member's name, so
      // `$` becomes `$.name`.
      v.*field.member = FromJson<T>(value, path + "." + key);
      return false;
    });
    if (!known) Bad(path, "unknown field \"" + key + "\"");
  }
  return v;
}

// The branches mirror those of `ToJson`; a field type added to one needs its counterpart in the
// other.
template <class T>
T FromJson(const WireJson& j, const std::string& path) {
  if constexpr (RoomRecord<T>) {
    return RecordFromJson<T>(j, path);
  } else if constexpr (std::is_same_v<T, float>) {
    return GetFloat(j, path);
  } else if constexpr (std::is_same_v<T, bool>) {
    return GetBool(j, path);
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    return GetU8(j, path);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return GetI32(j, path);
  } else if constexpr (std::is_same_v<T, RpcText>) {
    return GetText(j, path);
  } else if constexpr (std::is_same_v<T, zp::Vector3>) {
    zp::Vector3 v;
    GetFloats(j, path, {&v.x, &v.y, &v.z});
    return v;
  } else if constexpr (std::is_same_v<T, zp::Color>) {
    zp::Color c;
    GetFloats(j, path, {&c.r, &c.g, &c.b, &c.a});
    return c;
  } else if constexpr (std::is_same_v<T, std::optional<std::vector<int32_t>>>) {
    return GetList<int32_t>(j, path, GetI32);
  } else if constexpr (std::is_same_v<T, std::optional<std::vector<RpcDataPlayerUpdateAction>>>) {
    return GetList<RpcDataPlayerUpdateAction>(j, path, FromJson<RpcDataPlayerUpdateAction>);
  } else {
    static_assert(std::is_same_v<T, std::optional<RpcDataPlayersMap>>);
    if (j.is_null()) return std::nullopt;
    if (!j.is_object()) Bad(path, "expected an object or null");
    RpcDataPlayersMap datas;
    for (const auto& [key, list] : j.items()) {
      std::string at = path + "[\"" + key + "\"]";
      if (!list.is_array()) Bad(at, "expected an array of reports");
      // The list is known to be an array at this point, so `GetList` cannot return `nullopt` and
      // the dereference holds. Null is thus allowed for the whole map but not for a single key.
      datas[key] =
          std::move(*GetList<RpcDataPlayerUpdate>(list, at, FromJson<RpcDataPlayerUpdate>));
    }
    return datas;
  }
}

// An empty result from the codec becomes JSON null; a malformed message leaves as the codec's
// exception.
template <class R>
WireJson Decoded(std::span<const uint8_t> bytes) {
  auto record = RoomMessageCodec::Deserialize<R>(bytes);
  return record ? ToJson(*record) : WireJson(nullptr);
}

// `$` stands for the root of the JSON, so every path in an error message starts with it.
template <class R>
std::vector<uint8_t> Encoded(const WireJson& json) {
  return RoomMessageCodec::Serialize(FromJson<R>(json, "$"));
}

}  // namespace

// Built on the first call and shared from then on. The command line checks its record argument
// against this list, so a name has to be here as well as in the two functions below.
const std::vector<std::string>& WireRecordNames() {
  static const std::vector<std::string> names = {"RpcDataPlayerReady", "RpcDataPlayerReadyResponse",
                                                 "RpcDataPlayerUpdateAction", "RpcDataPlayerUpdate",
                                                 "RpcDataPlayersUpdate"};
  return names;
}

// Turns a name known at run time into a template type. The comparison is exact, including case.
std::vector<uint8_t> EncodeWireJson(std::string_view record, const WireJson& json) {
  if (record == "RpcDataPlayerReady") return Encoded<RpcDataPlayerReady>(json);
  if (record == "RpcDataPlayerReadyResponse") return Encoded<RpcDataPlayerReadyResponse>(json);
  if (record == "RpcDataPlayerUpdateAction") return Encoded<RpcDataPlayerUpdateAction>(json);
  if (record == "RpcDataPlayerUpdate") return Encoded<RpcDataPlayerUpdate>(json);
  if (record == "RpcDataPlayersUpdate") return Encoded<RpcDataPlayersUpdate>(json);
  throw WireJsonError("unknown record " + std::string(record));
}

// The counterpart of `EncodeWireJson`, with the same names in the same order.
WireJson DecodeWireJson(std::string_view record, std::span<const uint8_t> bytes) {
  if (record == "RpcDataPlayerReady") return Decoded<RpcDataPlayerReady>(bytes);
  if (record == "RpcDataPlayerReadyResponse") return Decoded<RpcDataPlayerReadyResponse>(bytes);
  if (record == "RpcDataPlayerUpdateAction") return Decoded<RpcDataPlayerUpdateAction>(bytes);
  if (record == "RpcDataPlayerUpdate") return Decoded<RpcDataPlayerUpdate>(bytes);
  if (record == "RpcDataPlayersUpdate") return Decoded<RpcDataPlayersUpdate>(bytes);
  throw WireJsonError("unknown record " + std::string(record));
}

// The high four bits come first: 202 is 12 * 16 + 10 and gives "ca".
std::string ToHex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// `high` holds the first digit of a pair, or -1 between pairs. For "93" it becomes 9, then 9 << 4
// | 3 gives 147 and it goes back to -1. Whitespace leaves it untouched, so "9 3" gives the same
// byte.
std::vector<uint8_t> FromHex(std::string_view text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    // The position counts from 0 and includes whitespace.
    if (d < 0) throw WireJsonError("not a hex digit at character " + std::to_string(i));
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  // A digit still waiting for its partner, as after "93c", is an error and not padded.
  if (high >= 0) throw WireJsonError("odd number of hex digits");
  return out;
}
