// Reads an EDF file with EDFlib and prints what the window tests check, as
// one JSON object: signal count, data records, samples of the first signal,
// its samples per data record, the record duration in seconds, the start
// date and time, and the first samples. Exit code 1 when EDFlib refuses it.
#include <edflib.h>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: edf_check FILE.edf\n");
    return 2;
  }
  auto hdr = std::make_unique<edf_hdr_struct>();
  if (edfopen_file_readonly(argv[1], hdr.get(), EDFLIB_DO_NOT_READ_ANNOTATIONS) != 0) {
    std::fprintf(stderr, "EDFlib cannot open %s: error %d\n", argv[1], hdr->filetype);
    return 1;
  }
  const int handle = hdr->handle;
  const long long total = hdr->edfsignals > 0 ? hdr->signalparam[0].smp_in_file : 0;
  std::vector<int> first(total < 5 ? static_cast<size_t>(total) : 5);
  int read =
      first.empty() ? 0 : edfread_digital_samples(handle, 0, static_cast<int>(first.size()), first.data());
  std::printf(
      "{\"signals\":%d,\"dataRecords\":%lld,\"samples\":%lld,\"samplesPerRecord\":%d,\"recordSeconds\":%.6f,"
      "\"start\":\"%04d-%02d-%02d %02d:%02d:%02d\",\"first\":[",
      hdr->edfsignals, hdr->datarecords_in_file, total,
      hdr->edfsignals > 0 ? hdr->signalparam[0].smp_in_datarecord : 0,
      static_cast<double>(hdr->datarecord_duration) / EDFLIB_TIME_DIMENSION, hdr->startdate_year,
      hdr->startdate_month, hdr->startdate_day, hdr->starttime_hour, hdr->starttime_minute,
      hdr->starttime_second);
  for (int i = 0; i < read; ++i) std::printf("%s%d", i ? "," : "", first[static_cast<size_t>(i)]);
  std::printf("]}\n");
  edfclose_file(handle);
  return read < 0 ? 1 : 0;
}
