// Preloaded into a benchmark process (LD_PRELOAD) to take the flushes out of a commit, so that
// the time left is the commit's own work and the page cache's. Only the benchmarks load it:
// a commit made under it is not durable.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

// The project builds with hidden symbols; these must be seen to take the place of libc's.
#define TESSARY_PRELOADED __attribute__((visibility("default")))

extern "C" {

TESSARY_PRELOADED int fsync(int) {
  return 0;
}

TESSARY_PRELOADED int fdatasync(int) {
  return 0;
}

TESSARY_PRELOADED int syncfs(int) {
  return 0;
}

TESSARY_PRELOADED void sync() {}

TESSARY_PRELOADED int sync_file_range(int, off64_t, off64_t, unsigned int) {
  return 0;
}

}  // extern "C"
