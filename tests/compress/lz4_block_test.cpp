// LZ4 blocks through the engine's wrapper: the reused per-thread state writes the very blocks a
// fresh liblz4 state writes (peers and stored vectors rely on those bytes), whatever came before,
// and decompression refuses every block that does not fill its span exactly.
#include <gtest/gtest.h>
#include <lz4.h>

#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/compress/lz4_block.h"

namespace {

using Bytes = std::vector<uint8_t>;

/// What a fresh liblz4 state writes for `input`.
Bytes Reference(const Bytes& input) {
  Bytes out(LZ4_compressBound(static_cast<int>(input.size())));
  int n = LZ4_compress_default(reinterpret_cast<const char*>(input.data()),
                               reinterpret_cast<char*>(out.data()), static_cast<int>(input.size()),
                               static_cast<int>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Bytes Compress(const Bytes& input) {
  Bytes out(zp::Lz4BlockBound(input.size()));
  out.resize(zp::Lz4CompressBlock(input, out));
  return out;
}

/// Inputs like the room messages (short, repetitive MessagePack-like runs with noise), random
/// bytes, and a few longer than 4 KB and 64 KB, where liblz4 switches table kinds.
std::vector<Bytes> Inputs(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> out;
  for (size_t size : {0u, 1u, 12u, 13u, 64u, 146u, 300u, 1000u, 3300u, 4095u, 4096u, 5000u, 65535u,
                      65536u, 200000u}) {
    for (int kind = 0; kind < 3; ++kind) {
      Bytes b(size);
      for (size_t i = 0; i < size; ++i) {
        if (kind == 0) b[i] = static_cast<uint8_t>(rng());
        if (kind == 1) b[i] = static_cast<uint8_t>("\x9a\xca\x41\x48\x00\x00\x01\x93"[i % 8]);
        if (kind == 2) b[i] = static_cast<uint8_t>((i / 7) % 5 == 0 ? rng() : i % 29);
      }
      out.push_back(std::move(b));
    }
  }
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

TEST(Lz4Block, ReusedStateWritesTheBlocksOfAFreshOne) {
  // Two passes in different orders: every input follows a different earlier one.
  for (uint32_t seed : {1u, 2u}) {
    for (const Bytes& input : Inputs(seed)) {
      Bytes block = Compress(input);
      ASSERT_EQ(block, Reference(input)) << input.size() << " bytes, seed " << seed;
      Bytes back(input.size());
      auto n = zp::Lz4DecompressBlock(block, back);
      ASSERT_EQ(n, input.size());
      EXPECT_EQ(back, input);
    }
  }
}

TEST(Lz4Block, EachThreadHasItsOwnState) {
  const std::vector<Bytes> inputs = Inputs(3);
  std::vector<Bytes> expected;
  for (const Bytes& input : inputs) expected.push_back(Reference(input));
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < inputs.size(); ++i) {
          size_t k = (i + static_cast<size_t>(t) * 7 + static_cast<size_t>(round)) % inputs.size();
          if (Compress(inputs[k]) != expected[k]) ++mismatches[static_cast<size_t>(t)];
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(Lz4Block, DecompressionRefusesBlocksThatDoNotFitExactly) {
  Bytes input(500);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i % 13 + i / 100);
  const Bytes block = Compress(input);
  Bytes out(input.size());
  auto with = [&](auto edit) {
    Bytes b = block;
    edit(b);
    return b;
  };
  EXPECT_FALSE(zp::Lz4DecompressBlock(with([](Bytes& b) { b.push_back(0); }), out));
  EXPECT_FALSE(zp::Lz4DecompressBlock(with([](Bytes& b) { b.pop_back(); }), out));
  EXPECT_FALSE(zp::Lz4DecompressBlock(Bytes{}, out));
  EXPECT_FALSE(zp::Lz4DecompressBlock(Bytes{0xff, 0xff, 0xff}, out));
  // One byte short of room: refused rather than written past the span.
  Bytes small(input.size() - 1);
  EXPECT_FALSE(zp::Lz4DecompressBlock(block, small));
  // More room than needed: the block yields what it holds.
  Bytes large(input.size() + 10);
  EXPECT_EQ(zp::Lz4DecompressBlock(block, large), input.size());
}

TEST(Lz4Block, CompressionRefusesTooLittleRoom) {
  Bytes input(100, 7);
  Bytes out(zp::Lz4BlockBound(input.size()) - 1);
  EXPECT_THROW(zp::Lz4CompressBlock(input, out), std::length_error);
  EXPECT_EQ(zp::Lz4BlockBound(zp::kLz4MaxBlockInput + 1), 0u);
  EXPECT_GE(zp::Lz4BlockBound(100), 100u);
}

}  // namespace
