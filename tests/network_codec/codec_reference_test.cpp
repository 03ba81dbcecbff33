// msgpack-cxx as an independent reference: it reads our messages (the envelope by hand, as a
// peer would) back into the same records, and its packer, given the same values in the same
// forms, writes exactly our plain bytes, which we decode back. Random records reach every form.
#include <gtest/gtest.h>
#include <lz4.h>

#include <bit>
#include <msgpack.hpp>

#include "engine/core/statics.h"
#include "tests/network_codec/codec_support.h"

namespace {

// ----- reading with msgpack-cxx, checking each value's MessagePack type as it goes

using Obj = msgpack::object;

// Checks that the parent is an array of exactly `fields` elements, so an added or dropped field
// fails even where the other fields still read well. The result refers into the unpacked object
// and lasts no longer than its handle.
const Obj& At(const Obj& o, uint32_t i, uint32_t fields) {
  EXPECT_EQ(o.type, msgpack::type::ARRAY);
  EXPECT_EQ(o.via.array.size, fields);
  return o.via.array.ptr[i];
}
// msgpack-cxx stores a float 32 widened to double in `f64`, so narrowing it back is exact. The
// type tag is what still tells the two widths apart.
float F32(const Obj& o) {
  EXPECT_EQ(o.type, msgpack::type::FLOAT32) << "floats are always float 32";
  return static_cast<float>(o.via.f64);
}
// msgpack-cxx sorts integers by sign, not by wire format: zero and up arrive in `u64`, negatives
// in `i64`. Each must be read from its own union member.
int64_t Int(const Obj& o) {
  if (o.type == msgpack::type::POSITIVE_INTEGER) return static_cast<int64_t>(o.via.u64);
  EXPECT_EQ(o.type, msgpack::type::NEGATIVE_INTEGER);
  return o.via.i64;
}
bool Bool(const Obj& o) {
  EXPECT_EQ(o.type, msgpack::type::BOOLEAN);
  return o.via.boolean;
}
// Nil and a zero-length string stay distinct: the first gives nullopt, the second an empty string.
// The bytes are copied, so the record can outlive the handle.
RpcText Text(const Obj& o) {
  if (o.type == msgpack::type::NIL) return std::nullopt;
  EXPECT_EQ(o.type, msgpack::type::STR);
  return std::string(o.via.str.ptr, o.via.str.size);
}
zp::Vector3 Vec(const Obj& o) {
  return {F32(At(o, 0, 3)), F32(At(o, 1, 3)), F32(At(o, 2, 3))};
}

RpcDataPlayerReady RefReady(const Obj& o) {
  RpcDataPlayerReady r;
  r.name = Text(At(o, 0, 3));
  const Obj& c = At(o, 1, 3);
  r.color = {F32(At(c, 0, 4)), F32(At(c, 1, 4)), F32(At(c, 2, 4)), F32(At(c, 3, 4))};
  r.template_name = Text(At(o, 2, 3));
  return r;
}
RpcDataPlayerReadyResponse RefReadyResponse(const Obj& o) {
  RpcDataPlayerReadyResponse r;
  r.match_started = Bool(At(o, 0, 3));
  r.stage_1_lapsed_time = F32(At(o, 1, 3));
  const Obj& ranks = At(o, 2, 3);
  if (ranks.type != msgpack::type::NIL) {
    // Engaged before the loop, so an empty array comes back as an empty list and not as nullopt,
    // which the record comparison would tell apart.
    r.next_ranks.emplace();
    for (uint32_t i = 0; i < ranks.via.array.size; ++i) {
      r.next_ranks->push_back(static_cast<int32_t>(Int(ranks.via.array.ptr[i])));
    }
  }
  return r;
}
// The index given to At is the field's place on the wire. It must agree with the order in which
// Pack writes this record.
RpcDataPlayerUpdateAction RefAction(const Obj& o) {
  RpcDataPlayerUpdateAction a;
  a.occurred_time = F32(At(o, 0, 8));
  a.type = static_cast<uint8_t>(Int(At(o, 1, 8)));
  a.server_type = static_cast<uint8_t>(Int(At(o, 2, 8)));
  a.bool_property = Bool(At(o, 3, 8));
  a.string_property = Text(At(o, 4, 8));
  a.int_property = static_cast<int32_t>(Int(At(o, 5, 8)));
  a.float_property = F32(At(o, 6, 8));
  a.other_properties = Text(At(o, 7, 8));
  return a;
}
RpcDataPlayerUpdate RefUpdate(const Obj& o) {
  RpcDataPlayerUpdate u;
  u.lapsed_time = F32(At(o, 0, 10));
  u.stage = static_cast<uint8_t>(Int(At(o, 1, 10)));
  u.rank_stage_1 = static_cast<int32_t>(Int(At(o, 2, 10)));
  u.rank_stage_2 = static_cast<int32_t>(Int(At(o, 3, 10)));
  u.position_x_fixed = static_cast<int32_t>(Int(At(o, 4, 10)));
  u.position_y_fixed = static_cast<int32_t>(Int(At(o, 5, 10)));
  u.position_z_fixed = static_cast<int32_t>(Int(At(o, 6, 10)));
  u.position = Vec(At(o, 7, 10));
  u.forward = Vec(At(o, 8, 10));
  const Obj& actions = At(o, 9, 10);
  if (actions.type != msgpack::type::NIL) {
    // As with the ranks, an empty array must give an engaged, empty list; nil leaves `actions`
    // unset.
    u.actions.emplace();
    for (uint32_t i = 0; i < actions.via.array.size; ++i) {
      u.actions->push_back(RefAction(actions.via.array.ptr[i]));
    }
  }
  return u;
}
RpcDataPlayersUpdate RefPlayersUpdate(const Obj& o) {
  RpcDataPlayersUpdate p;
  // The record has a single field, so the map sits inside an array of one element.
  const Obj& m = At(o, 0, 1);
  if (m.type == msgpack::type::NIL) return p;
  EXPECT_EQ(m.type, msgpack::type::MAP);
  p.datas.emplace();
  for (uint32_t i = 0; i < m.via.map.size; ++i) {
    // Indexing creates the entry before any report is read, so a player with an empty list still
    // appears in the result.
    auto& reports = (*p.datas)[*Text(m.via.map.ptr[i].key)];
    const Obj& list = m.via.map.ptr[i].val;
    for (uint32_t k = 0; k < list.via.array.size; ++k) {
      reports.push_back(RefUpdate(list.via.array.ptr[k]));
    }
  }
  return p;
}

/// The plain MessagePack of a message, unwrapping the envelope as an independent peer would.
std::vector<char> RefPlain(const std::vector<uint8_t>& message) {
  // The handle owns the memory behind `top`, so it has to stay in scope until the ext body has
  // been decompressed.
  auto handle = msgpack::unpack(reinterpret_cast<const char*>(message.data()), message.size());
  const Obj& top = handle.get();
  if (top.type != msgpack::type::EXT) {
    EXPECT_LT(message.size(), 64u) << "plain messages are short";
    return std::vector<char>(message.begin(), message.end());
  }
  EXPECT_EQ(top.via.ext.type(), 99);
  size_t used = 0;
  // The ext body is a MessagePack integer followed by an LZ4 block. This overload sets `used` to
  // the offset just past the integer, one format byte plus four value bytes, which is where the
  // block starts.
  auto length = msgpack::unpack(top.via.ext.data(), top.via.ext.size, used);
  EXPECT_EQ(used, 5u) << "the plain length is always int 32";
  std::vector<char> plain(static_cast<size_t>(Int(length.get())));
  int got = LZ4_decompress_safe(top.via.ext.data() + used, plain.data(),
                                static_cast<int>(top.via.ext.size - used),
                                static_cast<int>(plain.size()));
  // LZ4 returns the number of bytes written, or a negative value on malformed input, so this one
  // comparison catches both a failed and a short block.
  EXPECT_EQ(got, static_cast<int>(plain.size()));
  // Together with the check on unwrapped messages this pins the threshold: 63 plain bytes must go
  // out bare, 64 must be wrapped.
  EXPECT_GE(plain.size(), 64u) << "short encodings are not wrapped";
  return plain;
}

// Runs `ref`, one of the Ref functions above, while the handle is alive; the record it returns
// owns its strings and lists.
template <class R, class Ref>
R RefDecode(const std::vector<uint8_t>& message, Ref ref) {
  std::vector<char> plain = RefPlain(message);
  auto handle = msgpack::unpack(plain.data(), plain.size());
  return ref(handle.get());
}

// ----- packing the same values with msgpack-cxx

/// msgpack-cxx's packer; with `exact_floats` every float goes out as float 32, as ours do,
/// otherwise msgpack-cxx writes whole floats as integers (which our decoder must accept).
struct Packer : msgpack::packer<msgpack::sbuffer> {
  // `sink` is the same buffer the base class writes to, kept here so that Float can put raw bytes
  // between the packer's own output.
  Packer(msgpack::sbuffer& out, bool exact)
      : msgpack::packer<msgpack::sbuffer>(out), sink(out), exact_floats(exact) {}
  void Float(float f) {
    if (!exact_floats) {
      pack_float(f);
      return;
    }
    // Float 32 is the byte 0xca and then the bits, most significant byte first: 1.0f is 0x3f800000
    // and goes out as ca 3f 80 00 00. Shifting the bits keeps this independent of the host's byte
    // order.
    uint32_t bits = std::bit_cast<uint32_t>(f);
    const char b[5] = {'\xca', static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                       static_cast<char>(bits >> 8), static_cast<char>(bits)};
    sink.write(b, 5);
  }
  msgpack::sbuffer& sink;
  bool exact_floats;
};

void PackText(Packer& p, const RpcText& t) {
  if (!t) {
    p.pack_nil();
    return;
  }
  // The header announces the byte count and the body must supply exactly that many: "Nick" becomes
  // a4 and four characters. An empty string still gets a header, a0, unlike nil.
  p.pack_str(static_cast<uint32_t>(t->size()));
  p.pack_str_body(t->data(), static_cast<uint32_t>(t->size()));
}
void PackFloats(Packer& p, std::initializer_list<float> fs) {
  p.pack_array(static_cast<uint32_t>(fs.size()));
  for (float f : fs) p.Float(f);
}
void Pack(Packer& p, const RpcDataPlayerReady& r) {
  p.pack_array(3);
  PackText(p, r.name);
  PackFloats(p, {r.color.r, r.color.g, r.color.b, r.color.a});
  PackText(p, r.template_name);
}
void Pack(Packer& p, const RpcDataPlayerReadyResponse& r) {
  p.pack_array(3);
  r.match_started ? p.pack_true() : p.pack_false();
  p.Float(r.stage_1_lapsed_time);
  if (!r.next_ranks) {
    p.pack_nil();
    return;
  }
  p.pack_array(static_cast<uint32_t>(r.next_ranks->size()));
  // pack_int32 picks the shortest form that holds the value: 5 takes one byte, 200 takes two (cc
  // c8). The byte comparison therefore also requires our encoder to choose the shortest forms.
  for (int32_t v : *r.next_ranks) p.pack_int32(v);
}
void Pack(Packer& p, const RpcDataPlayerUpdateAction& a) {
  p.pack_array(8);
  p.Float(a.occurred_time);
  p.pack_uint8(a.type);
  p.pack_uint8(a.server_type);
  a.bool_property ? p.pack_true() : p.pack_false();
  PackText(p, a.string_property);
  p.pack_int32(a.int_property);
  p.Float(a.float_property);
  PackText(p, a.other_properties);
}
void Pack(Packer& p, const RpcDataPlayerUpdate& u) {
  p.pack_array(10);
  p.Float(u.lapsed_time);
  p.pack_uint8(u.stage);
  // Wire fields 2 to 6, in the order RefUpdate reads them.
  for (int32_t v : {u.rank_stage_1, u.rank_stage_2, u.position_x_fixed, u.position_y_fixed,
                    u.position_z_fixed}) {
    p.pack_int32(v);
  }
  PackFloats(p, {u.position.x, u.position.y, u.position.z});
  PackFloats(p, {u.forward.x, u.forward.y, u.forward.z});
  if (!u.actions) {
    p.pack_nil();
    return;
  }
  p.pack_array(static_cast<uint32_t>(u.actions->size()));
  for (const auto& a : *u.actions) Pack(p, a);
}
void Pack(Packer& p, const RpcDataPlayersUpdate& u) {
  p.pack_array(1);
  if (!u.datas) {
    p.pack_nil();
    return;
  }
  p.pack_map(static_cast<uint32_t>(u.datas->size()));
  // Walks the record's own container, so the entries go out in its iteration order. The byte
  // comparison needs our formatter to write them in that same order.
  for (const auto& [key, reports] : *u.datas) {
    PackText(p, key);
    p.pack_array(static_cast<uint32_t>(reports.size()));
    for (const auto& r : reports) Pack(p, r);
  }
}

// Checks one record in both directions. `R` and `Formatter` are named by the caller, `Ref` is
// deduced. The envelope matters just for `message`; the formatter and the reference packer both
// produce plain bytes.
template <class R, class Formatter, class Ref>
void CheckAgainstReference(const R& record, Ref ref) {
  // Our message, read by the reference.
  auto message = RoomMessageCodec::Serialize(record);
  EXPECT_EQ(RefDecode<R>(message, ref), record);

  // The reference's bytes for the same values are our plain bytes, and we read them back.
  for (bool exact : {true, false}) {
    msgpack::sbuffer packed;
    Packer packer(packed, exact);
    Pack(packer, record);
    std::vector<uint8_t> theirs(packed.data(), packed.data() + packed.size());
    // Bytes are compared in the exact pass alone, since the other pass may write whole floats as
    // integers and differ by design.
    if (exact) {
      std::vector<uint8_t> plain;
      // The formatter writes from offset 0 and returns the end offset. That call finishes before
      // resize runs, so the buffer is then cut to the bytes really written.
      plain.resize(Formatter::Serialize(plain, 0, record));
      ASSERT_EQ(theirs, plain);
    }
    // These bytes carry no envelope even at 64 bytes or more, so the decoder must accept long
    // plain messages that our own encoder would have wrapped.
    EXPECT_EQ(RoomMessageCodec::Deserialize<R>(theirs), record) << "exact floats: " << exact;
  }
  EXPECT_EQ(RoomMessageCodec::Deserialize<R>(message), record);
}

class CodecReference : public ::testing::Test {
 protected:
  // Registration follows the reset, so every test starts from fresh statics with the encoders in
  // place.
  void SetUp() override {
    zp::ResetStatics();
    RoomMessageCodec::RegisterEncoders();
  }
};

TEST_F(CodecReference, HandPickedRecords) {
  // Encodes to 40 bytes: 1 for the array, 5 for the name, 21 for the colour and 13 for the
  // template name. That is under 64, so this record takes the path without an envelope.
  RpcDataPlayerReady ready{"Nick", {0.2f, 0.4f, 0.6f, 1.0f}, "Ragdoll_Blue"};
  CheckAgainstReference<RpcDataPlayerReady, RpcDataPlayerReadyFormatter>(ready, RefReady);
  CheckAgainstReference<RpcDataPlayerUpdate, RpcDataPlayerUpdateFormatter>(
      codec_test::ReportWithActions(8), RefUpdate);
  RpcDataPlayersUpdate all;
  all.datas.emplace();
  // 24 players exceed the 15 entries a one-byte map header can hold, so this also covers the
  // longer map header.
  for (int i = 0; i < 24; ++i) {
    auto& reports = (*all.datas)["8f1c-" + std::to_string(i)];
    reports.push_back(codec_test::IdleReport());
    reports.push_back(codec_test::ReportWithActions(i % 3));
  }
  CheckAgainstReference<RpcDataPlayersUpdate, RpcDataPlayersUpdateFormatter>(all, RefPlayersUpdate);
}

TEST_F(CodecReference, RandomRecordsRoundTripThroughBoth) {
  // One generator with a fixed seed feeds the whole loop, so adding or reordering draws changes
  // the records that come after.
  codec_test::RecordGenerator gen(20261222);
  for (int i = 0; i < 150; ++i) {
    SCOPED_TRACE(i);
    CheckAgainstReference<RpcDataPlayerReady, RpcDataPlayerReadyFormatter>(gen.Ready(), RefReady);
    CheckAgainstReference<RpcDataPlayerReadyResponse, RpcDataPlayerReadyResponseFormatter>(
        gen.ReadyResponse(), RefReadyResponse);
    CheckAgainstReference<RpcDataPlayerUpdateAction, RpcDataPlayerUpdateActionFormatter>(
        gen.UpdateAction(), RefAction);
    CheckAgainstReference<RpcDataPlayerUpdate, RpcDataPlayerUpdateFormatter>(gen.Update(),
                                                                             RefUpdate);
    CheckAgainstReference<RpcDataPlayersUpdate, RpcDataPlayersUpdateFormatter>(gen.PlayersUpdate(),
                                                                               RefPlayersUpdate);
    // ASSERT_EQ in the helper leaves just the helper, not this test. Without this check the loop
    // would go on after a byte mismatch and bury the first failure.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
