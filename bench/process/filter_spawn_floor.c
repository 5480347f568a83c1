// The floor of process_file per record: the filter program alone, started by
// posix_spawn from this small program of one thread, with the file traffic a
// run has around it and nothing else. For each record it writes input.ecg
// afresh, removes the program's old outputs, starts the program with the
// arguments, working folder and standard streams (/dev/null) the
// application gives it, waits for it and reads input.highpass and input.out
// back.
//
//   filter_spawn_floor PROGRAM FILTER_FOLDER SAMPLES.bin RECORDS MODE
//
// SAMPLES.bin holds RECORDS records of 1500 little-endian 16-bit samples one
// after another; FILTER_FOLDER holds the constants file filter.jvx.filters.v1.
// MODE "full" is the above; "spawn" only starts and waits (the input of the
// last record left in place). Prints the total and the per-record time in
// microseconds.
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxRecords = 1000, kRecordBytes = 3000 };

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static char path_buf[4096];

static const char* path_in(const char* dir, const char* name) {
  snprintf(path_buf, sizeof path_buf, "%s/%s", dir, name);
  return path_buf;
}

static void read_all(const char* path) {
  char buf[65536];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    perror(path);
    exit(2);
  }
  while (read(fd, buf, sizeof buf) > 0) {
  }
  close(fd);
}

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  const char* program = argv[1];
  const char* dir = argv[2];
  const int records = atoi(argv[4]);
  const int full = strcmp(argv[5], "full") == 0;
  if (records <= 0 || records > kMaxRecords) return 2;
  FILE* f = fopen(argv[3], "rb");
  if (!f) return 2;
  static unsigned char samples[kMaxRecords][kRecordBytes];
  for (int i = 0; i < records; i++)
    if (fread(samples[i], 1, kRecordBytes, f) != kRecordBytes) return 3;
  fclose(f);
  char filter[4096], input[4096];
  snprintf(filter, sizeof filter, "%s/filter", dir);
  snprintf(input, sizeof input, "%s/input", dir);
  char* args[] = {(char*)program, filter, input, "127", "1", "2", "2", "4", NULL};
  const char* outputs[] = {"input.out",    "input.highpass", "input.lowpass",       "input.derivative",
                           "input.square", "input.average",  "thresholdmethod.info"};
  const double t0 = now_us();
  for (int i = 0; i < records; i++) {
    if (full) {
      unlink(path_in(dir, "input.ecg"));
      int fd = open(path_in(dir, "input.ecg"), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0 || write(fd, samples[i], kRecordBytes) != kRecordBytes) return 4;
      close(fd);
      for (int k = 0; k < 7; k++) unlink(path_in(dir, outputs[k]));
    }
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_addopen(&a, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&a, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&a, 1, 2);
    posix_spawn_file_actions_addchdir_np(&a, dir);
    pid_t pid;
    if (posix_spawn(&pid, program, &a, NULL, args, environ) != 0) return 5;
    posix_spawn_file_actions_destroy(&a);
    int st;
    if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
      fprintf(stderr, "child failed\n");
      return 6;
    }
    if (full) {
      read_all(path_in(dir, "input.highpass"));
      read_all(path_in(dir, "input.out"));
    }
  }
  const double t = now_us() - t0;
  printf("%.1f %.2f\n", t, t / records);
  return 0;
}
