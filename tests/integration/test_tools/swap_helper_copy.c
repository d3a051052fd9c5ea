/* Preloaded (LD_PRELOAD) into the launcher by the hand-off test. In the application only
   (the program "TALVEK POS.exe"), it numbers every open of a file named
   "TALVEK POS Update.exe" (the helper copy in the update cache), failed ones included,
   and just before the open numbered TALVEK_TEST_SWAP_AT_OPEN it replaces that file, as
   someone who may write the cache could between two of the application's steps:
     TALVEK_TEST_SWAP=content  a file of other content is renamed over it;
     TALVEK_TEST_SWAP=link     a link to the file's previous content is renamed over it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "preloaded_program.h"

static int applicationProcess(void) {
  static int known = -1;
  if (known < 0) known = runningProgram("TALVEK POS.exe");
  return known;
}

static atomic_int numbered;

static void swap(const char* path) {
  const char* how = getenv("TALVEK_TEST_SWAP");
  char replacement[4200], kept[4200];
  snprintf(replacement, sizeof replacement, "%s.swap", path);
  if (how != NULL && strcmp(how, "content") == 0) {
    int file = open(replacement, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    if (file < 0) abort();
    dprintf(file, "not the verified helper\n");
    close(file);
  } else if (how != NULL && strcmp(how, "link") == 0) {
    snprintf(kept, sizeof kept, "%s.kept", path);
    if (link(path, kept) != 0 || symlink(kept, replacement) != 0) abort();
  } else {
    abort();
  }
  if (rename(replacement, path) != 0) abort();
}

static void beforeOpen(const char* path) {
  if (!applicationProcess()) return;
  const char* last = strrchr(path, '/');
  if (strcmp(last != NULL ? last + 1 : path, "TALVEK POS Update.exe") != 0) return;
  int number = atomic_fetch_add(&numbered, 1) + 1;
  const char* chosen = getenv("TALVEK_TEST_SWAP_AT_OPEN");
  if (chosen != NULL && atoi(chosen) == number) swap(path);
}

static int openWith(const char* symbol, const char* path, int flags, va_list rest) {
  beforeOpen(path);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
  int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, symbol);
  return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  int opened = openWith("open", path, flags, rest);
  va_end(rest);
  return opened;
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  int opened = openWith("open64", path, flags, rest);
  va_end(rest);
  return opened;
}
