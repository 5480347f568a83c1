// A byte source over bytes in memory that hands out exactly the bytes asked
// for, each time in a fresh allocation, so that a read past them is caught by
// the address sanitizer; for comparing the streamed decode of record files
// with the whole one (the tests and the fuzz targets).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "record/byte_source.h"

namespace testsource {

class MemorySource final : public record::ByteSource {
 public:
  explicit MemorySource(std::string_view all) : all_(all) {}
  std::uint64_t size() const override { return all_.size(); }
  bool hold(std::uint64_t n, std::string_view& bytes) override {
    const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(n, all_.size()));
    furthest_ = std::max(furthest_, held);
    copy_ = std::make_unique<char[]>(held + 1);
    all_.copy(copy_.get(), held);
    bytes = std::string_view(copy_.get(), held);
    return true;
  }
  bool failed() const override { return false; }
  const std::string& error() const override { return error_; }
  // The furthest byte asked for so far.
  std::size_t furthest() const { return furthest_; }

 private:
  std::string_view all_;
  std::unique_ptr<char[]> copy_;
  std::size_t furthest_ = 0;
  std::string error_;
};

}  // namespace testsource
