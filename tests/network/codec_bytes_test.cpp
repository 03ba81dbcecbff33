// The bytes the encoder writes: worked examples, the smallest forms, the envelope and its
// threshold, the map's order, and the one-time encoder choice.
#include <gtest/gtest.h>
#include <lz4.h>

#include "engine/core/statics.h"
#include "tests/network/codec_support.h"

using codec_test::Bytes;
using codec_test::Hex;
using codec_test::Slice;

namespace {

// Each test starts with a registration made after the reset, so nothing an earlier test registered
// carries over. SetUp keeps that order: reset first, then register.
class CodecBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    zp::ResetStatics();
    RoomMessageCodec::RegisterEncoders();
  }
};

// Leaves the other two fields at their defaults, so the encoding starts with a fixed seven bytes:
// 93, c2 and a five-byte float. The array header of the ranks is therefore found at offset 7,
// which later tests rely on.
std::vector<uint8_t> Ranks(std::vector<int32_t> ranks) {
  RpcDataPlayerReadyResponse r;
  r.next_ranks = std::move(ranks);
  return RoomMessageCodec::Serialize(r);
}

// 93 opens an array of three, c3 is true, ca 41 48 00 00 is 12.5 as a big-endian float 32, 92
// opens an array of two, and 03 and ff are 3 and -1.
TEST_F(CodecBytes, ReadyResponseWorkedExample) {
  RpcDataPlayerReadyResponse r;
  r.match_started = true;
  r.stage_1_lapsed_time = 12.5f;
  r.next_ranks = std::vector<int32_t>{3, -1};
  EXPECT_EQ(Hex(RoomMessageCodec::Serialize(r)), "93 c3 ca 41 48 00 00 92 03 ff");
  // Decoding starts from the literal bytes and not from the encoder's output, so an error shared
  // by both directions cannot cancel itself out.
  auto back = RoomMessageCodec::Deserialize<RpcDataPlayerReadyResponse>(
      Bytes("93 c3 ca 41 48 00 00 92 03 ff"));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
}

// The values sit on both sides of each size boundary. Non-negative numbers take the unsigned
// forms, so 128 is cc 80 and not a signed 16-bit form. One byte holds negatives down to -32; -33
// needs d0 and its two's complement, 256 - 33 = 223 = df.
TEST_F(CodecBytes, SignedIntegersTakeTheSmallestForm) {
  struct Case {
    int32_t value;
    const char* hex;
  };
  const Case cases[] = {
      {0, "00"},
      {1, "01"},
      {127, "7f"},
      {128, "cc 80"},
      {255, "cc ff"},
      {256, "cd 01 00"},
      {300, "cd 01 2c"},
      {65535, "cd ff ff"},
      {65536, "ce 00 01 00 00"},
      {INT32_MAX, "ce 7f ff ff ff"},
      {-1, "ff"},
      {-32, "e0"},
      {-33, "d0 df"},
      {-128, "d0 80"},
      {-129, "d1 ff 7f"},
      {-32768, "d1 80 00"},
      {-32769, "d2 ff ff 7f ff"},
      {INT32_MIN, "d2 80 00 00 00"},
  };
  for (const auto& c : cases) {
    // 93 c2 (false) ca 00000000 (0.0f) 91 <value>
    EXPECT_EQ(Hex(Ranks({c.value})), std::string("93 c2 ca 00 00 00 00 91 ") + c.hex) << c.value;
  }
}

TEST_F(CodecBytes, ActionFieldsInOrder) {
  RpcDataPlayerUpdateAction a;
  a.occurred_time = 1.0f;
  a.type = 255;
  a.server_type = 4;
  a.bool_property = true;
  a.string_property = "";
  a.int_property = 300;
  a.float_property = -2.0f;
  EXPECT_EQ(Hex(RoomMessageCodec::Serialize(a)),
            "98 ca 3f 80 00 00 cc ff 04 c3 a0 cd 01 2c ca c0 00 00 00 c0");
  // An absent text is c0 while an empty one is a0, so the two stay distinct on the wire. 127 is
  // the last value that fits a single byte, which shortens the type from cc ff to 7f.
  a.string_property.reset();
  a.type = 127;
  EXPECT_EQ(Hex(RoomMessageCodec::Serialize(a)),
            "98 ca 3f 80 00 00 7f 04 c3 c0 cd 01 2c ca c0 00 00 00 c0");
}

// The colour is 94 and four floats of five bytes each, 1 + 4 * 5 = 21 bytes whatever its values,
// since even 0.0 is written as a full float 32. The size sums in other tests use that 21. The
// closing c0 is the absent third element.
TEST_F(CodecBytes, ReadyWithColourAndTexts) {
  RpcDataPlayerReady r;
  r.name = "Ann";
  r.color = {1.0f, 0.5f, 0.0f, 1.0f};
  EXPECT_EQ(Hex(RoomMessageCodec::Serialize(r)),
            "93 a3 41 6e 6e 94 ca 3f 80 00 00 ca 3f 00 00 00 ca 00 00 00 00 ca 3f 80 00 00 c0");
}

TEST_F(CodecBytes, TextHeadersByByteCount) {
  struct Case {
    size_t length;
    const char* head;
  };
  const Case cases[] = {{0, "a0"},
                        {31, "bf"},
                        {32, "d9 20"},
                        {255, "d9 ff"},
                        {256, "da 01 00"},
                        {65535, "da ff ff"},
                        {65536, "db 00 01 00 00"}};
  for (const auto& c : cases) {
    // The formatter is called directly because the codec would wrap the longer texts in the
    // envelope and hide their headers.
    RpcDataPlayerReadyFormatter f;
    RpcDataPlayerReady r;
    r.name = std::string(c.length, 'n');
    std::vector<uint8_t> buffer;
    size_t n = f.Serialize(buffer, 0, r);
    std::string head = c.head;
    // Hex text of k bytes has 3k - 1 characters, two digits each and a space between: "d9 20" has
    // 5, and (5 + 1) / 3 = 2.
    size_t head_bytes = (head.size() + 1) / 3;
    // The terms are the record's array header, the text header, the text, the colour (21) and the
    // nil. For 32 characters that is 1 + 2 + 32 + 21 + 1 = 57.
    ASSERT_EQ(n, 1 + head_bytes + c.length + 21 + 1) << c.length;
    EXPECT_EQ(Slice(buffer, 1, head_bytes), head) << c.length;
  }
  // UTF-8 texts count bytes, not characters.
  RpcDataPlayerReady r;
  r.name = "\xc3\xa9t\xc3\xa9";  // "été": 5 bytes
  EXPECT_EQ(Slice(RoomMessageCodec::Serialize(r), 0, 2), "93 a5");
}

TEST_F(CodecBytes, ArrayAndMapHeadersByCount) {
  // 15 is the largest count the one-byte array header can hold, 90 + 0f = 9f; the next count needs
  // dc and two count bytes.
  EXPECT_EQ(Slice(Ranks(std::vector<int32_t>(15, 1)), 7, 1), "9f");

  RpcDataPlayerReadyResponseFormatter f;
  std::vector<uint8_t> buffer;
  RpcDataPlayerReadyResponse r;
  r.next_ranks = std::vector<int32_t>(16, 1);
  f.Serialize(buffer, 0, r);
  EXPECT_EQ(Slice(buffer, 7, 3), "dc 00 10");
  // 65536 no longer fits two count bytes, so the header grows to dd and four. Through the codec
  // this record would arrive wrapped, hence the formatter here too.
  r.next_ranks = std::vector<int32_t>(65536, 1);
  f.Serialize(buffer, 0, r);
  EXPECT_EQ(Slice(buffer, 7, 5), "dd 00 01 00 00");

  // A missing map is written as nil and an empty one as 80, so a receiver can tell them apart.
  RpcDataPlayersUpdate p;
  EXPECT_EQ(Hex(RoomMessageCodec::Serialize(p)), "91 c0");
  p.datas.emplace();
  EXPECT_EQ(Hex(RoomMessageCodec::Serialize(p)), "91 80");
  for (int i = 0; i < 16; ++i) (*p.datas)[std::to_string(i)];
  RpcDataPlayersUpdateFormatter pf;
  // The buffer still holds the much longer array from above, so only the returned count tells
  // where this encoding ends.
  size_t n = pf.Serialize(buffer, 0, p);
  EXPECT_EQ(Slice(buffer, 0, 4), "91 de 00 10");
  EXPECT_EQ(n, 4 + 10 * 3 + 6 * 4);  // keys "0".."9" a1 xx 90, "10".."15" a2 xx xx 90
}

TEST_F(CodecBytes, MapKeepsInsertionOrderOnTheWire) {
  RpcDataPlayersUpdate p;
  p.datas.emplace();
  (*p.datas)["z"];
  (*p.datas)["a"].push_back({});
  (*p.datas)["m"];
  (*p.datas)["z"].push_back({});  // an existing key keeps its place
  auto bytes = RoomMessageCodec::Serialize(p);
  std::string hex = Hex(bytes);
  // Each key is a1 and one character: 7a is z, 61 is a, 6d is m. A map sorted by key would put a
  // first and fail here.
  EXPECT_LT(hex.find("a1 7a"), hex.find("a1 61"));
  EXPECT_LT(hex.find("a1 61"), hex.find("a1 6d"));
  auto back = RoomMessageCodec::Deserialize<RpcDataPlayersUpdate>(bytes);
  ASSERT_TRUE(back && back->datas);
  std::vector<std::string> keys;
  for (const auto& [k, v] : *back->datas) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(*back, p);
}

TEST_F(CodecBytes, IdleReportTravelsPlain) {
  auto bytes = RoomMessageCodec::Serialize(codec_test::IdleReport());
  EXPECT_LT(bytes.size(), 64u);
  // 9a is the record's own array of ten elements; a wrapped message would start with c9.
  EXPECT_EQ(bytes[0], 0x9a);
  EXPECT_EQ(bytes.back(), 0x90);  // the empty action list
  EXPECT_EQ(*RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(bytes), codec_test::IdleReport());
}

/// Checks the 11-byte head and that the block inflates to the plain encoding.
void ExpectEnvelope(const std::vector<uint8_t>& message, const std::vector<uint8_t>& plain) {
  // Must come before the subtraction, which would wrap around for a message shorter than the head.
  // A failed assertion leaves only this helper, and the calling test goes on.
  ASSERT_GE(message.size(), 12u);
  const size_t block = message.size() - 11;
  // Reads four bytes, highest first. Widening to uint32_t before the shift keeps a top byte of 80
  // or more out of the sign bit of an int.
  auto be32 = [&](size_t at) {
    return uint32_t{message[at]} << 24 | uint32_t{message[at + 1]} << 16 |
           uint32_t{message[at + 2]} << 8 | message[at + 3];
  };
  EXPECT_EQ(message[0], 0xc9);
  // The ext length covers the five bytes of the plain length, d2 and its int 32, as well as the
  // block.
  EXPECT_EQ(be32(1), block + 5);
  EXPECT_EQ(message[5], 0x63);
  EXPECT_EQ(message[6], 0xd2);
  EXPECT_EQ(be32(7), plain.size());
  std::vector<uint8_t> out(plain.size());
  // The output has exactly the plain size, so a block that yields more makes LZ4 return a negative
  // value, and one that yields less fails the count check.
  int got = LZ4_decompress_safe(reinterpret_cast<const char*>(message.data() + 11),
                                reinterpret_cast<char*>(out.data()), static_cast<int>(block),
                                static_cast<int>(out.size()));
  ASSERT_EQ(got, static_cast<int>(plain.size()));
  EXPECT_EQ(out, plain);
}

TEST_F(CodecBytes, ReportWithActionsIsWrapped) {
  RpcDataPlayerUpdate u = codec_test::ReportWithActions(8);
  std::vector<uint8_t> plain;
  // Cuts the buffer to the count returned, so that spare room behind the encoding cannot enter the
  // comparison.
  plain.resize(RpcDataPlayerUpdateFormatter::Serialize(plain, 0, u));
  ASSERT_GE(plain.size(), 64u);
  EXPECT_EQ(plain[0], 0x9a);
  auto message = RoomMessageCodec::Serialize(u);
  ExpectEnvelope(message, plain);
  EXPECT_EQ(*RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(message), u);
}

TEST_F(CodecBytes, ThresholdIsSixtyFourBytes) {
  // 93, str 8 head (2) + name, colour (21), nil template: 25 + name length.
  for (size_t length : {38u, 39u}) {
    RpcDataPlayerReady r;
    r.name = std::string(length, 'q');
    std::vector<uint8_t> plain;
    ASSERT_EQ(RpcDataPlayerReadyFormatter::Serialize(plain, 0, r), 25 + length);
    plain.resize(25 + length);
    auto message = RoomMessageCodec::Serialize(r);
    if (length == 38) {
      EXPECT_EQ(message, plain) << "63 bytes travel plain";
    } else {
      ExpectEnvelope(message, plain);  // 64 bytes are wrapped, even though they grow
    }
    EXPECT_EQ(*RoomMessageCodec::Deserialize<RpcDataPlayerReady>(message), r);
  }
  // A 100-byte encoding: the head declares 0x64 plain bytes and N + 5 ext bytes.
  RpcDataPlayerReady hundred;
  hundred.name = std::string(75, 'h');
  auto message = RoomMessageCodec::Serialize(hundred);
  const size_t block = message.size() - 11;
  // The length's low byte is enough: LZ4 needs at most 100 + 100 / 255 + 16 = 116 bytes for 100,
  // and 116 + 5 = 121 fits one byte.
  EXPECT_EQ(Slice(message, 0, 11), "c9 00 00 00 " +
                                       Hex(std::vector<uint8_t>{static_cast<uint8_t>(block + 5)}) +
                                       " 63 d2 00 00 00 64");
  EXPECT_EQ(*RoomMessageCodec::Deserialize<RpcDataPlayerReady>(message), hundred);
}

TEST_F(CodecBytes, IncompressibleMessagesAreStillWrapped) {
  // Distinct bytes everywhere: the block is longer than the plain encoding.
  RpcDataPlayerReady r;
  std::string name;
  // The fixed seed gives the same name on every run, and the mask keeps each character to one
  // UTF-8 byte.
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) name += static_cast<char>(rng() & 0x7f);
  r.name = name;
  std::vector<uint8_t> plain;
  plain.resize(RpcDataPlayerReadyFormatter::Serialize(plain, 0, r));
  auto message = RoomMessageCodec::Serialize(r);
  ExpectEnvelope(message, plain);
  // Size alone decides on wrapping; whether the block saves anything plays no part.
  EXPECT_GT(message.size(), plain.size());
  EXPECT_EQ(*RoomMessageCodec::Deserialize<RpcDataPlayerReady>(message), r);
}

TEST_F(CodecBytes, FormatterWritesAtAnOffsetAndGrowsTheBuffer) {
  // The four filler bytes are too few for a write of eight at offset 2, so the vector has to grow,
  // and the first two must survive.
  std::vector<uint8_t> buffer(4, 0xee);
  RpcDataPlayerReadyResponse r;
  r.match_started = true;
  size_t n = RpcDataPlayerReadyResponseFormatter::Serialize(buffer, 2, r);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(Slice(buffer, 0, 10), "ee ee 93 c3 ca 00 00 00 00 c0");
  auto decoded = RpcDataPlayerReadyResponseFormatter::Deserialize(buffer, 2);
  // Like the count from Serialize, this is the record's own length and not the end position, which
  // would be 10.
  EXPECT_EQ(decoded.read, 8u);
  EXPECT_EQ(decoded.value, r);
}

TEST_F(CodecBytes, EncodersAreChosenOnceInLookupOrder) {
  EXPECT_TRUE(RoomMessageCodec::EncodersRegistered());
  RoomMessageCodec::RegisterEncoders();  // a second call changes nothing
  // SetUp made the first registration, so this list would show groups doubled or reordered by the
  // second call.
  EXPECT_EQ(RoomMessageCodec::EncoderGroups(),
            (std::vector<std::string_view>{"records and collections", "3-vector and colour",
                                           "text and integer arrays", "primitive values"}));
  struct Case {
    RoomValueKind kind;
    std::string_view group;
  };
  const Case cases[] = {
      {RoomValueKind::kPlayerUpdate, "records and collections"},
      {RoomValueKind::kDatasMap, "records and collections"},
      {RoomValueKind::kActionList, "records and collections"},
      {RoomValueKind::kVector3, "3-vector and colour"},
      {RoomValueKind::kColor, "3-vector and colour"},
      {RoomValueKind::kText, "text and integer arrays"},
      {RoomValueKind::kIntArray, "text and integer arrays"},
      {RoomValueKind::kFloat, "primitive values"},
      {RoomValueKind::kUInt8, "primitive values"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoomMessageCodec::EncoderGroupOf(c.kind), c.group);
}

}  // namespace
