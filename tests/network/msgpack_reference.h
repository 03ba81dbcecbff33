/*
 * Reads and writes the room records through msgpack-cxx alone, so that a codec's result can be
 * compared with one reached independently. On the reading side the Ref functions walk a parsed
 * object: At checks the array length and picks a field, then a scalar reader checks and converts
 * it. On the writing side the Pack overloads mirror that field order and nest in the same way. The
 * positions and field counts on the two sides must change together, as a record is a plain array
 * without field names.
 */
#pragma once
// msgpack-cxx as an independent reference for the room records: readers that turn a parsed
// MessagePack object into a record, checking every value's type (they throw Mismatch), and a
// packer that writes a record with msgpack-cxx's own encoder. Shared by the codec tests and the
// codec benchmark.
#include <bit>
#include <msgpack.hpp>
#include <stdexcept>

#include "game/network/room_messages.h"

namespace msgpack_reference {

using Obj = msgpack::object;

// ----- reading, checking each value's MessagePack type as it goes

/// A value whose MessagePack type or shape is not the one the record needs.
struct Mismatch : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline void Require(bool ok, const char* what) {
  if (!ok) throw Mismatch(what);
}
// Checks for an exact field count on each access, so a record with a field too many is rejected as
// well as a short one. `i` must be below `fields`, since only the array's size is checked.
inline const Obj& At(const Obj& o, uint32_t i, uint32_t fields) {
  Require(o.type == msgpack::type::ARRAY && o.via.array.size == fields, "record array");
  return o.via.array.ptr[i];
}
inline float F32(const Obj& o) {
  Require(o.type == msgpack::type::FLOAT32, "floats are always float 32");
  // msgpack-cxx holds both float widths as a double, so the type tag is the only trace of the
  // width on the wire. Narrowing a value that came from a float 32 loses nothing.
  return static_cast<float>(o.via.f64);
}
// The parser tags integers by sign and keeps them in different union members, so the tag decides
// which one may be read.
inline int64_t Int(const Obj& o) {
  if (o.type == msgpack::type::POSITIVE_INTEGER) return static_cast<int64_t>(o.via.u64);
  Require(o.type == msgpack::type::NEGATIVE_INTEGER, "integer");
  return o.via.i64;
}
inline bool Bool(const Obj& o) {
  Require(o.type == msgpack::type::BOOLEAN, "bool");
  return o.via.boolean;
}
inline RpcText Text(const Obj& o) {
  // Nil becomes none, while a zero-length string becomes a present, empty text; the two must stay
  // distinguishable.
  if (o.type == msgpack::type::NIL) return std::nullopt;
  Require(o.type == msgpack::type::STR, "text");
  return std::string(o.via.str.ptr, o.via.str.size);
}
inline zp::Vector3 Vec(const Obj& o) {
  return {F32(At(o, 0, 3)), F32(At(o, 1, 3)), F32(At(o, 2, 3))};
}

inline RpcDataPlayerReady RefReady(const Obj& o) {
  RpcDataPlayerReady r;
  r.name = Text(At(o, 0, 3));
  const Obj& c = At(o, 1, 3);
  r.color = {F32(At(c, 0, 4)), F32(At(c, 1, 4)), F32(At(c, 2, 4)), F32(At(c, 3, 4))};
  r.template_name = Text(At(o, 2, 3));
  return r;
}
inline RpcDataPlayerReadyResponse RefReadyResponse(const Obj& o) {
  RpcDataPlayerReadyResponse r;
  r.match_started = Bool(At(o, 0, 3));
  r.stage_1_lapsed_time = F32(At(o, 1, 3));
  const Obj& ranks = At(o, 2, 3);
  // Nil leaves the optional unset; a zero-length array still passes through emplace() and gives an
  // empty list.
  if (ranks.type != msgpack::type::NIL) {
    r.next_ranks.emplace();
    for (uint32_t i = 0; i < ranks.via.array.size; ++i) {
      r.next_ranks->push_back(static_cast<int32_t>(Int(ranks.via.array.ptr[i])));
    }
  }
  return r;
}
inline RpcDataPlayerUpdateAction RefAction(const Obj& o) {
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
inline RpcDataPlayerUpdate RefUpdate(const Obj& o) {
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
    u.actions.emplace();
    for (uint32_t i = 0; i < actions.via.array.size; ++i) {
      u.actions->push_back(RefAction(actions.via.array.ptr[i]));
    }
  }
  return u;
}
inline RpcDataPlayersUpdate RefPlayersUpdate(const Obj& o) {
  RpcDataPlayersUpdate p;
  const Obj& m = At(o, 0, 1);
  if (m.type == msgpack::type::NIL) return p;
  Require(m.type == msgpack::type::MAP, "map");
  p.datas.emplace();
  for (uint32_t i = 0; i < m.via.map.size; ++i) {
    // Indexing creates the entry before any report is read, so a player with an empty list is
    // kept. If a key came twice, the second list would be appended to the first.
    auto& reports = (*p.datas)[*Text(m.via.map.ptr[i].key)];
    const Obj& list = m.via.map.ptr[i].val;
    for (uint32_t k = 0; k < list.via.array.size; ++k) {
      reports.push_back(RefUpdate(list.via.array.ptr[k]));
    }
  }
  return p;
}

// ----- packing

/// msgpack-cxx's packer; with `exact_floats` every float goes out as float 32, as ours do,
/// otherwise msgpack-cxx writes whole floats as integers (which our decoder must accept).
struct Packer : msgpack::packer<msgpack::sbuffer> {
  Packer(msgpack::sbuffer& out, bool exact)
      : msgpack::packer<msgpack::sbuffer>(out), sink(out), exact_floats(exact) {}
  void Float(float f) {
    if (!exact_floats) {
      pack_float(f);
      return;
    }
    // Writes the marker 0xca and then the bits with the highest byte first, whatever the machine's
    // byte order. For 12.5f the bits are 0x41480000, so the bytes are ca 41 48 00 00.
    uint32_t bits = std::bit_cast<uint32_t>(f);
    const char b[5] = {'\xca', static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                       static_cast<char>(bits >> 8), static_cast<char>(bits)};
    sink.write(b, 5);
  }
  // The same buffer the base class writes to, so bytes written directly here fall in order between
  // packed values. It is held by reference and must outlive the packer.
  msgpack::sbuffer& sink;
  bool exact_floats;
};

// The header announces the length and the body follows without one of its own, so both calls must
// be given the same size.
inline void PackStr(Packer& p, std::string_view s) {
  p.pack_str(static_cast<uint32_t>(s.size()));
  p.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
}
inline void PackText(Packer& p, const RpcText& t) {
  if (t) {
    PackStr(p, *t);
  } else {
    p.pack_nil();
  }
}
inline void PackFloats(Packer& p, std::initializer_list<float> fs) {
  p.pack_array(static_cast<uint32_t>(fs.size()));
  for (float f : fs) p.Float(f);
}
inline void Pack(Packer& p, const RpcDataPlayerReady& r) {
  p.pack_array(3);
  PackText(p, r.name);
  PackFloats(p, {r.color.r, r.color.g, r.color.b, r.color.a});
  PackText(p, r.template_name);
}
inline void Pack(Packer& p, const RpcDataPlayerReadyResponse& r) {
  p.pack_array(3);
  r.match_started ? p.pack_true() : p.pack_false();
  p.Float(r.stage_1_lapsed_time);
  if (!r.next_ranks) {
    p.pack_nil();
    return;
  }
  p.pack_array(static_cast<uint32_t>(r.next_ranks->size()));
  // pack_int32 picks the shortest form for the value rather than a fixed four bytes: 3 becomes 03
  // and -1 becomes ff.
  for (int32_t v : *r.next_ranks) p.pack_int32(v);
}
// Has to be declared ahead of the overload for RpcDataPlayerUpdate, which calls it for each
// action.
inline void Pack(Packer& p, const RpcDataPlayerUpdateAction& a) {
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
inline void Pack(Packer& p, const RpcDataPlayerUpdate& u) {
  // Ten counts the clock, the stage, the five integers of the loop below, the two vectors and the
  // action list. Writing more or fewer values than announced would make the reader take the next
  // record's bytes as this one's.
  p.pack_array(10);
  p.Float(u.lapsed_time);
  p.pack_uint8(u.stage);
  for (int32_t v : {u.rank_stage_1, u.rank_stage_2, u.position_x_fixed, u.position_y_fixed,
                    u.position_z_fixed}) {
    p.pack_int32(v);
  }
  PackFloats(p, {u.position.x, u.position.y, u.position.z});
  PackFloats(p, {u.forward.x, u.forward.y, u.forward.z});
  if (!u.actions) {
    p.pack_nil();
    // Returning early is fine only because the list is the last field; a field added after it
    // would be left out here.
    return;
  }
  p.pack_array(static_cast<uint32_t>(u.actions->size()));
  for (const auto& a : *u.actions) Pack(p, a);
}
inline void Pack(Packer& p, const RpcDataPlayersUpdate& u) {
  // The map is wrapped in a record of one field, so none is 91 c0 and an empty map is 91 80.
  p.pack_array(1);
  if (!u.datas) {
    p.pack_nil();
    return;
  }
  p.pack_map(static_cast<uint32_t>(u.datas->size()));
  // Entries go out in the container's own iteration order, which a byte-for-byte comparison
  // depends on.
  for (const auto& [key, reports] : *u.datas) {
    PackStr(p, key);
    p.pack_array(static_cast<uint32_t>(reports.size()));
    for (const auto& r : reports) Pack(p, r);
  }
}

}  // namespace msgpack_reference
