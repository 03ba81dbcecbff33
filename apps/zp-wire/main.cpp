// zp-wire: the room records as bytes and back.
//   zp-wire encode RpcDataPlayerReadyResponse <<< '{"match_started":true,...}'   -> hex
//   zp-wire decode RpcDataPlayerReadyResponse <<< '93 c3 ca 41 48 00 00 92 03 ff' -> JSON
// A malformed input prints "error: ..." on standard output and exits with status 1.
#include <CLI/CLI.hpp>
#include <iostream>
#include <iterator>
#include <string>

#include "apps/zp-wire/wire_json.h"
#include "game/network/room_message_codec.h"

namespace {

// Reads up to the end of the input, line breaks included; both the JSON parser and `FromHex` skip
// trailing whitespace.
std::string ReadAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the exit status, so a handler can print and leave in one statement.
int Fail(const std::string& what) {
  std::cout << "error: " << what << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Turns the five room records into message bytes (hex) and back (JSON). Fields left out of "
      "the JSON are zero, false or none; unknown fields are errors."};
  // Exactly one subcommand must be given, which is why the else branch below can take it to be
  // decode.
  app.require_subcommand(1);
  std::string record;
  // A negative indent makes `dump` print everything on one line.
  int indent = -1;

  auto* encode = app.add_subcommand("encode", "JSON record on standard input -> lowercase hex");
  auto* decode = app.add_subcommand("decode", "hex on standard input (whitespace allowed) -> JSON");
  for (auto* sub : {encode, decode}) {
    // Both subcommands fill the same variable, as only one of them runs. The membership check
    // turns away unknown names before standard input is read.
    sub->add_option("record", record, "record kind")
        ->required()
        ->check(CLI::IsMember(WireRecordNames()));
  }
  decode->add_option("--indent", indent, "indent the JSON by this many spaces (default: one line)");
  CLI11_PARSE(app, argc, argv);

  RoomMessageCodec::RegisterEncoders();
  const std::string input = ReadAll(std::cin);
  // Each result is complete before it is printed, so a failed conversion leaves only the error
  // line on the output.
  try {
    if (encode->parsed()) {
      WireJson json = WireJson::parse(input);
      std::cout << ToHex(EncodeWireJson(record, json)) << "\n";
    } else {
      std::vector<uint8_t> bytes = FromHex(input);
      WireJson json = DecodeWireJson(record, bytes);
      // `replace` prints U+FFFD for bytes that are not valid UTF-8, where the default handler
      // would throw.
      std::cout << json.dump(indent, ' ', false, WireJson::error_handler_t::replace) << "\n";
    }
  } catch (const RoomCodecError& e) {
    return Fail(e.what());
  } catch (const WireJsonError& e) {
    return Fail(e.what());
  } catch (const WireJson::exception& e) {
    return Fail(std::string("JSON: ") + e.what());
  }
  return 0;
}
