#include "apps/zp-wire/wire_json.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "game/network/room_message_codec.h"

namespace {

// ----- records to JSON

WireJson Float(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  return f;
}
WireJson Text(const RpcText& t) {
  return t ? WireJson(*t) : WireJson(nullptr);
}
WireJson Vector(const zp::Vector3& v) {
  return WireJson::array({Float(v.x), Float(v.y), Float(v.z)});
}
WireJson Colour(const zp::Color& c) {
  return WireJson::array({Float(c.r), Float(c.g), Float(c.b), Float(c.a)});
}

WireJson ToJson(const RpcDataPlayerReady& v) {
  WireJson j = WireJson::object();
  j["name"] = Text(v.name);
  j["color"] = Colour(v.color);
  j["template_name"] = Text(v.template_name);
  return j;
}
WireJson ToJson(const RpcDataPlayerReadyResponse& v) {
  WireJson j = WireJson::object();
  j["match_started"] = v.match_started;
  j["stage_1_lapsed_time"] = Float(v.stage_1_lapsed_time);
  j["next_ranks"] = v.next_ranks ? WireJson(*v.next_ranks) : WireJson(nullptr);
  return j;
}
WireJson ToJson(const RpcDataPlayerUpdateAction& v) {
  WireJson j = WireJson::object();
  j["occurred_time"] = Float(v.occurred_time);
  j["type"] = v.type;
  j["server_type"] = v.server_type;
  j["bool_property"] = v.bool_property;
  j["string_property"] = Text(v.string_property);
  j["int_property"] = v.int_property;
  j["float_property"] = Float(v.float_property);
  j["other_properties"] = Text(v.other_properties);
  return j;
}
WireJson ToJson(const RpcDataPlayerUpdate& v) {
  WireJson j = WireJson::object();
  j["lapsed_time"] = Float(v.lapsed_time);
  j["stage"] = v.stage;
  j["rank_stage_1"] = v.rank_stage_1;
  j["rank_stage_2"] = v.rank_stage_2;
  j["position_x_fixed"] = v.position_x_fixed;
  j["position_y_fixed"] = v.position_y_fixed;
  j["position_z_fixed"] = v.position_z_fixed;
  j["position"] = Vector(v.position);
  j["forward"] = Vector(v.forward);
  if (v.actions) {
    j["actions"] = WireJson::array();
    for (const auto& a : *v.actions) j["actions"].push_back(ToJson(a));
  } else {
    j["actions"] = nullptr;
  }
  return j;
}
WireJson ToJson(const RpcDataPlayersUpdate& v) {
  WireJson j = WireJson::object();
  if (!v.datas) {
    j["datas"] = nullptr;
    return j;
  }
  WireJson datas = WireJson::object();
  for (const auto& [key, reports] : *v.datas) {
    WireJson list = WireJson::array();
    for (const auto& r : reports) list.push_back(ToJson(r));
    datas[key] = std::move(list);
  }
  j["datas"] = std::move(datas);
  return j;
}

// ----- JSON to records, strictly: unknown members and wrong types are errors

[[noreturn]] void Bad(const std::string& path, const std::string& what) {
  throw WireJsonError(path + ": " + what);
}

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

int64_t GetInteger(const WireJson& j, const std::string& path, int64_t lo, int64_t hi) {
  if (j.is_number_unsigned()) {
    if (j.get<uint64_t>() <= static_cast<uint64_t>(hi)) return j.get<int64_t>();
  } else if (j.is_number_integer()) {
    int64_t v = j.get<int64_t>();
    if (v >= lo && v <= hi) return v;
  } else {
    Bad(path, "expected an integer");
  }
  Bad(path, "integer out of the range " + std::to_string(lo) + ".." + std::to_string(hi));
}
uint8_t GetU8(const WireJson& j, const std::string& path) {
  return static_cast<uint8_t>(GetInteger(j, path, 0, 255));
}
int32_t GetI32(const WireJson& j, const std::string& path) {
  return static_cast<int32_t>(GetInteger(j, path, INT32_MIN, INT32_MAX));
}
bool GetBool(const WireJson& j, const std::string& path) {
  if (!j.is_boolean()) Bad(path, "expected true or false");
  return j.get<bool>();
}
RpcText GetText(const WireJson& j, const std::string& path) {
  if (j.is_null()) return std::nullopt;
  if (!j.is_string()) Bad(path, "expected a string or null");
  return j.get<std::string>();
}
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

using Fields = std::map<std::string, std::function<void(const WireJson&, const std::string&)>>;

/// Hands every member of the object `j` to the handler of its name.
void ForFields(const WireJson& j, const std::string& path, const Fields& fields) {
  if (!j.is_object()) Bad(path, "expected an object");
  for (const auto& [key, value] : j.items()) {
    auto it = fields.find(key);
    if (it == fields.end()) Bad(path, "unknown field \"" + key + "\"");
    it->second(value, path + "." + key);
  }
}

template <class T, class F>
std::optional<std::vector<T>> GetList(const WireJson& j, const std::string& path, F element) {
  if (j.is_null()) return std::nullopt;
  if (!j.is_array()) Bad(path, "expected an array or null");
  std::vector<T> out;
  for (size_t i = 0; i < j.size(); ++i)
    out.push_back(element(j[i], path + "[" + std::to_string(i) + "]"));
  return out;
}

RpcDataPlayerReady ReadyFrom(const WireJson& j, const std::string& p) {
  RpcDataPlayerReady v;
  ForFields(j, p,
            {{"name", [&](auto& x, auto& q) { v.name = GetText(x, q); }},
             {"color",
              [&](auto& x, auto& q) {
                GetFloats(x, q, {&v.color.r, &v.color.g, &v.color.b, &v.color.a});
              }},
             {"template_name", [&](auto& x, auto& q) { v.template_name = GetText(x, q); }}});
  return v;
}
RpcDataPlayerReadyResponse ReadyResponseFrom(const WireJson& j, const std::string& p) {
  RpcDataPlayerReadyResponse v;
  ForFields(
      j, p,
      {{"match_started", [&](auto& x, auto& q) { v.match_started = GetBool(x, q); }},
       {"stage_1_lapsed_time", [&](auto& x, auto& q) { v.stage_1_lapsed_time = GetFloat(x, q); }},
       {"next_ranks", [&](auto& x, auto& q) { v.next_ranks = GetList<int32_t>(x, q, GetI32); }}});
  return v;
}
RpcDataPlayerUpdateAction ActionFrom(const WireJson& j, const std::string& p) {
  RpcDataPlayerUpdateAction v;
  ForFields(j, p,
            {{"occurred_time", [&](auto& x, auto& q) { v.occurred_time = GetFloat(x, q); }},
             {"type", [&](auto& x, auto& q) { v.type = GetU8(x, q); }},
             {"server_type", [&](auto& x, auto& q) { v.server_type = GetU8(x, q); }},
             {"bool_property", [&](auto& x, auto& q) { v.bool_property = GetBool(x, q); }},
             {"string_property", [&](auto& x, auto& q) { v.string_property = GetText(x, q); }},
             {"int_property", [&](auto& x, auto& q) { v.int_property = GetI32(x, q); }},
             {"float_property", [&](auto& x, auto& q) { v.float_property = GetFloat(x, q); }},
             {"other_properties", [&](auto& x, auto& q) { v.other_properties = GetText(x, q); }}});
  return v;
}
RpcDataPlayerUpdate UpdateFrom(const WireJson& j, const std::string& p) {
  RpcDataPlayerUpdate v;
  auto vec = [](zp::Vector3& out) {
    return [&out](auto& x, auto& q) { GetFloats(x, q, {&out.x, &out.y, &out.z}); };
  };
  ForFields(j, p,
            {{"lapsed_time", [&](auto& x, auto& q) { v.lapsed_time = GetFloat(x, q); }},
             {"stage", [&](auto& x, auto& q) { v.stage = GetU8(x, q); }},
             {"rank_stage_1", [&](auto& x, auto& q) { v.rank_stage_1 = GetI32(x, q); }},
             {"rank_stage_2", [&](auto& x, auto& q) { v.rank_stage_2 = GetI32(x, q); }},
             {"position_x_fixed", [&](auto& x, auto& q) { v.position_x_fixed = GetI32(x, q); }},
             {"position_y_fixed", [&](auto& x, auto& q) { v.position_y_fixed = GetI32(x, q); }},
             {"position_z_fixed", [&](auto& x, auto& q) { v.position_z_fixed = GetI32(x, q); }},
             {"position", vec(v.position)},
             {"forward", vec(v.forward)},
             {"actions", [&](auto& x, auto& q) {
                v.actions = GetList<RpcDataPlayerUpdateAction>(x, q, ActionFrom);
              }}});
  return v;
}
RpcDataPlayersUpdate PlayersUpdateFrom(const WireJson& j, const std::string& p) {
  RpcDataPlayersUpdate v;
  ForFields(j, p, {{"datas", [&](auto& x, auto& q) {
                      if (x.is_null()) return;
                      if (!x.is_object()) Bad(q, "expected an object or null");
                      v.datas.emplace();
                      for (const auto& [key, list] : x.items()) {
                        std::string path = q + "[\"" + key + "\"]";
                        if (!list.is_array()) Bad(path, "expected an array of reports");
                        auto reports = GetList<RpcDataPlayerUpdate>(list, path, UpdateFrom);
                        (*v.datas)[key] = std::move(*reports);
                      }
                    }}});
  return v;
}

template <class R>
WireJson Decoded(std::span<const uint8_t> bytes) {
  auto record = RoomMessageCodec::Deserialize<R>(bytes);
  return record ? ToJson(*record) : WireJson(nullptr);
}

}  // namespace

const std::vector<std::string>& WireRecordNames() {
  static const std::vector<std::string> names = {"RpcDataPlayerReady", "RpcDataPlayerReadyResponse",
                                                 "RpcDataPlayerUpdateAction", "RpcDataPlayerUpdate",
                                                 "RpcDataPlayersUpdate"};
  return names;
}

std::vector<uint8_t> EncodeWireJson(std::string_view record, const WireJson& json) {
  if (record == "RpcDataPlayerReady") return RoomMessageCodec::Serialize(ReadyFrom(json, "$"));
  if (record == "RpcDataPlayerReadyResponse") {
    return RoomMessageCodec::Serialize(ReadyResponseFrom(json, "$"));
  }
  if (record == "RpcDataPlayerUpdateAction") {
    return RoomMessageCodec::Serialize(ActionFrom(json, "$"));
  }
  if (record == "RpcDataPlayerUpdate") return RoomMessageCodec::Serialize(UpdateFrom(json, "$"));
  if (record == "RpcDataPlayersUpdate") {
    return RoomMessageCodec::Serialize(PlayersUpdateFrom(json, "$"));
  }
  throw WireJsonError("unknown record " + std::string(record));
}

WireJson DecodeWireJson(std::string_view record, std::span<const uint8_t> bytes) {
  if (record == "RpcDataPlayerReady") return Decoded<RpcDataPlayerReady>(bytes);
  if (record == "RpcDataPlayerReadyResponse") return Decoded<RpcDataPlayerReadyResponse>(bytes);
  if (record == "RpcDataPlayerUpdateAction") return Decoded<RpcDataPlayerUpdateAction>(bytes);
  if (record == "RpcDataPlayerUpdate") return Decoded<RpcDataPlayerUpdate>(bytes);
  if (record == "RpcDataPlayersUpdate") return Decoded<RpcDataPlayersUpdate>(bytes);
  throw WireJsonError("unknown record " + std::string(record));
}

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
    if (d < 0) throw WireJsonError("not a hex digit at character " + std::to_string(i));
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  if (high >= 0) throw WireJsonError("odd number of hex digits");
  return out;
}
