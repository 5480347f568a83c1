// A small asset table written by the test itself: the files Brotli-compressed
// as the build step does, sorted by path.
#pragma once

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/assets.h"

namespace framework::testing {

// Builds an AssetTable from path and content pairs and owns all the memory it points into. The
// constructor sorts by path, compresses each content into store_ and then lays assets_ over it.
// What table() returns points into that storage, so the fixture must outlive any use of it.
class AssetTableFixture {
 public:
  explicit AssetTableFixture(std::vector<std::pair<std::string, std::string>> files) {
    std::sort(files.begin(), files.end());
    for (auto& [path, content] : files) {
      std::string packed(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
      std::size_t size = packed.size();
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            content.size(), reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                            reinterpret_cast<std::uint8_t*>(packed.data()));
      packed.resize(size);
      store_.push_back({path, std::move(packed), content.size()});
    }
    // A second pass, because store_ can reallocate while it grows; a pointer into a short packed
    // text, held inside its Stored object, would then dangle.
    for (const auto& s : store_) {
      assets_.push_back(
          {s.path, reinterpret_cast<const std::uint8_t*>(s.packed.data()), s.packed.size(), s.size});
    }
  }

  AssetTable table() const { return assets_; }

 private:
  struct Stored {
    std::string path;
    std::string packed;
    std::size_t size;
  };
  std::vector<Stored> store_;
  std::vector<Asset> assets_;
};

}  // namespace framework::testing
