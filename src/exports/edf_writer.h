// The EDF file writer: one ECG signal, a 512-byte ASCII header and every
// sample as a little-endian 16-bit integer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace exports {

// Writes exactly `width` bytes: the first `width` bytes of `text`, every byte
// outside printable ASCII replaced by "_", then spaces up to the width.
// Fails with "Error writing to .edf file: " and the system's text.
base::Status write_edf_field(std::FILE* file, std::string_view text, std::size_t width);

// Replaces `output_path` whole with the header and the samples, through the
// atomic writer (base::replace_file), which refuses a link to a file of
// another kind and a folder of installed programs as well.
// Start date and time are "d.m.yy" / "h.m.s" texts, padded here to two
// digits a piece (a four-digit year keeps its last two; anything after the
// seconds, such as a fraction, is dropped). Refuses, before touching the
// file, what an EDF reader would reject: a malformed date or time, zero data
// records or samples per record, counts wider than their 8-byte fields, a
// duration that is not a positive finite number that fits its field, and a
// sample count other than data_records x samples_per_record.
// Errors: "Error creating .edf file: " + cause ("not a regular file" for a
// FIFO or a device at the path, which is left untouched, or the refusals of
// base/write_guard.h),
// "Error writing to .edf file: " + cause.
base::Status write_edf_file(std::span<const std::int16_t> samples, std::string_view start_date,
                            std::string_view start_time, std::string_view patient, std::uint64_t data_records,
                            std::uint64_t samples_per_record, double record_duration,
                            const std::string& output_path);

}  // namespace exports
