#pragma once
// The five room records as JSON, for zp-wire: an object per record with the wire field names in
// wire order, null for none, colours and vectors as arrays of numbers, `datas` as an object whose
// member order is the map's order. Floats print in their shortest round-trip form; the values a
// JSON number cannot hold travel as the strings "NaN", "Infinity" and "-Infinity".
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/// JSON whose members keep their order and whose floats are 32-bit, as on the wire.
using WireJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                      std::int64_t, std::uint64_t, float>;

/// A JSON value that does not describe a record; `what()` names the field.
struct WireJsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The names of the five records, as zp-wire takes them.
const std::vector<std::string>& WireRecordNames();
/// The message bytes of the record named `record` described by `json`; throws WireJsonError.
std::vector<uint8_t> EncodeWireJson(std::string_view record, const WireJson& json);
/// The record named `record` in `bytes` as JSON (null when the message is nil); throws
/// RoomCodecError on a malformed message.
WireJson DecodeWireJson(std::string_view record, std::span<const uint8_t> bytes);
/// Lowercase hex of `bytes`, two digits per byte, no separators.
std::string ToHex(std::span<const uint8_t> bytes);
/// Bytes of a hex text; whitespace between digit pairs or digits is ignored; throws
/// WireJsonError on any other character or an odd number of digits.
std::vector<uint8_t> FromHex(std::string_view text);
