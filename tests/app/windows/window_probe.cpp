// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's window as Windows shows it: starts a program, waits for its top-level window and
// checks what the title bar and task-bar button show (the window text), the client area's size and
// (--fixed-size) that the frame lets the window be neither resized nor maximised; then closes the
// window as a user would (WM_CLOSE) and checks that the program ends with exit code 0.
//
//   window_probe PROGRAM [--caption TEXT] [--client WIDTHxHEIGHT] [--fixed-size]
//                [--timeout SECONDS]
//
// Prints one line per check ("ok: ..." or "FAIL: ...") and exits 0 only when all passed.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// An empty caption or a width of -1 means that check is skipped. The timeout defaults to 60 s, in
// milliseconds.
struct Options {
  std::wstring program;
  std::wstring caption;
  int width = -1;
  int height = -1;
  DWORD timeoutMs = 60000;
  bool fixedSize = false;
};

// A value option takes the next argument only if there is one. Otherwise it falls through to the
// last branch and fails, because it starts with "--". The first other argument becomes the
// program, and a second one is an error. Parsing succeeds only if a program was given.
bool Parse(int argc, wchar_t** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == L"--caption" && hasValue) {
      options.caption = argv[++i];
    } else if (arg == L"--client" && hasValue) {
      // The value must be two integers separated by "x", for example 640x480, or parsing fails.
      if (std::swscanf(argv[++i], L"%dx%d", &options.width, &options.height) != 2) return false;
    } else if (arg == L"--fixed-size") {
      options.fixedSize = true;
    } else if (arg == L"--timeout" && hasValue) {
      // The value is in seconds and is converted to milliseconds. Text that is not a number gives
      // 0.
      options.timeoutMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10) * 1000);
    } else if (options.program.empty() && arg.rfind(L"--", 0) != 0) {
      options.program = arg;
    } else {
      return false;
    }
  }
  return !options.program.empty();
}

// Shared with the EnumWindows callback through its LPARAM: the process to look for, and the window
// found, still null while none has been found.
struct Search {
  DWORD processId;
  HWND window;
};

// Skips windows of other processes, invisible windows and owned windows. The first visible,
// unowned window of the process is stored, and returning FALSE stops the enumeration.
BOOL CALLBACK TakeWindowOfProcess(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window) ||
      GetWindow(window, GW_OWNER) != nullptr)
    return TRUE;
  search->window = window;
  return FALSE;
}

// Two calls: the first measures the UTF-8 length, the second fills the string. An empty input or a
// failed conversion gives an empty string.
std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

// Counts failed checks, which decides the exit code.
int failures = 0;

void Check(bool passed, const std::string& what) {
  std::printf("%s: %s\n", passed ? "ok" : "FAIL", what.c_str());
  // Flushing makes each line appear at once, even when standard output is a pipe.
  std::fflush(stdout);
  if (!passed) ++failures;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: window_probe PROGRAM [--caption TEXT] [--client WIDTHxHEIGHT] "
                 "[--fixed-size] [--timeout SECONDS]\n");
    return 2;
  }
  // The program path is quoted as the first word of the command line, so a path with spaces stays
  // one argument.
  std::wstring commandLine = L"\"" + options.program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(options.program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &process)) {
    std::printf("FAIL: cannot start %s (error %lu)\n", Utf8(options.program).c_str(),
                GetLastError());
    return 1;
  }
  Search search{process.dwProcessId, nullptr};
  const ULONGLONG deadline = GetTickCount64() + options.timeoutMs;
  // Looks every 100 ms until a window appears or the deadline passes. If the process ends first,
  // the loop stops and the failure below reports its exit code.
  while (search.window == nullptr && GetTickCount64() < deadline) {
    if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
    EnumWindows(TakeWindowOfProcess, reinterpret_cast<LPARAM>(&search));
  }
  // Reports whether the process had ended or was still running, then terminates it in case it is
  // still running.
  if (search.window == nullptr) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("FAIL: no window of the program appeared (%s, exit code %lu)\n",
                WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0 ? "it ended" : "running",
                code);
    TerminateProcess(process.hProcess, 1);
    return 1;
  }

  // One extra element for the terminating null that GetWindowTextW writes.
  std::vector<wchar_t> text(static_cast<std::size_t>(GetWindowTextLengthW(search.window)) + 1);
  const int length = GetWindowTextW(search.window, text.data(), static_cast<int>(text.size()));
  const std::wstring caption(text.data(), static_cast<std::size_t>(length > 0 ? length : 0));
  if (!options.caption.empty())
    Check(caption == options.caption,
          "caption \"" + Utf8(caption) + "\", want \"" + Utf8(options.caption) + "\"");
  RECT client{};
  GetClientRect(search.window, &client);
  const std::string size =
      std::to_string(client.right - client.left) + "x" + std::to_string(client.bottom - client.top);
  if (options.width >= 0)
    Check(
        client.right - client.left == options.width && client.bottom - client.top == options.height,
        "client area " + size + ", want " + std::to_string(options.width) + "x" +
            std::to_string(options.height));
  // The style is read once. The resize and maximise checks run only with --fixed-size, but the
  // system menu and minimise button are always checked.
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(search.window, GWL_STYLE));
  if (options.fixedSize) {
    Check((style & WS_THICKFRAME) == 0, "the frame cannot be dragged to resize the window");
    Check((style & WS_MAXIMIZEBOX) == 0, "no maximise button");
  }
  Check((style & WS_MINIMIZEBOX) != 0 && (style & WS_SYSMENU) != 0,
        "a system menu and a minimise button");

  // PostMessageW does not wait for the window, so the process is then given up to 30 s to end.
  PostMessageW(search.window, WM_CLOSE, 0, 0);
  const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  // Passes only if the process ended within the wait and its exit code is 0.
  Check(ended && code == 0, ended ? "closed, exit code " + std::to_string(code)
                                  : std::string("still running 30 s after WM_CLOSE"));
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Exit 0 when every check passed, 1 otherwise; 2 is used only for a usage error.
  return failures == 0 ? 0 : 1;
}
