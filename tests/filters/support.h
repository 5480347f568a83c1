// Shared helpers of the filter program's tests: temporary folders, whole-file
// reading and writing, running the built program, the built-in constant rows
// and loading samples into the program's packed buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace filters_test {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Makes a temporary folder the working directory for the lifetime of the
// object: the program writes "thresholdmethod.info" into the working
// directory, and tests run side by side.
class ScopedWorkDir {
 public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  TempDir dir_;
  std::string previous_;
};

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);
bool file_exists(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);

std::vector<uint8_t> words_to_bytes(const std::vector<uint16_t>& words);
std::vector<uint16_t> bytes_to_words(const std::vector<uint8_t>& bytes);

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string out;     // standard output
};

// Runs the built filter program with `args` (program name excluded) in the
// working directory `dir`.
RunResult run_program(const std::string& dir, const std::vector<std::string>& args);
std::string program_path();

// The 31-byte constants block of a built-in filter: rate set A (the TZB/RQB
// rows) at a nominal frequency of 80 ... 800 Hz.
std::vector<uint8_t> rate_set_a_block(int nominal_hz);
// The exact sampling frequency of that row.
int rate_set_a_frequency(int nominal_hz);

// Puts samples (600 or 1500) into the program's packed buffer and sets the
// record length globals as a run would; resets every other global first.
void load_record(const std::vector<uint16_t>& samples);
std::vector<uint16_t> buffer_samples();
void reset_globals();
// A synthetic 10-bit ECG: R waves with small Q and S dips and a T wave, on a
// baseline of about 512 with a slow wander, plus a little noise.
std::vector<uint16_t> synthetic_ecg(size_t n, double fs, double bpm, unsigned seed, double wander = 40.0);
void set_constants(const std::vector<uint8_t>& block);

}  // namespace filters_test
