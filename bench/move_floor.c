/* The floor of the transfer log pass: the least that moving K received
 * files into the upload directory takes, in one process. The directory is
 * listed once; then for each file: open it, move it with a rename that
 * never replaces (renameat2 RENAME_NOREPLACE), close it, append a 147-byte
 * record to the data file and a line to the sysop log. With -w, the floor
 * of a whole run: then each record's description is written into it, and
 * the data file synced once (one fsync).
 *
 *   move_floor [-w] UPLOAD_DIR DATA_FILE SYSOP_LOG FILE...
 *
 * Built by bench/run.sh; exits 1 with a message at the first failure. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define RECORD_SIZE 147

static void fail(const char* what, const char* path) {
  fprintf(stderr, "move_floor: %s %s: %s\n", what, path, strerror(errno));
  exit(1);
}

static void write_all(int fd, const void* buf, size_t n, const char* path) {
  if (write(fd, buf, n) != (ssize_t)n) fail("write", path);
}

int main(int argc, char** argv) {
  int whole = argc > 1 && strcmp(argv[1], "-w") == 0;
  if (whole) {
    --argc;
    ++argv;
  }
  if (argc < 4) {
    fprintf(stderr, "usage: move_floor [-w] UPLOAD_DIR DATA_FILE SYSOP_LOG FILE...\n");
    return 2;
  }
  const char* upload_dir = argv[1];
  DIR* dir = opendir(upload_dir);
  if (!dir) fail("opendir", upload_dir);
  long entries = 0;
  errno = 0;
  while (readdir(dir)) ++entries;
  if (errno != 0) fail("readdir", upload_dir);
  closedir(dir);

  int data = open(argv[2], O_WRONLY | O_APPEND);
  if (data < 0) fail("open", argv[2]);
  int log = open(argv[3], O_WRONLY | O_APPEND);
  if (log < 0) fail("open", argv[3]);
  for (int i = 4; i < argc; ++i) {
    const char* from = argv[i];
    const char* slash = strrchr(from, '/');
    const char* name = slash ? slash + 1 : from;
    char to[4096];
    snprintf(to, sizeof to, "%s/%s", upload_dir, name);
    int f = open(from, O_RDWR);
    if (f < 0) fail("open", from);
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) fail("rename", from);
    if (close(f) != 0) fail("close", from);
    unsigned char record[RECORD_SIZE] = {0};
    size_t len = strlen(name) < 12 ? strlen(name) : 12;
    record[0] = (unsigned char)len;
    memcpy(record + 1, name, len);
    write_all(data, record, sizeof record, argv[2]);
    char line[64];
    int n = snprintf(line, sizeof line, " - TOVRA uploaded \"%.12s\" = 1K\r\n", name);
    write_all(log, line, (size_t)n, argv[3]);
  }
  if (whole) {
    /* The descriptions, each into its record (the description field: a
     * length byte at offset 13, then its text), then the one sync. */
    int records = open(argv[2], O_WRONLY); /* pwrite ignores its offset under O_APPEND */
    if (records < 0) fail("open", argv[2]);
    off_t end = lseek(records, 0, SEEK_END);
    if (end < 0) fail("lseek", argv[2]);
    for (int i = 4; i < argc; ++i) {
      static const char text[] = "\x07" "Bench 0";
      off_t at = end - (off_t)(argc - i) * RECORD_SIZE + 13;
      if (pwrite(records, text, sizeof text - 1, at) != (ssize_t)(sizeof text - 1)) {
        fail("pwrite", argv[2]);
      }
    }
    if (fsync(records) != 0) fail("fsync", argv[2]);
    if (close(records) != 0) fail("close", argv[2]);
  }
  if (close(data) != 0 || close(log) != 0) fail("close", argv[2]);
  return entries < 2;  /* "." and ".." at least */
}
