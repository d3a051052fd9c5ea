/* The elevation command of the test install roots, in place of /usr/bin/pkexec, which
   cannot ask anybody here (no polkit daemon, no session agent). The test installs it
   setuid root, executable by the group nogroup only (the launcher's user). Called as
   pkexec is: "elevate PROGRAM ARGUMENT...". It runs PROGRAM as root (real and effective
   user and group 0, no supplementary groups) with pkexec's clean environment: PATH,
   HOME, USER, LOGNAME and SHELL of root, the caller's LANG and TERM, PKEXEC_UID the
   caller's user id, and no DISPLAY or XAUTHORITY (pkexec keeps them only for programs
   whose polkit action allows a window). With TALVEK_TEST_DECLINE_APPROVAL=1 in the
   caller's environment it answers as pkexec does when the user dismisses its prompt:
   exit status 126, nothing run. A program that cannot be run: 127. */
#define _GNU_SOURCE
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void keep(char** env, int* count, const char* name) {
  const char* value = getenv(name);
  if (value == NULL) return;
  size_t size = strlen(name) + strlen(value) + 2;
  char* entry = malloc(size);
  if (entry == NULL) exit(127);
  snprintf(entry, size, "%s=%s", name, value);
  env[(*count)++] = entry;
}

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] != '/') {
    fputs("usage: elevate_as_root /absolute/program [argument...]\n", stderr);
    return 127;
  }
  const char* declined = getenv("TALVEK_TEST_DECLINE_APPROVAL");
  if (declined != NULL && strcmp(declined, "1") == 0) return 126;

  char uid[32];
  snprintf(uid, sizeof uid, "PKEXEC_UID=%u", (unsigned)getuid());
  char* env[16];
  int count = 0;
  keep(env, &count, "LANG");
  keep(env, &count, "TERM");
  env[count++] = uid;
  env[count++] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin:/root/bin";
  env[count++] = "HOME=/root";
  env[count++] = "USER=root";
  env[count++] = "LOGNAME=root";
  env[count++] = "SHELL=/bin/sh";
  env[count] = NULL;

  if (setgroups(0, NULL) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0) {
    perror("elevate_as_root");
    return 127;
  }
  execve(argv[1], argv + 1, env);
  perror("elevate_as_root");
  return 127;
}
