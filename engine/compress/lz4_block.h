#pragma once
// LZ4 blocks: the bare block format (no frame header, no checksum), as liblz4 writes and reads
// them. Compression reuses one state per thread, so a short input does not pay for clearing a
// fresh 16 KB table on every call; the blocks are the same bytes a fresh state writes.
//
//   std::vector<uint8_t> block(zp::Lz4BlockBound(plain.size()));
//   block.resize(zp::Lz4CompressBlock(plain, block));
//   std::vector<uint8_t> back(plain.size());
//   std::optional<size_t> n = zp::Lz4DecompressBlock(block, back);  // == plain.size()
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zp {

/// Largest input one block can hold (bytes).
inline constexpr size_t kLz4MaxBlockInput = 0x7E000000;

/// Room a block of `input_size` bytes may need at worst (bytes); 0 above kLz4MaxBlockInput.
size_t Lz4BlockBound(size_t input_size);

/// Compresses `input` as one block into `out`, which must hold Lz4BlockBound(input.size())
/// bytes; returns the block's length. Throws std::length_error when the input is longer than
/// kLz4MaxBlockInput or `out` is shorter than the bound.
size_t Lz4CompressBlock(std::span<const uint8_t> input, std::span<uint8_t> out);

/// Decompresses the block that fills `block` exactly into `out`; returns the bytes it yields,
/// or none when the block is malformed, would yield more than `out.size()` bytes, or does not
/// end at the end of `block`. Never reads or writes outside the two spans.
std::optional<size_t> Lz4DecompressBlock(std::span<const uint8_t> block, std::span<uint8_t> out);

}  // namespace zp
