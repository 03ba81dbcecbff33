// What the decoder accepts and what it refuses: the wider integer and text forms, skipped and
// missing elements, the envelope's rules and bound, and malformed input of every kind failing
// with a RoomCodecError at the right offset.
#include <gtest/gtest.h>
#include <lz4.h>

#include <cmath>
#include <functional>

#include "engine/core/statics.h"
#include "tests/network/codec_support.h"

using codec_test::Bytes;
using codec_test::Hex;

namespace {

// Unlike the fixture of the byte tests, this one does not call RegisterEncoders. Several tests
// here still build their input with Serialize, so they also depend on encoding working after a
// reset without that explicit call.
class CodecDecode : public ::testing::Test {
 protected:
  void SetUp() override { zp::ResetStatics(); }
};

// Parses the hex and decodes it as R. A nil message is recorded as a failure and replaced by a
// default record, so the caller's own checks can go on without touching an empty optional.
// Malformed input throws straight through to the test.
template <class R>
R Decode(const std::string& hex) {
  auto r = RoomMessageCodec::Deserialize<R>(Bytes(hex));
  EXPECT_TRUE(r) << hex;
  return r.value_or(R{});
}

// Covers the one-byte forms, the unsigned ones cc to cf and the signed ones d0 to d3. The integers
// chosen are exactly representable as a float, so the comparison can be exact: cf with 1 in its
// upper half is 2^32.
TEST_F(CodecDecode, FloatFieldsTakeEveryIntegerForm) {
  struct Case {
    const char* value;
    float expected;
  };
  const Case cases[] = {
      {"05", 5.0f},
      {"ff", -1.0f},
      {"cc ff", 255.0f},
      {"cd 01 00", 256.0f},
      {"ce 00 01 00 00", 65536.0f},
      {"cf 00 00 00 01 00 00 00 00", 4294967296.0f},
      {"d0 80", -128.0f},
      {"d1 80 00", -32768.0f},
      {"d2 80 00 00 00", -2147483648.0f},
      {"d3 ff ff ff ff ff ff ff fe", -2.0f},
      {"ca 41 48 00 00", 12.5f},
  };
  for (const auto& c : cases) {
    // The value is the middle element. If the decoder consumed too few or too many bytes of it,
    // the closing c0 would no longer be read as the third element.
    auto r = Decode<RpcDataPlayerReadyResponse>(std::string("93 c3 ") + c.value + " c0");
    EXPECT_EQ(r.stage_1_lapsed_time, c.expected) << c.value;
  }
}

TEST_F(CodecDecode, WiderIntegerAndTextForms) {
  // Forms may be wider than the value needs: -1 arrives as d1 ff ff although ff would do. The
  // ranks are cc 80 = 128, d0 80 = -128, ce 7f ff ff ff = 2^31 - 1, then -1 and 0.
  auto r = Decode<RpcDataPlayerReadyResponse>("93 c2 00 95 cc 80 d0 80 ce 7f ff ff ff d1 ff ff 00");
  EXPECT_EQ(r.next_ranks, (std::vector<int32_t>{128, -128, INT32_MAX, -1, 0}));
  // Array 16 and array 32 headers with small counts.
  EXPECT_EQ(Decode<RpcDataPlayerReadyResponse>("93 c2 00 dc 00 02 01 02").next_ranks,
            (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Decode<RpcDataPlayerReadyResponse>("93 c2 00 dd 00 00 00 01 07").next_ranks,
            (std::vector<int32_t>{7}));
  // The same three letters under each of the four text headers, with lengths of zero, one, two and
  // four extra bytes. The record has a single element, so its other fields keep their defaults.
  for (const char* name :
       {"a3 41 42 43", "d9 03 41 42 43", "da 00 03 41 42 43", "db 00 00 00 03 41 42 43"}) {
    EXPECT_EQ(Decode<RpcDataPlayerReady>(std::string("91 ") + name).name, "ABC") << name;
  }
  auto a = Decode<RpcDataPlayerUpdateAction>("98 00 cc ff 04 c2 a0 00 00 c0");
  EXPECT_EQ(a.type, 255);
  EXPECT_EQ(a.server_type, 4);
  EXPECT_EQ(a.string_property, "");
  EXPECT_FALSE(a.other_properties);
  // A map 16 header with few entries.
  auto p = Decode<RpcDataPlayersUpdate>("91 de 00 01 a1 75 90");
  ASSERT_TRUE(p.datas);
  EXPECT_EQ(p.datas->size(), 1u);
  // A key with an empty list is present in the map, which is different from the key being absent.
  EXPECT_TRUE(p.datas->Find("u") && p.datas->Find("u")->empty());
}

TEST_F(CodecDecode, MissingElementsStayZeroAndExtraOnesAreSkipped) {
  // 90 is a record of no elements: it decodes to a default record, whereas nil decodes to none.
  EXPECT_EQ(Decode<RpcDataPlayerUpdate>("90"), RpcDataPlayerUpdate{});
  auto one = Decode<RpcDataPlayerReadyResponse>("91 c3");
  EXPECT_TRUE(one.match_started);
  EXPECT_EQ(one.stage_1_lapsed_time, 0.0f);
  EXPECT_FALSE(one.next_ranks);

  // Three extra elements of every shape (map, nested arrays, ext, str, float 64, bin), then a
  // trailing byte that is not part of the record.
  auto extra = Decode<RpcDataPlayerReadyResponse>(
      "97 c3 ca 41 48 00 00 c0"
      " 82 a1 6b 92 01 c7 01 05 aa 00 c0"
      " 92 91 90 cb 40 14 00 00 00 00 00 00"
      " c4 02 00 00"
      " d8 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      " c1");
  // The trailing c1 is the byte MessagePack never uses, and the decoder refuses it inside a
  // record. Reaching these checks shows that the skipping ended exactly at the last element.
  EXPECT_TRUE(extra.match_started);
  EXPECT_EQ(extra.stage_1_lapsed_time, 12.5f);
  EXPECT_FALSE(extra.next_ranks);

  // A colour of five elements and vectors of two and four.
  auto ready = Decode<RpcDataPlayerReady>("93 c0 95 01 02 03 04 05 c0");
  // The fifth element is read past and dropped, and the c0 behind it is still taken as the next
  // field.
  EXPECT_EQ(ready.color, zp::Color(1, 2, 3, 4));
  // The record stops after nine elements, so it has no action list. The position lacks its third
  // element, which stays 0; the forward vector has a fourth, a text, which shows that surplus
  // elements need not be numbers.
  auto u = Decode<RpcDataPlayerUpdate>("99 00 00 00 00 00 00 00 92 01 02 94 01 02 03 a1 78");
  EXPECT_EQ(u.position, zp::Vector3(1, 2, 0));
  EXPECT_EQ(u.forward, zp::Vector3(1, 2, 3));
}

TEST_F(CodecDecode, NilMessageIsNone) {
  EXPECT_FALSE(RoomMessageCodec::Deserialize<RpcDataPlayersUpdate>(Bytes("c0")));
  // Decoding ends with the nil, so the bytes behind it are not looked at, here or after a complete
  // record.
  EXPECT_FALSE(RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(Bytes("c0 ff ff")));
  // Here the record exists and only its map is missing, so the outer optional is set and the inner
  // one is not.
  auto none_map = RoomMessageCodec::Deserialize<RpcDataPlayersUpdate>(Bytes("91 c0"));
  ASSERT_TRUE(none_map);
  EXPECT_FALSE(none_map->datas);
}

// The fourth element is one the record does not know, made of 200000 arrays of one element each. A
// skip that called itself for each level would need a stack frame per array; a message must not be
// able to dictate that depth.
TEST_F(CodecDecode, SkippingDeepNestingNeedsNoRecursion) {
  std::string hex = "94 c3 00 c0";
  for (int i = 0; i < 200000; ++i) hex += " 91";
  auto bytes = Bytes(hex + " c0");
  auto r = RoomMessageCodec::Deserialize<RpcDataPlayerReadyResponse>(bytes);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->match_started);
  bytes.pop_back();  // the innermost value is missing
  EXPECT_THROW(RoomMessageCodec::Deserialize<RpcDataPlayerReadyResponse>(bytes), RoomCodecError);
}

// One malformed message and the error it must cause. The tables below are lists of these, run
// through ExpectRefused.
struct Refusal {
  const char* kind;  // which record is expected
  const char* hex;
  // Counted from the start of the message and compared exactly, while the problem text only has to
  // occur somewhere in the error.
  size_t offset;
  const char* problem;  // a piece of the message
};

// Picks the record type by name, decodes, and checks the error. Any kind other than the four named
// falls to RpcDataPlayersUpdate, which the tables call "players". Only RoomCodecError is caught;
// another exception type would escape and fail the test.
void ExpectRefused(const Refusal& c) {
  auto bytes = Bytes(c.hex);
  const std::string kind = c.kind;
  // The call is stored and not made at once, so that whichever type was picked runs inside the
  // single try below.
  std::function<void()> decode;
  if (kind == "ready") {
    decode = [&] { RoomMessageCodec::Deserialize<RpcDataPlayerReady>(bytes); };
  } else if (kind == "response") {
    decode = [&] { RoomMessageCodec::Deserialize<RpcDataPlayerReadyResponse>(bytes); };
  } else if (kind == "action") {
    decode = [&] { RoomMessageCodec::Deserialize<RpcDataPlayerUpdateAction>(bytes); };
  } else if (kind == "update") {
    decode = [&] { RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(bytes); };
  } else {
    decode = [&] { RoomMessageCodec::Deserialize<RpcDataPlayersUpdate>(bytes); };
  }
  try {
    decode();
    ADD_FAILURE() << c.hex << " was accepted";
  } catch (const RoomCodecError& e) {
    EXPECT_EQ(e.Offset(), c.offset) << c.hex << ": " << e.what();
    EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
  }
}

TEST_F(CodecDecode, UnexpectedFormsFail) {
  // Most refusals go by the form and not the value: a rank of 1 sent as int 64 fails although 1
  // would fit, while float fields accept that form. The offset is that of the offending element's
  // first byte: in 93 c3 cb the float 64 starts at 2. For a repeated key it is the second
  // occurrence, in 91 82 a1 75 90 a1 75 90 at 5.
  const Refusal cases[] = {
      {"response", "93 c3 cb 40 14 00 00 00 00 00 00 c0", 2, "found float 64"},
      {"action", "98 00 cd 00 01 c2 c0 00 00 c0", 2, "unsigned 8-bit"},
      {"action", "98 00 ff 00 c2 c0 00 00 c0", 2, "found negative fixint"},
      {"action", "98 00 00 00 01 c0 00 00 c0", 4, "true or false"},
      {"response", "93 c2 00 91 d3 00 00 00 00 00 00 00 01", 4, "found int 64"},
      {"response", "93 c2 00 91 cf 00 00 00 00 00 00 00 01", 4, "found uint 64"},
      {"response", "93 c2 00 91 ce 80 00 00 00", 4, "above 2^31 - 1"},
      {"response", "93 c2 00 91 ca 3f 80 00 00", 4, "found float 32"},
      {"response", "93 c2 00 81 01 02", 3, "integer array"},
      {"ready", "91 c4 01 41", 1, "found bin 8"},
      {"ready", "91 01", 1, "text"},
      {"ready", "92 c0 c0", 2, "colour"},
      {"ready", "92 c0 80", 2, "found fixmap"},
      {"update", "98 00 00 00 00 00 00 00 c0", 8, "3-vector"},
      {"update", "98 00 00 00 00 00 00 00 91 cb 00 00 00 00 00 00 00 00", 9, "float 64"},
      {"ready", "81 a1 61 01", 0, "a record"},
      {"ready", "a1 41", 0, "found fixstr"},
      {"ready", "d4 05 00", 0, "found fixext 1"},
      {"ready", "c9 00 00 00 01 05 00", 0, "found ext 32"},
      {"response", "94 c3 00 c0 c1", 4, "never-used"},
      {"update", "9a 00 00 00 00 00 00 00 90 90 91 c0", 11, "nil where an action"},
      {"players", "91 81 c0 90", 2, "nil key"},
      {"players", "91 82 a1 75 90 a1 75 90", 5, "duplicate key \"u\""},
      {"players", "91 81 a1 75 c0", 4, "list of reports"},
      {"players", "91 81 a1 75 91 c0", 5, "nil where a report"},
  };
  for (const auto& c : cases) ExpectRefused(c);
}

TEST_F(CodecDecode, DuplicateKeysFailInShortAndLongMaps) {
  // n is the number of entries the header declares. The loop writes n - 1 different keys, and the
  // last entry is added twice over, once repeated and once new.
  for (uint32_t n : {3u, 64u, 65u, 300u}) {
    // Always the map 16 header, even for 3 entries, with the count's high byte first: 300 is 01
    // 2c.
    std::string hex = "91 de " + Hex(std::vector<uint8_t>{uint8_t(n >> 8), uint8_t(n)});
    for (uint32_t i = 0; i + 1 < n; ++i) {
      // a4 heads a text of four bytes, a k and three decimal digits: i = 123 gives k123. The 90 is
      // the empty list of reports.
      hex += " a4 " +
             Hex(std::vector<uint8_t>{'k', uint8_t('0' + i / 100), uint8_t('0' + i / 10 % 10),
                                      uint8_t('0' + i % 10)}) +
             " 90";
    }
    // Repeating the very first key puts the greatest distance between the two, so comparing
    // neighbours only would not find it.
    std::string last = hex + " a4 6b 30 30 30 90";  // "k000" again
    EXPECT_THROW(RoomMessageCodec::Deserialize<RpcDataPlayersUpdate>(Bytes(last)), RoomCodecError)
        << n;
    // Same count and same length as the refused map, with only the last key different, so the
    // refusal above can only be due to the repetition.
    std::string fresh = hex + " a4 6b 78 78 78 90";  // "kxxx"
    auto p = RoomMessageCodec::Deserialize<RpcDataPlayersUpdate>(Bytes(fresh));
    ASSERT_TRUE(p && p->datas) << n;
    EXPECT_EQ(p->datas->size(), n);
    EXPECT_EQ(p->datas->begin()->first, "k000");
  }
}

TEST_F(CodecDecode, KeysAlikeInLengthAndTailAreStillDistinct) {
  // Room keys share long parts; these share their length and last 8 bytes as well, and differ
  // only in their first two characters. 3 and 20 keys, and 60, where so many look alike that the
  // check moves to a hash set part way through.
  for (int n : {3, 20, 60}) {
    RpcDataPlayersUpdate p;
    p.datas.emplace();
    // The two leading letters count in base 26: 0 is aa, 19 is at, 59 is ch.
    for (int i = 0; i < n; ++i) {
      (*p.datas)[std::string(1, char('a' + i / 26)) + char('a' + i % 26) + "-same-tail-12345678"];
    }
    std::vector<uint8_t> plain;
    // The formatter gives the plain bytes, which are needed because the count is patched in place
    // below; inside an envelope it would be compressed.
    plain.resize(RpcDataPlayersUpdateFormatter::Serialize(plain, 0, p));
    auto back = RpcDataPlayersUpdateFormatter::Deserialize(plain, 0);
    ASSERT_TRUE(back.value) << n;
    EXPECT_EQ(*back.value, p) << n;

    // The same map with its first key once more at the end.
    std::vector<uint8_t> repeated = plain;
    // Adding an entry means raising the declared count. For 3 the header is one byte, 80 + 4 = 84.
    // From 16 entries on it is de with two count bytes, and only the low one changes, since 61
    // fits in it. A count of 15 would need a wider header, which this patch does not handle.
    if (n < 15) {
      repeated[1] = static_cast<uint8_t>(0x80 | (n + 1));  // fixmap
    } else {
      repeated[3] = static_cast<uint8_t>(n + 1);  // map 16, low byte of the count
    }
    // The old end is where the repeated key's header will stand, and so the offset the error must
    // give.
    const size_t at = repeated.size();
    // b5 is a0 + 21: the two letters and the 19 characters of the tail.
    auto first = Bytes("b5 61 61");  // str of 21 bytes: "aa" ...
    repeated.insert(repeated.end(), first.begin(), first.end());
    const std::string tail = "-same-tail-12345678";
    repeated.insert(repeated.end(), tail.begin(), tail.end());
    // The entry gets its value, so it is complete and nothing but the repeated key can be at
    // fault.
    repeated.push_back(0x90);
    try {
      RpcDataPlayersUpdateFormatter::Deserialize(repeated, 0);
      ADD_FAILURE() << n << ": the repeated key was accepted";
    } catch (const RoomCodecError& e) {
      EXPECT_EQ(e.Offset(), at) << e.what();
      EXPECT_NE(std::string(e.what()).find("duplicate key \"aa-same-tail-12345678\""),
                std::string::npos)
          << e.what();
    }
  }
}

TEST_F(CodecDecode, TruncationAndImpossibleCountsFail) {
  // An element takes at least one byte, so a count larger than the bytes left is refused at its
  // header: dc 00 03 with two bytes behind it fails at 3. The same goes for skipped elements; in
  // 91 91 91 the last array has nothing left for its one element. A value cut short is reported
  // where its missing bytes should start, one past the ca for a float.
  const Refusal cases[] = {
      {"response", "", 0, "truncated"},
      {"response", "93 c3 ca 41 48", 3, "truncated: 4 bytes needed, 2 left"},
      {"response", "93 c2 00 dd ff ff ff ff 01", 3, "cannot fit"},
      {"response", "93 c2 00 dc 00 03 01 02", 3, "cannot fit"},
      {"players", "91 df 00 01 00 00 a1 75 90", 1, "cannot fit"},
      {"ready", "91 db ff ff ff ff 41", 6, "truncated"},
      {"response", "94 c3 00 c0 dd 7f ff ff ff", 4, "cannot fit"},
      {"response", "94 c3 00 c0 91 91 91", 6, "cannot fit"},
  };
  for (const auto& c : cases) ExpectRefused(c);

  // Every strict prefix of a valid message, plain or wrapped, fails cleanly.
  for (const auto& message : {RoomMessageCodec::Serialize(codec_test::IdleReport()),
                              RoomMessageCodec::Serialize(codec_test::ReportWithActions(6))}) {
    // Starts with empty input and stops one byte short of the whole message, which would decode.
    for (size_t n = 0; n < message.size(); ++n) {
      std::vector<uint8_t> prefix(message.begin(), message.begin() + n);
      EXPECT_THROW(RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(prefix), RoomCodecError) << n;
    }
  }
}

/// An envelope around `plain`: the ext head given as hex, the plain length as hex, the block.
std::vector<uint8_t> Wrap(const std::vector<uint8_t>& plain, const std::string& head,
                          const std::string& length) {
  std::vector<uint8_t> out = Bytes(head + " " + length);
  // LZ4_compressBound is the worst case for this length, so the compression cannot run out of
  // room; only the n bytes really written are appended.
  std::vector<char> block(LZ4_compressBound(static_cast<int>(plain.size())));
  int n = LZ4_compress_default(reinterpret_cast<const char*>(plain.data()), block.data(),
                               static_cast<int>(plain.size()), static_cast<int>(block.size()));
  out.insert(out.end(), block.begin(), block.begin() + n);
  return out;
}

TEST_F(CodecDecode, EnvelopeInAnyExtFormAndAnyLengthForm) {
  auto plain = Bytes("93 c3 ca 41 48 00 00 92 03 ff");  // 10 bytes
  // The same record as in the encoder's worked example, far below 64 bytes. The decoder accepts an
  // envelope of any plain size, although the encoder does not wrap one this short.
  RpcDataPlayerReadyResponse expected{true, 12.5f, std::vector<int32_t>{3, -1}};
  // The ext length is not checked: the block always runs to the end of the message.
  for (const char* head : {"c9 00 00 00 00 63", "c8 00 10 63", "c7 10 63", "d8 63", "d4 63"}) {
    // Ten in five forms, so all 25 pairs of head and length must give the same record.
    for (const char* length : {"d2 00 00 00 0a", "0a", "cc 0a", "cd 00 0a", "ce 00 00 00 0a"}) {
      auto r = RoomMessageCodec::Deserialize<RpcDataPlayerReadyResponse>(Wrap(plain, head, length));
      EXPECT_EQ(r, expected) << head << " / " << length;
    }
  }
  // A wrapped nil is still none, just as a bare one is.
  EXPECT_FALSE(RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(
      Wrap(Bytes("c0"), "c9 00 00 00 00 63", "01")));
}

TEST_F(CodecDecode, EnvelopeRulesFail) {
  auto message = RoomMessageCodec::Serialize(codec_test::ReportWithActions(8));
  // The edits below address fixed positions, the plain length at 6 to 10 and the block from 11,
  // which exist only in a wrapped message.
  ASSERT_EQ(message[0], 0xc9);
  // Expects the bytes to be refused at this offset with this text. On acceptance it prints at most
  // the first 12 bytes, enough for the head.
  auto fails = [](std::vector<uint8_t> bytes, size_t offset, const char* problem) {
    try {
      RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(bytes);
      ADD_FAILURE() << "accepted "
                    << Hex(std::span(bytes).first(std::min<size_t>(12, bytes.size())));
    } catch (const RoomCodecError& e) {
      EXPECT_EQ(e.Offset(), offset) << e.what();
      EXPECT_NE(std::string(e.what()).find(problem), std::string::npos) << e.what();
    }
  };
  // Edits a copy, so each case differs from the valid message by its own change only.
  auto with = [&](auto edit) {
    auto m = message;
    edit(m);
    return m;
  };
  // The block runs to the end of the message, so an added byte becomes part of it, and a removed
  // one cuts it short.
  fails(with([](auto& m) { m.push_back(0x00); }), 11, "LZ4");
  fails(with([](auto& m) { m.pop_back(); }), 11, "LZ4");
  fails(with([](auto& m) { ++m[10]; }), 11, "declares");            // longer than it yields
  fails(with([](auto& m) { --m[10]; }), 11, "LZ4");                 // shorter than it yields
  fails(with([](auto& m) { m[7] = 0x7f; }), 6, "above the bound");  // 2 GiB
  // 00 10 00 01 is 1048577, one more than 1 MiB. The offset is 6, the length itself, and not 11,
  // where block errors are reported.
  fails(with([](auto& m) {
          m[7] = 0x00;
          m[8] = 0x10;
          m[9] = 0;
          m[10] = 1;
        }),
        6, "above the bound");
  fails(with([](auto& m) { m[7] = 0xff; }), 6, "negative plain length");
  fails(with([](auto& m) { m[6] = 0xca; }), 6, "plain length");  // a float
  // Ends right after the ext type, so the length that should follow at 6 is missing.
  fails(with([](auto& m) { m.resize(6); }), 6, "truncated");
  // Faults found after decompression carry the prefix "compressed record:", and their offset
  // counts in the plain bytes: 92 at 0, ca at 1, the missing float bytes from 2.
  fails(Wrap(Bytes("92 ca 41 48"), "c9 00 00 00 00 63", "04"), 2,
        "compressed record: RpcDataPlayerUpdate.lapsed_time: truncated");
  fails(Wrap(Bytes("c9 00 00 00 00 63 00"), "c9 00 00 00 00 63", "07"), 0,
        "compressed record: RpcDataPlayerUpdate: expected a record");  // no envelope inside one
}

TEST_F(CodecDecode, FaultsNameTheRecordAndTheField) {
  // A report whose third action carries a text where its int_property belongs.
  const std::string report =
      "9a 00 00 00 00 00 00 00 93 00 00 00 93 00 00 00 93"
      " 98 00 00 00 c2 c0 00 00 c0  98 00 00 00 c2 c0 00 00 c0  98 00 00 00 c2 c0 a1 78 00 c0";
  // The path names the record, the field, the index from zero and the inner field. The offset adds
  // up: 17 bytes come before the first action, two actions of 9 bytes bring the third to 35, and
  // its seventh element, after 98 and five one-byte elements, stands at 41.
  const std::string int_fault =
      "RpcDataPlayerUpdate.actions[2].int_property: expected a signed 32-bit integer, found "
      "fixstr (0xa1) at offset 41";
  struct Case {
    std::function<void()> decode;
    std::string what;
  };
  // Besides the plain report, it is decoded wrapped, where the offset stays 41, and by the
  // formatter from offset 1, where it becomes 42 because offsets count from the start of the
  // buffer. Keys appear quoted in the path, with a quote or a control character written as \x and
  // two digits.
  const Case cases[] = {
      {[&] { RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(Bytes(report)); }, int_fault},
      {[&] {
         // 2d is 45, the length of the report in bytes.
         RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(
             Wrap(Bytes(report), "c9 00 00 00 00 63", "2d"));
       },
       "compressed record: " + int_fault},
      {[&] { RpcDataPlayerUpdateFormatter::Deserialize(Bytes("c0 " + report), 1); },
       "RpcDataPlayerUpdate.actions[2].int_property: expected a signed 32-bit integer, found "
       "fixstr (0xa1) at offset 42"},
      {[] {
         // The last ca stands at 15, so its four bytes should start at 16, where only two are
         // left.
         RoomMessageCodec::Deserialize<RpcDataPlayersUpdate>(
             Bytes("91 81 a1 75 91 99 00 00 00 00 00 00 00 93 00 ca 00 00"));
       },
       "RpcDataPlayersUpdate.datas[\"u\"][0].position[1]: truncated: 4 bytes needed, 2 left at "
       "offset 16"},
      {[] { RoomMessageCodec::Deserialize<RpcDataPlayersUpdate>(Bytes("91 81 a2 22 0a 91 c0")); },
       "RpcDataPlayersUpdate.datas[\"\\x22\\x0a\"][0]: nil where a report is expected at offset 6"},
      {[] {
         // A repeated key is a fault of the map as a whole, so the path ends at datas and the key
         // appears in the problem text.
         RoomMessageCodec::Deserialize<RpcDataPlayersUpdate>(Bytes("91 82 a1 75 90 a1 75 90"));
       },
       "RpcDataPlayersUpdate.datas: duplicate key \"u\" in the map of reports at offset 5"},
      {[] {
         RoomMessageCodec::Deserialize<RpcDataPlayerReadyResponse>(
             Bytes("93 c2 00 92 01 ca 00 00 00 00"));
       },
       "RpcDataPlayerReadyResponse.next_ranks[1]: expected a signed 32-bit integer, found float 32 "
       "(0xca) at offset 5"},
      {[] { RoomMessageCodec::Deserialize<RpcDataPlayerReady>(Bytes("92 c0 94 00 00 c3 00")); },
       "RpcDataPlayerReady.color[2]: expected float 32 or an integer, found true (0xc3) at offset "
       "5"},
      {[] { RoomMessageCodec::Deserialize<RpcDataPlayerReady>(Bytes("a1 41")); },
       "RpcDataPlayerReady: expected a record (nil or array), found fixstr (0xa1) at offset 0"},
      {[] {
         // ff is the one-byte form of -1. The length may come in any integer form, so the sign has
         // to be checked for the short ones too.
         RoomMessageCodec::Deserialize<RpcDataPlayerUpdateAction>(Bytes("c9 00 00 00 05 63 ff"));
       },
       "RpcDataPlayerUpdateAction: negative plain length -1 in the envelope at offset 6"},
  };
  for (const auto& c : cases) {
    try {
      c.decode();
      ADD_FAILURE() << "accepted; expected " << c.what;
    } catch (const RoomCodecError& e) {
      // The whole text is compared, so any change to the wording, the path or the offset shows up
      // here.
      EXPECT_EQ(std::string(e.what()), c.what);
    }
  }
}

TEST_F(CodecDecode, PlainLengthBoundIsOneMebibyte) {
  // 93, str 32 head (5), name, colour (21), nil: 28 + name bytes.
  for (size_t plain : {RoomMessageCodec::kMaxPlainLength, RoomMessageCodec::kMaxPlainLength + 1}) {
    // The bound applies to the declared plain length and not to the message, which is far shorter
    // because a run of one letter compresses well. Serialize accepts both sizes; it is the decoder
    // that refuses the larger.
    RpcDataPlayerReady r;
    r.name = std::string(plain - 28, 'w');
    auto message = RoomMessageCodec::Serialize(r);
    if (plain == RoomMessageCodec::kMaxPlainLength) {
      EXPECT_EQ(RoomMessageCodec::Deserialize<RpcDataPlayerReady>(message), r);
    } else {
      EXPECT_THROW(RoomMessageCodec::Deserialize<RpcDataPlayerReady>(message), RoomCodecError);
    }
  }
}

}  // namespace
