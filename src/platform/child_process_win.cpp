/*
 * Starts, waits for and ends children with the Win32 process calls. prepareStdio makes one
 * inheritable handle for each standard stream, and start hands exactly those three to
 * CreateProcessW. For a whole tree the process is created suspended, put into a job and only then
 * resumed. Afterwards waitForChild works on process_ and stores exitCode_, while treeRunning and
 * kill turn to job_ when there is one.
 */
#include <windows.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/os_error.h"
#include "platform/path_text.h"
#include "platform/text_win.h"

namespace talvek::platform {
namespace {

HANDLE native(const ownedHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

// Takes over the handle: the caller must not close it as well.
ownedHandle owned(HANDLE handle) { return ownedHandle(reinterpret_cast<std::intptr_t>(handle)); }

// Limits the handles a child inherits to the listed ones, whatever else is inheritable
// in the launcher at that moment (another thread may be starting a child of its own).
class inheritList {
 public:
  explicit inheritList(std::array<HANDLE, 3> handles) : handles_(handles) {}
  ~inheritList() {
    if (ready_) DeleteProcThreadAttributeList(list());
  }
  // The attribute list points at handles_ of this very object, so a copy would refer to the wrong
  // array and delete the list twice.
  inheritList(const inheritList&) = delete;
  inheritList& operator=(const inheritList&) = delete;

  // Must succeed before list() is passed to CreateProcessW.
  status prepare() {
    SIZE_T size = 0;
    // This call is expected to fail; it only reports the size needed for one attribute.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) return fail(lastOSError());
    // From here on the destructor has a list to delete, even if the update below fails.
    ready_ = true;
    // Stores the pointer, not the handles, so handles_ must live until the process has been
    // created.
    if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   sizeof handles_, nullptr, nullptr)) {
      return fail(lastOSError());
    }
    return {};
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::array<HANDLE, 3> handles_;
  std::vector<char> storage_;
  bool ready_ = false;
};

// A job whose processes all end when its last handle closes, so that the tree goes with
// the launcher, however that ends. Null on failure, with the system's error as the last.
HANDLE createTreeJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    // CloseHandle may change the last error, which the caller reads after a null result.
    DWORD code = GetLastError();
    CloseHandle(job);
    SetLastError(code);
    return nullptr;
  }
  return job;
}

}  // namespace

// The child's handle is inheritable; it lives only until the child has started.
result<childProcess::stdioEnds> childProcess::prepareStdio(const stdioTarget& target, int number) {
  stdioEnds ends;
  switch (target.to) {
    case stdioTarget::kind::nothing: {
      SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
      HANDLE device =
          CreateFileW(L"NUL", number == 0 ? GENERIC_READ : GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
      // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null.
      if (device == INVALID_HANDLE_VALUE) return fail(lastOSError());
      ends.child = owned(device);
      break;
    }
    case stdioTarget::kind::pipe: {
      HANDLE readEnd, writeEnd;
      // Without security attributes neither end is inheritable; only the child's end is made so
      // below. A child holding the launcher's end of its own input would never see that input end.
      if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return fail(lastOSError());
      // Both ends get their owners before the next call that can fail, so an early return closes
      // them.
      ends.child = owned(number == 0 ? readEnd : writeEnd);
      ends.parent = file(owned(number == 0 ? writeEnd : readEnd), false);
      if (!SetHandleInformation(native(ends.child), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        return fail(lastOSError());
      }
      break;
    }
    case stdioTarget::kind::file: {
      HANDLE self = GetCurrentProcess();
      HANDLE copy;
      // TRUE makes the copy inheritable, while the caller's own handle keeps its settings and
      // stays open when the copy is closed.
      if (!DuplicateHandle(self, reinterpret_cast<HANDLE>(target.target->nativeHandle()), self,
                           &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return fail(lastOSError());
      }
      ends.child = owned(copy);
      break;
    }
  }
  return ends;
}

result<childProcess> childProcess::start(const childSpec& spec,
                                         const std::filesystem::path& program,
                                         const std::array<ownedHandle, 3>& standard) {
  std::array<HANDLE, 3> handles = {native(standard[0]), native(standard[1]), native(standard[2])};
  inheritList inherited(handles);
  if (auto prepared = inherited.prepare(); !prepared) return fail(prepared.error());

  STARTUPINFOEXW startup = {};
  // The size of the extended structure, together with EXTENDED_STARTUPINFO_PRESENT below, makes
  // Windows read the attribute list.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = handles[0];
  startup.StartupInfo.hStdOutput = handles[1];
  startup.StartupInfo.hStdError = handles[2];
  startup.lpAttributeList = inherited.list();

  // CreateProcessW may write into this buffer, so it has to be a modifiable string.
  std::wstring commandLine = wideText(windowsCommandLine(utf8FromPath(program), spec.arguments));
  std::wstring environment;
  if (spec.environment) environment = environmentBlock(*spec.environment);
  childProcess child;
  // The environment block is wide text; without CREATE_UNICODE_ENVIRONMENT it would be read as
  // ANSI.
  DWORD flags = CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  if (spec.wholeTree) {
    HANDLE job = createTreeJob();
    if (!job) return fail(lastOSError());
    child.job_ = owned(job);
    child.wholeTree_ = true;
    // It joins the job before it runs, so whatever it starts is in the job too.
    flags |= CREATE_SUSPENDED;
  }
  PROCESS_INFORMATION started = {};
  // Inheritance must be TRUE for the handle list to work; the list then narrows it to the three
  // handles. A null environment means the launcher's own, a null folder its current one.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                      spec.environment ? environment.data() : nullptr,
                      spec.workingFolder.empty() ? nullptr : spec.workingFolder.c_str(),
                      &startup.StartupInfo, &started)) {
    return fail(lastOSError());
  }
  child.process_ = owned(started.hProcess);
  ownedHandle thread = owned(started.hThread);
  child.id_ = started.dwProcessId;
  // The order matters: the thread is resumed only if the process is in the job. ResumeThread
  // returns the earlier suspend count, here 1, and -1 as a DWORD on failure.
  if (spec.wholeTree && (!AssignProcessToJobObject(native(child.job_), started.hProcess) ||
                         ResumeThread(native(thread)) == static_cast<DWORD>(-1))) {
    // Read before TerminateProcess, which may replace the last error.
    auto failure = lastOSError();
    // If joining the job failed, closing the job would not end the process, and it would stay
    // suspended for ever.
    TerminateProcess(started.hProcess, 1);
    return fail(failure);
  }
  return child;
}

result<bool> childProcess::treeRunning() const {
  if (!job_.valid()) return false;
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
  if (!QueryInformationJobObject(native(job_), JobObjectBasicAccountingInformation, &accounting,
                                 sizeof accounting, nullptr)) {
    return fail(lastOSError());
  }
  return accounting.ActiveProcesses > 0;
}

result<std::optional<int>> childProcess::waitForChild(
    std::optional<std::chrono::milliseconds> limit) {
  if (exitCode_) return exitCode_;
  DWORD milliseconds = INFINITE;
  // INFINITE is 4294967295, so a limit is held to one less and never turns into an endless wait:
  // 50 days, 4320000000 ms, becomes 4294967294. A negative limit becomes 0, which only checks.
  if (limit)
    milliseconds = static_cast<DWORD>(std::clamp<long long>(limit->count(), 0, INFINITE - 1));
  DWORD waited = WaitForSingleObject(native(process_), milliseconds);
  if (waited == WAIT_TIMEOUT) return std::optional<int>();
  if (waited != WAIT_OBJECT_0) return fail(lastOSError());
  DWORD code;
  if (!GetExitCodeProcess(native(process_), &code)) return fail(lastOSError());
  // Codes above the int range turn negative: 0xC0000005, an access violation, becomes -1073741819.
  exitCode_ = static_cast<int>(code);
  return exitCode_;
}

status childProcess::kill() {
  // The job may hold processes after the child itself has ended.
  if (job_.valid()) {
    if (!TerminateJobObject(native(job_), 1)) return fail(lastOSError());
    return {};
  }
  if (exitCode_) return {};
  if (!TerminateProcess(native(process_), 1)) {
    // Kept because the wait below may change the last error.
    DWORD code = GetLastError();
    // Terminating a process that has already ended fails; that is no error here.
    if (WaitForSingleObject(native(process_), 0) == WAIT_OBJECT_0) return {};
    return fail(osError(code));
  }
  return {};
}

void quietChildProcessErrors() {
  // Adds to the current mode, so flags that are already set stay.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
               SEM_NOOPENFILEERRORBOX);
}

}  // namespace talvek::platform
