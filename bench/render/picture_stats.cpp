// Colour measures of PNG pictures (screenshots of zp-lab or the game), one JSON line per file:
// mean HSV saturation and value over all pixels, the share of near-black pixels (a non-finite
// pixel spread by the bloom shows as a black square) and the side of the largest black square.
//   picture_stats a.png [b.png ...]
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: picture_stats a.png [b.png ...]\n");
    return 2;
  }
  int status = 0;
  for (int a = 1; a < argc; ++a) {
    int w = 0, h = 0, n = 0;
    unsigned char* p = stbi_load(argv[a], &w, &h, &n, 3);
    if (!p) {
      std::fprintf(stderr, "%s: cannot read\n", argv[a]);
      status = 1;
      continue;
    }
    double saturation = 0, value = 0;
    size_t black = 0;
    // Largest all-black square: side lengths ending at each pixel, row by row.
    std::vector<int> prev(w + 1, 0), cur(w + 1, 0);
    int square = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned char* c = p + (static_cast<size_t>(y) * w + x) * 3;
        int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
        saturation += hi > 0 ? static_cast<double>(hi - lo) / hi : 0;
        value += hi / 255.0;
        bool dark = hi < 8;
        black += dark;
        cur[x + 1] = dark ? std::min({prev[x], prev[x + 1], cur[x]}) + 1 : 0;
        square = std::max(square, cur[x + 1]);
      }
      std::swap(prev, cur);
    }
    double count = static_cast<double>(w) * h;
    std::printf(
        "{\"file\":\"%s\",\"width\":%d,\"height\":%d,\"mean_saturation\":%.3f,"
        "\"mean_value\":%.3f,\"black_share\":%.5f,\"largest_black_square\":%d}\n",
        argv[a], w, h, saturation / count, value / count, black / count, square);
    stbi_image_free(p);
  }
  return status;
}
