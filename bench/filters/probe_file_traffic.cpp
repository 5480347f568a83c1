// Benchmark probe: does exactly the filter program's file traffic for one
// regular record and nothing else. It reads the constants and sample files
// and writes the five stage files, the result file and "thresholdmethod.info"
// (once, as the program does when no beat classification runs), with the
// same arguments as the program.
#include <stdio.h>
#include <string.h>

static unsigned char samples[3000];
static unsigned char constants[31];
static unsigned char result[86];
static unsigned char statistics[28];

static int write_file(const char* base, const char* extension, const unsigned char* data, size_t unit,
                      size_t count) {
  char name[4096];
  if (snprintf(name, sizeof name, "%s%s", base, extension) >= (int)sizeof name) return 0;
  FILE* f = fopen(name, "wb");
  if (f == NULL) return 0;
  setvbuf(f, NULL, _IONBF, 0);
  const size_t n = fwrite(data, unit, count, f);
  fclose(f);
  return (int)n;
}

static size_t read_file(const char* base, const char* extension, unsigned char* data, size_t unit,
                        size_t count) {
  char name[4096];
  if (snprintf(name, sizeof name, "%s%s", base, extension) >= (int)sizeof name) return 0;
  FILE* f = fopen(name, "rb");
  if (f == NULL) return 0;
  const size_t n = fread(data, unit, count, f);
  fclose(f);
  return n;
}

int main(int argc, char* argv[]) {
  if (argc < 3) return 1;
  if (read_file(argv[1], ".jvx.filters.v1", constants, 1, sizeof constants) != sizeof constants) return 1;
  const size_t n = read_file(argv[2], ".ecg", samples, 2, 1500);
  if (n != 1500 && n != 600) return 1;
  const char* const stages[] = {".lowpass", ".highpass", ".derivative", ".square", ".average"};
  for (const char* ext : stages) write_file(argv[2], ext, samples, 2, n);
  write_file("thresholdmethod.info", "", statistics, 1, sizeof statistics);
  return write_file(argv[2], ".out", result, 2, 43) == 43 ? 0 : 1;
}
