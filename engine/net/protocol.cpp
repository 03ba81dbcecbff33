/*
 * Turns frame structs into bytes and back. Writer and Reader offer the same field calls, so one
 * Visit() per struct drives both directions and its call order is the wire layout. Encode puts the
 * type byte in front itself; Decode picks the struct by that byte and keeps the frame only if the
 * Reader met no error and used up the input. The Reader's first error sticks and stops later reads
 * from consuming anything, which is why Visit() needs no checks between fields.
 */
#include "engine/net/protocol.h"

#include <cstring>

namespace zp::net {
namespace {

// Appends to the caller's vector, which must outlive it. The unnamed limit and count parameters
// only keep the signatures in step with Reader, which enforces them.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
  void U8(uint8_t v) { out_.push_back(v); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void U16(uint16_t v) { Raw(v, 2); }
  void U32(uint32_t v) { Raw(v, 4); }
  void I32(int32_t v) { Raw(static_cast<uint32_t>(v), 4); }
  void U64(uint64_t v) { Raw(static_cast<uint32_t>(v), 4), Raw(static_cast<uint32_t>(v >> 32), 4); }
  template <class E>
  void Enum(E v, uint8_t) {
    U8(static_cast<uint8_t>(v));
  }
  void Code(ErrorCode v) { U16(static_cast<uint16_t>(v)); }
  void Str(const std::string& s, uint16_t = kMaxText) {
    // Senders check lengths before encoding; a text over the field's limit is written whole and
    // refused by the reader.
    size_t n = s.size() < 0xffff ? s.size() : 0xffff;
    // Count and bytes both use the capped n. Without the cap a text of 65536 bytes would announce
    // a count of 0, and its bytes would be read as the following fields.
    U16(static_cast<uint16_t>(n));
    out_.insert(out_.end(), s.begin(), s.begin() + n);
  }
  void Bytes(const std::vector<uint8_t>& b, uint32_t) {
    U32(static_cast<uint32_t>(b.size()));
    out_.insert(out_.end(), b.begin(), b.end());
  }
  template <class T>
  void List(std::vector<T>& items) {
    U16(static_cast<uint16_t>(items.size()));
    for (auto& item : items) item.Visit(*this);
  }

 private:
  void Raw(uint32_t v, int n) {
    // Shifting makes the byte order independent of the host: 0x0102 with n = 2 goes out as 02 01.
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t>& out_;
};

// Reads from a view, so the input must outlive it. An empty error_ is the success state, so a text
// passed to Fail must not be empty.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  bool Ok() const { return error_.empty(); }
  bool AtEnd() const { return pos_ == in_.size(); }
  const std::string& Error() const { return error_; }

  void U8(uint8_t& v) {
    if (Need(1, "u8")) v = in_[pos_++];
  }
  void Bool(bool& v) {
    uint8_t b = 0;
    U8(b);
    // Only 0 and 1 are accepted, so a flag has exactly one encoding for each value.
    if (Ok() && b > 1) Fail("bool field out of range");
    v = b == 1;
  }
  void U16(uint16_t& v) { v = static_cast<uint16_t>(Raw(2, "u16")); }
  void U32(uint32_t& v) { v = Raw(4, "u32"); }
  void I32(int32_t& v) { v = static_cast<int32_t>(Raw(4, "i32")); }
  void U64(uint64_t& v) {
    // The halves are read in separate statements because the operands of | have no fixed
    // evaluation order; in one expression the high half could be read first.
    uint64_t low = Raw(4, "u64");
    v = low | static_cast<uint64_t>(Raw(4, "u64")) << 32;
  }
  template <class E>
  void Enum(E& v, uint8_t count) {
    uint8_t b = 0;
    U8(b);
    // The count is one past the highest valid value, not the number of names: OpFailed passes 7
    // for operations numbered 1 to 6.
    if (Ok() && b >= count) Fail("enum field out of range");
    v = static_cast<E>(b);
  }
  void Code(ErrorCode& v) {
    uint16_t c = 0;
    U16(c);
    // Values without a name are kept rather than refused; ErrorName has a fallback for them.
    v = static_cast<ErrorCode>(c);
  }
  void Str(std::string& s, uint16_t limit = kMaxText) {
    uint16_t n = 0;
    U16(n);
    if (!Ok()) return;
    if (n > limit) return Fail("text field over its limit");
    if (!Need(n, "text")) return;
    s.assign(reinterpret_cast<const char*>(in_.data() + pos_), n);
    pos_ += n;
  }
  void Bytes(std::vector<uint8_t>& b, uint32_t limit) {
    uint32_t n = 0;
    U32(n);
    if (!Ok()) return;
    if (n > limit) return Fail("byte array over its limit");
    // The announced size is checked against the bytes present before assign, so a large count with
    // nothing behind it allocates nothing.
    if (!Need(n, "byte array")) return;
    b.assign(in_.begin() + pos_, in_.begin() + pos_ + n);
    pos_ += n;
  }
  template <class T>
  void List(std::vector<T>& items) {
    uint16_t n = 0;
    U16(n);
    if (!Ok()) return;
    if (n > kMaxList) return Fail("list over its limit");
    items.clear();
    // Elements vary in size, so the total can't be checked up front. The list grows one element at
    // a time and stops at the first error, however many were announced.
    for (uint16_t i = 0; i < n && Ok(); ++i) {
      items.emplace_back();
      items.back().Visit(*this);
    }
  }
  void Fail(const char* what) {
    // Keeps the first error, the one nearest the cause.
    if (error_.empty()) error_ = what;
  }

 private:
  bool Need(size_t n, const char* what) {
    if (!Ok()) return false;
    // pos_ never passes the end of the input, so this subtraction can't wrap.
    if (in_.size() - pos_ < n) {
      error_ = std::string("truncated ") + what + " field";
      return false;
    }
    return true;
  }
  uint32_t Raw(int n, const char* what) {
    if (!Need(n, what)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(in_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  std::string error_;
};

// Decodes alternative I of Frame when its type byte matches.
template <size_t I = 0>
bool DecodeAlternative(FrameType type, Reader& r, std::optional<Frame>& out) {
  // Past the last alternative no type matched. The constexpr branch also keeps
  // variant_alternative_t from being instantiated with an index out of range.
  if constexpr (I == std::variant_size_v<Frame>) {
    return false;
  } else {
    using T = std::variant_alternative_t<I, Frame>;
    if (T::kType != type) return DecodeAlternative<I + 1>(type, r, out);
    T value;
    value.Visit(r);
    if (r.Ok()) out = std::move(value);
    // True means only that the type is known; when a field failed, out stays empty and the Reader
    // holds the reason.
    return true;
  }
}

}  // namespace

std::vector<uint8_t> Encode(const Frame& frame) {
  std::vector<uint8_t> out;
  std::visit(
      [&out](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        // kType is not a field, so Visit() doesn't write it. It has to come first, since Decode
        // and PeekType look at byte 0.
        out.push_back(static_cast<uint8_t>(T::kType));
        Writer w(out);
        T copy = f;  // Visit is shared with the reader and so takes its fields by reference
        copy.Visit(w);
      },
      frame);
  return out;
}

DecodeResult Decode(std::span<const uint8_t> bytes) {
  DecodeResult result;
  if (bytes.empty()) {
    result.error = "empty frame";
    return result;
  }
  // The empty check above must come first, because subspan(1) of an empty span is undefined.
  Reader r(bytes.subspan(1));
  if (!DecodeAlternative(static_cast<FrameType>(bytes[0]), r, result.frame)) {
    result.error = "unknown frame type " + std::to_string(bytes[0]);
    return result;
  }
  if (!r.Ok()) {
    result.frame.reset();
    result.error = r.Error();
  } else if (!r.AtEnd()) {
    // The frame is already filled in here and has to be dropped. A Ping takes 5 bytes, one of type
    // and four of token, so a sixth byte ends up in this branch.
    result.frame.reset();
    result.error = "bytes left after the last field";
  }
  return result;
}

std::optional<FrameType> PeekType(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  auto type = static_cast<FrameType>(bytes[0]);
  bool known = false;
  // Compares against the kType of each Frame alternative, so a type added to the variant is
  // recognised here without an edit. The fields are not looked at.
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((known = known || std::variant_alternative_t<I, Frame>::kType == type), ...);
  }
  (std::make_index_sequence<std::variant_size_v<Frame>>());
  if (!known) return std::nullopt;
  return type;
}

// Relies on client types being numbered below 64 and server types from 64 up. It is a plain range
// test that also passes unnamed values such as 10; PeekType tells whether a type is known.
bool IsClientFrame(FrameType type) {
  return static_cast<uint8_t>(type) < 64;
}

const char* ErrorName(ErrorCode code) {
  switch (code) {
    case ErrorCode::kOk:
      return "ok";
    case ErrorCode::kProtocolMismatch:
      return "protocol version mismatch";
    case ErrorCode::kBadApplication:
      return "unknown application id";
    case ErrorCode::kEmptyUserId:
      return "empty user id";
    case ErrorCode::kUnknownRegion:
      return "unknown region";
    case ErrorCode::kServerFull:
      return "server full";
    case ErrorCode::kMalformedFrame:
      return "malformed frame";
    case ErrorCode::kFrameTooLarge:
      return "frame too large";
    case ErrorCode::kNotAllowedInState:
      return "operation not allowed in this state";
    case ErrorCode::kNoMatchFound:
      return "no match found";
    case ErrorCode::kRoomNameTaken:
      return "room name taken";
    case ErrorCode::kRoomFull:
      return "room full";
    case ErrorCode::kRoomClosed:
      return "room closed";
    case ErrorCode::kUserAlreadyInRoom:
      return "user id already in the room";
    case ErrorCode::kRegionRoomLimit:
      return "region room limit reached";
    case ErrorCode::kNotMasterClient:
      return "only the master client may do this";
    case ErrorCode::kRateLimited:
      return "call rate limit exceeded";
    case ErrorCode::kUnknownTarget:
      return "unknown call target";
    case ErrorCode::kCacheFull:
      return "buffered call cache full";
    case ErrorCode::kTimeout:
      return "timed out";
    case ErrorCode::kServerShutdown:
      return "server shutting down";
    case ErrorCode::kBadArgument:
      return "bad argument";
    case ErrorCode::kWrongSecret:
      return "wrong session secret";
    case ErrorCode::kAddressLimit:
      return "too many sessions or rooms from one address";
    case ErrorCode::kSendQueueFull:
      return "the client stopped reading";
  }
  // Reached by values outside the enum, which Reader::Code lets through. With no default label,
  // compilers can warn when a new code lacks a case.
  return "unknown error";
}

}  // namespace zp::net
