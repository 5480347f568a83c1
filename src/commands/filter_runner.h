// Running the ECG filter program on one record: the sample file it reads, the
// stage and result files it writes, the peak and bucket rules that turn its
// result into the computer's values, and SDNN/RMSSD.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/filter.h"
#include "framework/process.h"
#include "record/record.h"

namespace commands {

// A filter program that runs longer is killed and its record fails: it would
// otherwise hold the state lock, and with it every later command, for ever.
inline constexpr std::chrono::milliseconds kFilterProgramTimeout = std::chrono::seconds(60);

// The prepared start of the filter program, the same for every record: the
// process layer's command itself, so a run hands it on without copying its
// paths. The program writes "thresholdmethod.info" into its working folder;
// the filter folder keeps it out of wherever the application was started.
struct FilterCommand : framework::process::Command {
  std::optional<std::chrono::milliseconds> timeout = kFilterProgramTimeout;
};

// The start every processing command uses: `program` with the base paths
// filterDir/"filter" and filterDir/"input" and the fixed "127" "1" "2" "2" "4"
// (all stages, variable peak threshold, level-based throw-out, 2-point
// derivative, log level 4), in filterDir.
FilterCommand prepare_filter_command(const std::filesystem::path& program, const std::string& filter_path,
                                     const std::string& input_path, const std::string& filter_dir);

// Runs the program on a copy of `record` and gives the copy back with the
// computer's values: Highpass, BPM_pc, QI_pc, HLT, LLT, R_locations_pc,
// R_locations_pc_rejects, HRV_SDNN_pc, HRV_RMSSD_pc, Filter_ID and
// Filter_period; every other field as it came.
//
// The outputs of an earlier run ("input.out", "input.highpass" and the other
// stage files beside `ecg_path`) are removed first, because the program
// skips a stage file it cannot create and still exits 0. The whole run
// (input, program, outputs) holds one process-wide lock, since every run
// shares the same file names.
//
// Errors, in the order of the steps: "Error creating file: ", "Error writing
// ecg data to file: " (+ system text); "Error removing old filter output: " +
// path + ": " + system text; "Error running filter executable: " + the
// process layer's text ("timed out" after the timeout); "Filter executable
// failed with exit code: " + "Some(<code>)" or "None"; "Error reading
// highpass file: ", "Error reading filter output file: " (+ the
// read_u16_file text); "Filter output does not contain enough data".
base::Result<record::Record> run_filter_program(record::Record record, const commands::Filter& filter,
                                                const std::string& ecg_path, const std::string& highpass_path,
                                                const std::string& out_path, const FilterCommand& command);

// run_filter_program on `record` itself: the same steps and texts, the
// computer's values stored in it only once every step succeeded, so a
// failed run leaves it as it was. A batch runs its records so, without
// copying each record's samples for the run. `while_running`, when given, is
// called while the program runs (not when it could not be started): a
// batch's word of its previous record, which then costs the run nothing.
base::Status run_filter_program_in_place(record::Record& record, const commands::Filter& filter,
                                         const std::string& ecg_path, const std::string& highpass_path,
                                         const std::string& out_path, const FilterCommand& command,
                                         const std::function<void()>& while_running = {});

// The "input.ecg" image: each sample's low 16 bits, low byte first.
std::vector<std::uint8_t> ecg_to_bytes(std::span<const std::int32_t> samples);

// Little-endian 16-bit words of consecutive byte pairs (an odd last byte is
// not read).
std::vector<std::uint16_t> bytes_to_u16_le(std::span<const std::uint8_t> bytes);

// The whole file as 16-bit words. Errors: "Failed to open file " + path +
// ": " + system text (or "not a regular file" for a FIFO or a device);
// "Failed to read file " + path + ": " + system text;
// "File size is not a multiple of 2 bytes, cannot convert to u16.".
base::Result<std::vector<std::uint16_t>> read_u16_file(const std::string& path);

// Width 24: the float24 of the first three bytes (upper three bytes of an
// IEEE single, low byte first) with exponent 0 read as 0.0. Width 32: the
// single of the first four bytes, low byte first. Too few bytes or any other
// width: 0.0.
float bytes_to_float(std::span<const std::uint8_t> bytes, int width_bits);

// 32 characters '0'/'1': character i is bit i of low + 65536 * high.
std::string bucket_mask_to_string(std::uint16_t low, std::uint16_t high);

// In milliseconds when `period` is in seconds; -1.0 for fewer than three
// locations. Single precision throughout, sums in list order.
float calculate_sdnn(std::span<const std::int32_t> locations, float period);
float calculate_rmssd(std::span<const std::int32_t> locations, float period);

}  // namespace commands
