/* Stands in for the TALVEK POS setup program in the setup install tests, keeping to what
   the updater relies on: it accepts only the unattended update arguments ("/VERYSILENT",
   "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", "/POSUPDATE=1", "/DIR=<install root>"; any
   other command line ends with exit code 2 and changes nothing) and carries the Inno
   Setup signature text and a TALVEK POS setup version resource.

   It first records its command line, working folder and how its window is to be shown
   (the SW_ value it was started with, or -1) in "setup-run.txt" in its working
   folder, then does what "setup-double.txt" there says in its first line:
     install  copies every file of the folder named in the second line into the install
              root and exits with 0; with a third line, first keeps the previous _internal
              and TALVEK POS.exe in ".talvek-setup-backup" with that line as its
              "setup-state.txt"
     exit N   exits with N without changing anything
     hang     never ends
     write    records its process id in "setup-writer-pid.txt" and then appends a byte
              to "setup-writer.txt" every 20 ms, for ever
   The first line may begin with one of two words, followed by one of the commands above
   (the lines after the first stay as they are), as an Inno setup hands the work to a
   second program of its own:
     wait     starts a copy of itself that does the command, waits for it and exits with
              its exit code
     handoff  starts a copy of itself that does the command a second later, and exits
              with 0 at once
   The copy finds TALVEK_SETUP_DOUBLE_COPY in its environment, and records no run. */
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

__attribute__((used)) static const char signature[] = "Inno Setup Setup Data (6.2.2)";

static const wchar_t* const expected[] = {L"/VERYSILENT", L"/SUPPRESSMSGBOXES", L"/NORESTART",
                                          L"/SP-", L"/POSUPDATE=1"};

static void writeUTF8(HANDLE file, const wchar_t* text) {
  char bytes[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
  DWORD written;
  if (n > 1) WriteFile(file, bytes, (DWORD)(n - 1), &written, NULL);
  WriteFile(file, "\n", 1, &written, NULL);
}

static void recordRun(void) {
  HANDLE file = CreateFileW(L"setup-run.txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  STARTUPINFOW start;
  GetStartupInfoW(&start);
  wchar_t shown[32];
  swprintf(shown, 32, L"%d", (start.dwFlags & STARTF_USESHOWWINDOW) ? start.wShowWindow : -1);
  writeUTF8(file, GetCommandLineW());
  writeUTF8(file, folder);
  writeUTF8(file, shown);
  CloseHandle(file);
}

/* The control file's text, or NULL. */
static wchar_t* readControl(void) {
  static char bytes[8192];
  static wchar_t text[8192];
  HANDLE file =
      CreateFileW(L"setup-double.txt", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return NULL;
  DWORD n = 0;
  BOOL read = ReadFile(file, bytes, sizeof bytes - 1, &n, NULL);
  CloseHandle(file);
  if (!read) return NULL;
  bytes[n] = 0;
  if (!MultiByteToWideChar(CP_UTF8, 0, bytes, -1, text, 8192)) return NULL;
  for (wchar_t* end = text + wcslen(text); end > text && (end[-1] == L'\n' || end[-1] == L'\r');)
    *--end = 0;
  return text;
}

static void join(wchar_t* out, const wchar_t* folder, const wchar_t* name) {
  wcscpy(out, folder);
  wcscat(out, L"\\");
  wcscat(out, name);
}

static BOOL copyTree(const wchar_t* from, const wchar_t* to) {
  wchar_t pattern[MAX_PATH];
  join(pattern, from, L"*");
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return FALSE;
  BOOL ok = TRUE;
  do {
    if (!wcscmp(found.cFileName, L".") || !wcscmp(found.cFileName, L"..")) continue;
    wchar_t source[MAX_PATH], target[MAX_PATH];
    join(source, from, found.cFileName);
    join(target, to, found.cFileName);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      CreateDirectoryW(target, NULL);
      ok = ok && copyTree(source, target);
    } else {
      ok = ok && CopyFileW(source, target, FALSE);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return ok;
}

static BOOL keepPrevious(const wchar_t* root, const wchar_t* state) {
  wchar_t backup[MAX_PATH], from[MAX_PATH], to[MAX_PATH];
  join(backup, root, L".talvek-setup-backup");
  if (!CreateDirectoryW(backup, NULL)) return FALSE;
  const wchar_t* const names[] = {L"_internal", L"TALVEK POS.exe"};
  for (int i = 0; i < 2; ++i) {
    join(from, root, names[i]);
    join(to, backup, names[i]);
    if (!MoveFileW(from, to)) return FALSE;
  }
  join(to, backup, L"setup-state.txt");
  HANDLE file = CreateFileW(to, GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  writeUTF8(file, state);
  CloseHandle(file);
  return TRUE;
}

static int writeForever(void) {
  HANDLE pid = CreateFileW(L"setup-writer-pid.txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (pid == INVALID_HANDLE_VALUE) return 8;
  wchar_t id[32];
  swprintf(id, 32, L"%lu", GetCurrentProcessId());
  writeUTF8(pid, id);
  CloseHandle(pid);
  HANDLE out = CreateFileW(L"setup-writer.txt", FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
  if (out == INVALID_HANDLE_VALUE) return 8;
  for (;;) {
    DWORD written;
    WriteFile(out, ".", 1, &written, NULL);
    Sleep(20);
  }
}

/* Starts a copy of this program with the same command line, marked as the copy. */
static HANDLE startCopy(void) {
  wchar_t self[MAX_PATH];
  static wchar_t line[32768];
  if (!GetModuleFileNameW(NULL, self, MAX_PATH)) return NULL;
  wcsncpy(line, GetCommandLineW(), 32767);
  SetEnvironmentVariableW(L"TALVEK_SETUP_DOUBLE_COPY", L"1");
  STARTUPINFOW start = {sizeof start};
  PROCESS_INFORMATION started;
  if (!CreateProcessW(self, line, NULL, NULL, FALSE, 0, NULL, NULL, &start, &started)) return NULL;
  CloseHandle(started.hThread);
  return started.hProcess;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, wchar_t* line, int show) {
  (void)instance, (void)previous, (void)line, (void)show;
  const BOOL copy = GetEnvironmentVariableW(L"TALVEK_SETUP_DOUBLE_COPY", NULL, 0) > 0;
  if (!copy) recordRun();
  /* The arguments as the C runtime splits the command line. */
  const int count = __argc;
  wchar_t** args = __wargv;
  if (!args || count != 7 || wcsncmp(args[6], L"/DIR=", 5) != 0) return 2;
  for (int i = 0; i < 5; ++i)
    if (wcscmp(args[i + 1], expected[i]) != 0) return 2;
  const wchar_t* root = args[6] + 5;

  wchar_t* control = readControl();
  if (!control) return 3;
  const BOOL wait = !wcsncmp(control, L"wait ", 5);
  if (wait || !wcsncmp(control, L"handoff ", 8)) {
    control = wcschr(control, L' ') + 1;
    if (!copy) {
      HANDLE started = startCopy();
      if (!started) return 7;
      if (!wait) return 0;
      DWORD code = 7;
      WaitForSingleObject(started, INFINITE);
      GetExitCodeProcess(started, &code);
      return (int)code;
    }
    if (!wait) Sleep(1000);
  }
  if (!wcscmp(control, L"write")) return writeForever();
  if (!wcsncmp(control, L"exit ", 5)) return _wtoi(control + 5);
  if (!wcscmp(control, L"hang")) {
    Sleep(INFINITE);
    return 4;
  }
  if (wcsncmp(control, L"install\n", 8) != 0) return 3;
  wchar_t* payload = control + 8;
  wchar_t* state = wcschr(payload, L'\n');
  if (state) {
    *state++ = 0;
    if (state[0] && !keepPrevious(root, state)) return 5;
  }
  size_t length = wcslen(payload);
  if (length && payload[length - 1] == L'\r') payload[length - 1] = 0;
  return copyTree(payload, root) ? 0 : 6;
}
