#include "engine/compress/lz4_block.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

// The reused state needs LZ4_compress_fast_extState_fastReset, which liblz4 exports from its
// static library only; without it every call starts from a cleared state.
#ifdef ZP_LZ4_FAST_RESET
#define LZ4_STATIC_LINKING_ONLY
#endif
#include <lz4.h>

namespace zp {

static_assert(kLz4MaxBlockInput == LZ4_MAX_INPUT_SIZE);

namespace {

#ifdef ZP_LZ4_FAST_RESET
/// The calling thread's compression state, made and cleared on its first use (only threads that
/// compress pay for it). A state left by an earlier input is what the fast reset expects: for
/// inputs under 4 KB it keeps the table and steps past the old entries, which it then never
/// matches, so the block is the one a cleared state writes; longer inputs clear it.
LZ4_stream_t* ThreadState() {
  thread_local std::unique_ptr<LZ4_stream_t> state;
  if (!state) [[unlikely]] {
    state = std::make_unique<LZ4_stream_t>();
    LZ4_initStream(state.get(), sizeof(LZ4_stream_t));
  }
  return state.get();
}
#endif

}  // namespace

size_t Lz4BlockBound(size_t input_size) {
  if (input_size > kLz4MaxBlockInput) return 0;
  return static_cast<size_t>(LZ4_compressBound(static_cast<int>(input_size)));
}

size_t Lz4CompressBlock(std::span<const uint8_t> input, std::span<uint8_t> out) {
  if (input.size() > kLz4MaxBlockInput) throw std::length_error("input too long for an LZ4 block");
  const size_t bound = Lz4BlockBound(input.size());
  if (out.size() < bound) throw std::length_error("LZ4 block output shorter than its bound");
  const int capacity = static_cast<int>(std::min<size_t>(out.size(), INT_MAX));
  const char* src = reinterpret_cast<const char*>(input.data());
  char* dst = reinterpret_cast<char*>(out.data());
  const int n = static_cast<int>(input.size());
#ifdef ZP_LZ4_FAST_RESET
  const int block = LZ4_compress_fast_extState_fastReset(ThreadState(), src, dst, n, capacity, 1);
#else
  const int block = LZ4_compress_default(src, dst, n, capacity);
#endif
  // With room for the bound, liblz4 cannot fail on a valid length.
  if (block <= 0) throw std::runtime_error("LZ4 block compression failed");
  return static_cast<size_t>(block);
}

std::optional<size_t> Lz4DecompressBlock(std::span<const uint8_t> block, std::span<uint8_t> out) {
  if (block.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  const int capacity = static_cast<int>(std::min<size_t>(out.size(), INT_MAX));
  const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()),
                                      reinterpret_cast<char*>(out.data()),
                                      static_cast<int>(block.size()), capacity);
  if (got < 0) return std::nullopt;
  return static_cast<size_t>(got);
}

}  // namespace zp
