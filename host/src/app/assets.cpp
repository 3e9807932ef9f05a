#include "app/assets.hpp"

#include <brotli/decode.h>

#include <cstddef>
#include <string>

namespace {

struct Entry {
  const char* path;
  const char* mime;
  std::size_t offset;
  std::size_t size;      // compressed
  std::size_t original;  // decompressed
};

// Generated at build time from the UI's build output.
#include "assets_index.inc"

}  // namespace

// The compressed bytes of every asset, one after the other.
extern "C" const unsigned char vexa_assets_blob[];

namespace vexa::app {

std::optional<shell::Asset> find_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const Entry& entry : kAssets) {
    if (path != entry.path) continue;
    std::string body(entry.original, '\0');
    std::size_t size = body.size();
    const auto result = BrotliDecoderDecompress(entry.size, vexa_assets_blob + entry.offset, &size,
                                                reinterpret_cast<std::uint8_t*>(body.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.original) return std::nullopt;
    return shell::Asset{entry.mime, std::move(body)};
  }
  return std::nullopt;
}

}  // namespace vexa::app
