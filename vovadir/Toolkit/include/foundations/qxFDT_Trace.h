// The process-wide trace log of the DTM module: switched on by the registry,
// opened by the first DTM object of the process and closed by the last, and
// written by one writer thread to which every other thread posts its lines.
// Method entry lines, scope start and end lines and assertion lines are the
// module's only record of programming errors; the methods themselves go on
// and return their error codes.
//
// The log lives in the module that includes this header (the DTM module is
// one shared library): its state is a set of inline variables.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "kernel/files.h"
#include "kernel/format.h"
#include "kernel/messages.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "oleaut/oleauto.h"
#include "registry/registry.h"

// Switch bits of "LoggingFlags".
#define QXFDT_LOG_METHOD_ENTRY 0x00000001u
#define QXFDT_LOG_FUNCTION_START 0x00000002u
#define QXFDT_LOG_FUNCTION_END 0x00000004u
#define QXFDT_LOG_CALLBACK_RESULTS 0x00000100u
#define QXFDT_LOG_REQUEST_DOCUMENTS 0x02000000u

#define QXFDT_LOG_REGISTRY_KEY L"Software\\Velkor Technologies\\qxFF VovaDIR"

// Longest line text: a longer one is cut, never split or lost.
#define QXFDT_LOG_MAX_LINE 99999u
// How long the opener and the closer wait for the writer thread.
#define QXFDT_LOG_THREAD_WAIT 120000u

// One writer thread with its file and events, from the open that started
// it to the end of both the writer and the close. Whoever of the two comes
// last frees it: normally the close, after the writer ended; the writer
// itself when the close gave up waiting for it.
struct SqxFDT_LogWriter {
  enum : int { kRunning, kEnded, kAbandoned };
  HANDLE hFile = nullptr;
  HANDLE hStartedEvent = nullptr;
  HANDLE hEndedEvent = nullptr;
  // The close's stop: an event, not a message, so a queue that posters
  // filled to its limit cannot refuse it.
  HANDLE hStopEvent = nullptr;
  std::atomic<int> nState{kRunning};
  ~SqxFDT_LogWriter() {
    if (hFile) CloseHandle(hFile);
    if (hStartedEvent) CloseHandle(hStartedEvent);
    if (hEndedEvent) CloseHandle(hEndedEvent);
    if (hStopEvent) CloseHandle(hStopEvent);
  }
};

struct SqxFDT_TraceLogState {
  // Non-null while the log is open: the file the writer writes.
  std::atomic<HANDLE> hLogFile{nullptr};
  std::atomic<DWORD> dwWriterThreadId{0};
  std::atomic<DWORD> dwLoggingFlags{0};
  std::atomic<DWORD> dwSequence{0};
  SqxFDT_LogWriter* pWriter = nullptr;
  HANDLE hWriterThread = nullptr;
  LONG nDtmCount = 0;
  // Posters count themselves in around test-and-post; the closer clears the
  // handle, then waits until no poster is in. No line is posted after the
  // close began, and a poster in a tight loop cannot hold the close off.
  std::atomic<LONG> nPostsInFlight{0};
  // One process-wide lock over the count and the open and close steps,
  // whichever apartment thread creates or releases a DTM.
  std::mutex lifeLock;
};

inline SqxFDT_TraceLogState g_qxFDT_TraceLog;

inline bool IsTraceLogOpen() { return g_qxFDT_TraceLog.hLogFile.load(std::memory_order_acquire) != nullptr; }

inline bool IsTraceFlagSet(DWORD dwFlag) {
  return IsTraceLogOpen() && (g_qxFDT_TraceLog.dwLoggingFlags.load(std::memory_order_relaxed) & dwFlag) != 0;
}

// "[TID %u][%04u-%02u-%02u %02u:%02u:%02u:%03u] " for the calling thread and now.
inline std::string FormatTraceLinePrefix() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  char szPrefix[96];
  int n = _snprintf(szPrefix, sizeof szPrefix, "[TID %u][%04u-%02u-%02u %02u:%02u:%02u:%03u] ",
                    static_cast<unsigned>(GetCurrentThreadId()), st.wYear, st.wMonth, st.wDay, st.wHour,
                    st.wMinute, st.wSecond, st.wMilliseconds);
  return std::string(szPrefix, n < 0 ? 0 : static_cast<size_t>(n));
}

// Posts prefix + " " + text to the writer thread, which frees the copy. A
// text longer than QXFDT_LOG_MAX_LINE is cut and ends with CR LF. A line that
// cannot be posted is lost; nothing happens while the log is closed.
inline void LogTraceLine(LPCSTR pszText) {
  SqxFDT_TraceLogState& log = g_qxFDT_TraceLog;
  if (!IsTraceLogOpen() || !pszText) return;
  std::string line = FormatTraceLinePrefix();
  line += ' ';
  size_t cchText = strnlen(pszText, QXFDT_LOG_MAX_LINE + 1);
  if (cchText > QXFDT_LOG_MAX_LINE) {
    // A cut line keeps its line end, so the next line is not joined onto it.
    line.append(pszText, QXFDT_LOG_MAX_LINE - 2);
    line += "\r\n";
  } else {
    line.append(pszText, cchText);
  }
  char* pszLine = new (std::nothrow) char[line.size() + 1];
  if (!pszLine) return;
  std::memcpy(pszLine, line.c_str(), line.size() + 1);
  log.nPostsInFlight.fetch_add(1, std::memory_order_seq_cst);
  if (log.hLogFile.load(std::memory_order_seq_cst) == nullptr ||
      !PostThreadMessageW(log.dwWriterThreadId.load(), WM_NULL, 0, reinterpret_cast<LPARAM>(pszLine)))
    delete[] pszLine;
  log.nPostsInFlight.fetch_sub(1, std::memory_order_seq_cst);
}

// Formats one line and posts it (a longer one is cut by LogTraceLine).
inline void LogTraceLineV(LPCSTR pszFormat, va_list args) {
  if (!IsTraceLogOpen() || !pszFormat) return;
  LogTraceLine(qx::FormatA(pszFormat, args).c_str());
}

inline void LogTraceFormat(LPCSTR pszFormat, ...) {
  if (!IsTraceLogOpen()) return;
  va_list args;
  va_start(args, pszFormat);
  LogTraceLineV(pszFormat, args);
  va_end(args);
}

// The method entry line "%s(%d) : %s\r\n" under bit 0x1.
inline void LogTraceMethodEntry(LPCSTR pszFile, int nLine, LPCWSTR pszMethod) {
  if (IsTraceFlagSet(QXFDT_LOG_METHOD_ENTRY)) LogTraceFormat("%s(%d) : %ls\r\n", pszFile, nLine, pszMethod);
}

// The assertion line, whatever the switch bits.
inline void LogTraceAssertion(LPCSTR pszFile, int nLine, LPCSTR pszExpression) {
  if (IsTraceLogOpen()) LogTraceFormat("ASSERTION in %s (%d): %s\r\n", pszFile, nLine, pszExpression);
}

// The scope trace object on the stack of each traced method. While the log
// is closed it only takes its sequence number.
class CFunctionTrace {
 public:
  explicit CFunctionTrace(LPCWSTR pszName)
      : m_dwSequence(g_qxFDT_TraceLog.dwSequence.fetch_add(1, std::memory_order_relaxed)) {
    if (!IsTraceLogOpen()) return;
    m_bsName = SysAllocString(pszName ? pszName : L"");
    if (IsTraceFlagSet(QXFDT_LOG_FUNCTION_START))
      LogTraceFormat("%ls function start (%u)\r\n", Name(), static_cast<unsigned>(m_dwSequence));
    m_dwStartTick = GetTickCount();
  }
  ~CFunctionTrace() {
    if (m_bsName && IsTraceFlagSet(QXFDT_LOG_FUNCTION_END))
      LogTraceFormat("%ls function end (%u) (%u ms)\r\n", Name(), static_cast<unsigned>(m_dwSequence),
                     static_cast<unsigned>(GetTickCount() - m_dwStartTick));
    SysFreeString(m_bsName);
  }
  CFunctionTrace(const CFunctionTrace&) = delete;
  CFunctionTrace& operator=(const CFunctionTrace&) = delete;

 private:
  LPCWSTR Name() const { return m_bsName ? m_bsName : L""; }

  BSTR m_bsName = nullptr;
  DWORD m_dwSequence;
  DWORD m_dwStartTick = 0;
};

// The first statement of a traced method: the entry line, then the scope object.
#define QXFDT_TRACE_METHOD(name)                        \
  LogTraceMethodEntry(__FILE__, __LINE__, name);        \
  CFunctionTrace qxfdtFunctionTrace_(name)

// A check that writes "ASSERTION in <file> (<line>): <expression>" when it
// fails and yields whether it held. The expression is quoted after macro
// expansion, so SUCCEEDED(hRes) reads "(((HRESULT)(hRes)) >= 0)".
#define QXFDT_ASSERT(expr) QXFDT_ASSERT_TEXT_(expr, QXFDT_STRINGIZE_(expr))
#define QXFDT_STRINGIZE_(text) #text
#define QXFDT_ASSERT_TEXT_(cond, text) \
  (static_cast<bool>(cond) ? true : (LogTraceAssertion(__FILE__, __LINE__, text), false))

// A failed check returns `result` from the calling function.
#define QXFDT_CHECK(expr, result) \
  do {                            \
    if (!QXFDT_ASSERT(expr)) {    \
      return (result);            \
    }                             \
  } while (0)

// The same with the line's text given, where the log shows an expression
// other than the code's own.
#define QXFDT_CHECK_TEXT(expr, text, result) \
  do {                                        \
    if (!QXFDT_ASSERT_TEXT_(expr, text)) {    \
      return (result);                        \
    }                                         \
  } while (0)

// A failed HRESULT returns from the calling function, with its assertion line.
#define QXFDT_CHECK_HR(hRes) QXFDT_CHECK(SUCCEEDED(hRes), hRes)

// ---- open and close, run by the DTM object's construction and destruction ----

// The instance number of a DTM object in the lines and the file name: the
// low 32 bits of its address.
inline DWORD TraceInstanceNumber(const void* pInstance) {
  return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(pInstance));
}

// The writer thread's body: writes each posted line and frees it. It ends
// when the close signals the stop event after clearing the log handle and
// waiting out the posters in flight: by then every line is in the queue, so
// the writer drains it before it leaves.
inline DWORD WINAPI LogWriterThreadProc(LPVOID pv) {
  auto* pWriter = static_cast<SqxFDT_LogWriter*>(pv);
  // The queue exists before the start is signalled: a line posted right
  // after the start is never refused.
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  SetEvent(pWriter->hStartedEvent);
  for (;;) {
    DWORD dwWait = MsgWaitForMultipleObjects(1, &pWriter->hStopEvent, FALSE, INFINITE, QS_ALLPOSTMESSAGE);
    bool bStop = dwWait != WAIT_OBJECT_0 + 1;  // the stop, or a wait that failed
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      char* pszLine = reinterpret_cast<char*>(msg.lParam);
      if (!pszLine) continue;
      DWORD dwWritten = 0;
      WriteFile(pWriter->hFile, pszLine, static_cast<DWORD>(std::strlen(pszLine)), &dwWritten, nullptr);
      delete[] pszLine;
    }
    if (bStop) break;
  }
  HANDLE hEnded = pWriter->hEndedEvent;
  int nRunning = SqxFDT_LogWriter::kRunning;
  if (!pWriter->nState.compare_exchange_strong(nRunning, SqxFDT_LogWriter::kEnded)) {
    delete pWriter;  // the close gave up on this writer: its file is the writer's to close
    return 0;
  }
  SetEvent(hEnded);
  return 0;
}

// Longest path of a log file, in characters; a longer "LoggingPath" gives
// no log.
#define QXFDT_LOG_MAX_PATH 32767u

// The log folder: "LoggingPath", or the temporary folder when it is empty
// or missing. False when the value is there but cannot be used, or when no
// temporary folder is to be had (no log rather than one in some other place).
inline bool ReadTraceLogFolder(HKEY hKey, std::wstring* pFolder) {
  pFolder->clear();
  DWORD dwType = 0, cb = 0;
  LONG lResult = RegQueryValueExW(hKey, L"LoggingPath", nullptr, &dwType, nullptr, &cb);
  if (lResult == ERROR_SUCCESS && dwType == REG_SZ && cb >= sizeof(WCHAR)) {
    if (cb / sizeof(WCHAR) > QXFDT_LOG_MAX_PATH) return false;
    std::wstring value(cb / sizeof(WCHAR) + 1, L'\0');
    DWORD cbRead = static_cast<DWORD>(value.size() * sizeof(WCHAR));
    if (RegQueryValueExW(hKey, L"LoggingPath", nullptr, &dwType, reinterpret_cast<LPBYTE>(value.data()),
                         &cbRead) != ERROR_SUCCESS)
      return false;
    value.resize(wcsnlen(value.c_str(), value.size()));
    *pFolder = value;
  }
  if (pFolder->empty()) {
    WCHAR szTemp[MAX_PATH + 1] = {0};
    const DWORD cchTemp = GetTempPathW(_countof(szTemp), szTemp);
    if (cchTemp == 0 || cchTemp >= _countof(szTemp)) return false;
    *pFolder = szTemp;
  }
  return true;
}

// The switch word: 0 when the key or the value is missing.
inline DWORD ReadTraceLogFlags(HKEY* phKey) {
  *phKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, QXFDT_LOG_REGISTRY_KEY, 0, KEY_READ, phKey) != ERROR_SUCCESS) return 0;
  DWORD dwFlags = 0, dwType = 0, cb = sizeof(dwFlags);
  if (RegQueryValueExW(*phKey, L"LoggingFlags", nullptr, &dwType, reinterpret_cast<LPBYTE>(&dwFlags), &cb) !=
          ERROR_SUCCESS ||
      dwType != REG_DWORD)
    dwFlags = 0;
  return dwFlags;
}

// The new log file, or null when there is none to be had.
inline HANDLE CreateTraceLogFile(HKEY hKey, const void* pInstance) {
  std::wstring path;
  if (!ReadTraceLogFolder(hKey, &path)) return nullptr;
  if (path.empty() || (path.back() != L'/' && path.back() != L'\\')) path += L'/';
  WCHAR szName[64];
  swprintf_s(szName, L"qxFFVovaDir_log_%08X_%08X.txt", static_cast<unsigned>(GetTickCount()),
             static_cast<unsigned>(TraceInstanceNumber(pInstance)));
  path += szName;
  if (path.size() > QXFDT_LOG_MAX_PATH) return nullptr;
  HANDLE hFile = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  return hFile == INVALID_HANDLE_VALUE ? nullptr : hFile;
}

// Starts the writer for an open file; false (and the file closed) when it
// cannot run.
inline bool StartTraceLogWriter(HANDLE hFile) {
  SqxFDT_TraceLogState& log = g_qxFDT_TraceLog;
  auto* pWriter = new (std::nothrow) SqxFDT_LogWriter;
  if (!pWriter) {
    CloseHandle(hFile);
    return false;
  }
  pWriter->hFile = hFile;
  pWriter->hStartedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  pWriter->hEndedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  pWriter->hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD dwThreadId = 0;
  HANDLE hThread = pWriter->hStopEvent ? CreateThread(nullptr, 0, LogWriterThreadProc, pWriter, 0, &dwThreadId)
                                       : nullptr;
  if (!hThread) {
    delete pWriter;
    return false;
  }
  WaitForSingleObject(pWriter->hStartedEvent, QXFDT_LOG_THREAD_WAIT);
  Sleep(20);
  log.pWriter = pWriter;
  log.hWriterThread = hThread;
  log.dwWriterThreadId.store(dwThreadId);
  return true;
}

// Open step of a DTM object's construction.
inline void OpenTraceLog(const void* pInstance) {
  SqxFDT_TraceLogState& log = g_qxFDT_TraceLog;
  std::lock_guard<std::mutex> life(log.lifeLock);
  ++log.nDtmCount;
  if (IsTraceLogOpen()) {
    LogTraceFormat("starting logging for another instance (0x%08X)\r\n", TraceInstanceNumber(pInstance));
    return;
  }
  HKEY hKey = nullptr;
  DWORD dwFlags = ReadTraceLogFlags(&hKey);
  HANDLE hFile = dwFlags != 0 ? CreateTraceLogFile(hKey, pInstance) : nullptr;
  if (hKey) RegCloseKey(hKey);
  // No file, no log: a later DTM tries again.
  if (!hFile || !StartTraceLogWriter(hFile)) return;
  log.dwLoggingFlags.store(dwFlags);
  log.hLogFile.store(hFile, std::memory_order_seq_cst);
  LogTraceFormat("started logging for instance (0x%08X) flags=0x%08X\r\n", TraceInstanceNumber(pInstance),
                 static_cast<unsigned>(dwFlags));
}

// Stops the writer; true when it ended and its file is the caller's to
// finish and close. A writer that does not end in time keeps its file and
// closes it itself when it does end.
inline bool StopTraceLogWriter() {
  SqxFDT_TraceLogState& log = g_qxFDT_TraceLog;
  SqxFDT_LogWriter* pWriter = log.pWriter;
  HANDLE hThread = log.hWriterThread;
  log.pWriter = nullptr;
  log.hWriterThread = nullptr;
  log.dwWriterThreadId.store(0);
  SetEvent(pWriter->hStopEvent);
  WaitForSingleObject(pWriter->hEndedEvent, QXFDT_LOG_THREAD_WAIT);
  int nRunning = SqxFDT_LogWriter::kRunning;
  if (pWriter->nState.compare_exchange_strong(nRunning, SqxFDT_LogWriter::kAbandoned)) {
    CloseHandle(hThread);
    return false;
  }
  // The writer has ended its work; its thread is on its way out.
  bool bJoined = WaitForSingleObject(hThread, QXFDT_LOG_THREAD_WAIT) == WAIT_OBJECT_0;
  CloseHandle(hThread);
  return bJoined;
}

// Close step of a DTM object's destruction.
inline void CloseTraceLog(const void* pInstance) {
  SqxFDT_TraceLogState& log = g_qxFDT_TraceLog;
  std::lock_guard<std::mutex> life(log.lifeLock);
  LogTraceFormat("ending logging for instance (0x%08X)\r\n", TraceInstanceNumber(pInstance));
  if (log.nDtmCount > 0) --log.nDtmCount;
  if (log.nDtmCount != 0 || !IsTraceLogOpen()) return;
  log.hLogFile.exchange(nullptr, std::memory_order_seq_cst);
  // Posters that saw the log open finish their post before the writer ends.
  while (log.nPostsInFlight.load(std::memory_order_seq_cst) != 0) Sleep(0);
  SqxFDT_LogWriter* pWriter = log.pWriter;
  if (StopTraceLogWriter()) {
    std::string line = FormatTraceLinePrefix();
    char szEnded[80];
    _snprintf(szEnded, sizeof szEnded, "ended logging for instance (0x%08X)\r\n", TraceInstanceNumber(pInstance));
    line += szEnded;
    DWORD dwWritten = 0;
    WriteFile(pWriter->hFile, line.data(), static_cast<DWORD>(line.size()), &dwWritten, nullptr);
    delete pWriter;
  }
  log.dwLoggingFlags.store(0);
}
