// A stand-in for the ECG filter program in tests: takes the same seven
// arguments and files, but does what the control file "<recordName>.fake"
// says, so tests can make it fail, hang, flood its output or return chosen
// result words.
//
// Control file lines (all optional):
//   mode ok|exit|signal|hang|spew|no_outputs|short_out|odd_highpass|odd_out
//   code N            exit code of mode exit (default 1)
//   out w0 w1 ...     the result words (default: 43 words, word 0 = the
//                     first sample's low 10 bits, the rest 0)
//   fail_first_sample V   exit 1 when the record's first sample is V
// Every run writes "<recordName>.args" (one argument a line), appends one
// line to "<recordName>.runs" (so a test can count the runs of a command)
// and, like the real program, writes "thresholdmethod.info" in its working
// folder.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool write_words(const std::string& path, const std::vector<std::uint16_t>& words) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto w : words) {
    const char b[2] = {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
    out.write(b, 2);
  }
  return static_cast<bool>(out);
}

bool write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  const std::string record = argv[2];
  {
    std::ofstream args(record + ".args", std::ios::trunc);
    for (int i = 1; i < argc; i++) args << argv[i] << "\n";
  }
  std::ofstream(record + ".runs", std::ios::app) << "run\n";

  std::string mode = "ok";
  int code = 1;
  bool have_out = false;
  std::vector<std::uint16_t> out_words;
  bool have_fail_sample = false;
  long fail_sample = 0;
  std::ifstream control(record + ".fake");
  std::string line;
  while (std::getline(control, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "mode") in >> mode;
    if (key == "code") in >> code;
    if (key == "fail_first_sample") have_fail_sample = static_cast<bool>(in >> fail_sample);
    if (key == "out") {
      have_out = true;
      long w;
      while (in >> w) out_words.push_back(static_cast<std::uint16_t>(w));
    }
  }

  // The real program needs a whole constants block; so does the fake.
  std::ifstream constants(std::string(argv[1]) + ".jvx.filters.v1", std::ios::binary);
  char block[31];
  if (!constants.read(block, sizeof block)) return 1;

  std::ifstream ecg(record + ".ecg", std::ios::binary);
  std::vector<std::uint16_t> samples;
  unsigned char pair[2];
  while (samples.size() < 1500 && ecg.read(reinterpret_cast<char*>(pair), 2)) {
    samples.push_back(static_cast<std::uint16_t>(pair[0] | (pair[1] << 8)));
  }

  write_bytes("thresholdmethod.info", std::string(28, '\0'));

  if (mode == "exit") return code;
  if (mode == "signal") {
    kill(getpid(), SIGKILL);
    return 0;
  }
  if (mode == "hang") {
    for (;;) pause();
  }
  if (mode == "spew") {
    // A megabyte on standard output, as a verbose run would print.
    const std::string chunk(1023, 'v');
    for (int i = 0; i < 1024; i++) std::printf("%s\n", chunk.c_str());
    std::fflush(stdout);
  }
  if (mode == "no_outputs") return 0;
  if (have_fail_sample && !samples.empty() && samples[0] == fail_sample) return 1;

  std::vector<std::uint16_t> highpass;
  for (const auto s : samples) highpass.push_back(s & 0x3FF);
  if (mode == "odd_highpass") {
    if (!write_bytes(record + ".highpass", "abc")) return 1;
  } else if (!write_words(record + ".highpass", highpass)) {
    return 1;
  }

  if (!have_out) {
    out_words.assign(43, 0);
    out_words[0] = samples.empty() ? 0 : (samples[0] & 0x3FF);
  }
  if (mode == "short_out") out_words.resize(40);
  if (mode == "odd_out") return write_bytes(record + ".out", std::string(85, '\x01')) ? 0 : 1;
  return write_words(record + ".out", out_words) ? 0 : 1;
}
