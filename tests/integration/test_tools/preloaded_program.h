/* For the libraries the tests preload (LD_PRELOAD) into the launcher's processes. */
#pragma once
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Whether this process runs the program of that file name (the launcher's processes run
   the same code under different names: the application and the update helper copy). */
static int runningProgram(const char* name) {
  char exe[4096];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[length > 0 ? length : 0] = '\0';
  const char* last = strrchr(exe, '/');
  return last != NULL && strcmp(last + 1, name) == 0;
}
