/* Preloaded (LD_PRELOAD) into the launcher by the update crash test. Inside the update
   helper only (the program "TALVEK POS Update.exe"), it numbers every rename the helper
   makes after it confirmed the hand-off (the rename onto helper-ready.json), appends
   "N<tab>FROM<tab>TO" for each to the file TALVEK_TEST_RENAME_LOG, and ends the helper with
   SIGKILL instead of the rename numbered TALVEK_TEST_KILL_AT_RENAME. Each rename is a
   step of the update that another process can see (a record written, a folder moved, the
   launcher replaced), so a kill before each one leaves every state the update passes
   through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "preloaded_program.h"

static int helperProcess(void) {
  static int known = -1;
  if (known < 0) known = runningProgram("TALVEK POS Update.exe");
  return known;
}

/* The path a name given relative to a folder handle stands for. */
static void fullPath(int folder, const char* name, char* out, size_t size) {
  if (name[0] == '/' || folder == AT_FDCWD) {
    snprintf(out, size, "%s", name);
    return;
  }
  char link[64], base[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
  ssize_t length = readlink(link, base, sizeof base - 1);
  base[length > 0 ? length : 0] = '\0';
  snprintf(out, size, "%s/%s", base, name);
}

static int named(const char* path, const char* name) {
  const char* last = strrchr(path, '/');
  return strcmp(last != NULL ? last + 1 : path, name) == 0;
}

static atomic_int confirmed;
static atomic_int numbered;

static void beforeRename(int fromFolder, const char* fromName, int toFolder, const char* toName) {
  if (!helperProcess()) return;
  if (!atomic_load(&confirmed)) {
    if (named(toName, "helper-ready.json")) atomic_store(&confirmed, 1);
    return;
  }
  char from[8192], to[8192];
  fullPath(fromFolder, fromName, from, sizeof from);
  fullPath(toFolder, toName, to, sizeof to);
  int number = atomic_fetch_add(&numbered, 1) + 1;
  const char* chosen = getenv("TALVEK_TEST_KILL_AT_RENAME");
  if (chosen != NULL && atoi(chosen) == number) kill(getpid(), SIGKILL);
  const char* log = getenv("TALVEK_TEST_RENAME_LOG");
  if (log == NULL) return;
  int file = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) return;
  dprintf(file, "%d\t%s\t%s\n", number, from, to);
  close(file);
}

int rename(const char* from, const char* to) {
  beforeRename(AT_FDCWD, from, AT_FDCWD, to);
  int (*real)(const char*, const char*) =
      (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  beforeRename(fromFolder, from, toFolder, to);
  int (*real)(int, const char*, int, const char*) =
      (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  beforeRename(fromFolder, from, toFolder, to);
  int (*real)(int, const char*, int, const char*, unsigned) =
      (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
  return real(fromFolder, from, toFolder, to, flags);
}
