// Small utilities of the toolkit: the whole text of a BSTR, wide or narrow;
// texts split at separator characters; a formatted BSTR that grows to fit
// (FormatFdtBSTR, and FormatFFText for the records' templates); invoke ids
// and UUID texts; a wait that keeps the thread's messages flowing; the local
// time as an automation date; and the exact comparison of tags.
#pragma once

#include <cstdarg>
#include <cwchar>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "atl/atlcomcli.h"
#include "com/streams.h"
#include "kernel/format.h"
#include "kernel/handles.h"
#include "kernel/messages.h"
#include "kernel/time.h"
#include "kernel/utf.h"
#include "qxFDT_Trace.h"

namespace qxfdt_detail {

// The whole text of a BSTR, a null one being empty: wide, and narrowed to
// the ANSI code page (UTF-8).
inline std::wstring BstrText(BSTR bs) { return std::wstring(bs ? bs : L"", SysStringLen(bs)); }
inline std::string Narrow(BSTR bs) { return qx::WideToUtf8(std::wstring_view(bs ? bs : L"", SysStringLen(bs))); }

}  // namespace qxfdt_detail

// Removes every character of the separator set from the text.
inline HRESULT KillSeperators(BSTR* pbsText, LPCWSTR pszSeparators) {
  QXFDT_TRACE_METHOD(L"KillSeperators");
  if (!pbsText) return E_POINTER;
  if (!pszSeparators || SysStringLen(*pbsText) == 0) return S_OK;
  std::wstring kept;
  const UINT nLength = SysStringLen(*pbsText);
  for (UINT i = 0; i < nLength; ++i)
    if (!std::wcschr(pszSeparators, (*pbsText)[i]) || (*pbsText)[i] == 0) kept += (*pbsText)[i];
  BSTR bsNew = SysAllocStringLen(kept.data(), static_cast<UINT>(kept.size()));
  if (!bsNew) return E_OUTOFMEMORY;
  SysFreeString(*pbsText);
  *pbsText = bsNew;
  return S_OK;
}

// Takes the next token off the front of *pbsRest: the characters before
// its first separator. *pbLast is true when nothing is left after it.
inline HRESULT GetNextSeperatedString(BSTR* pbsRest, LPCWSTR pszSeparators, BSTR* pbsToken, bool* pbLast) {
  QXFDT_TRACE_METHOD(L"GetNextSeperatedString");
  if (!pbsRest || !pbsToken || !pbLast) return E_POINTER;
  *pbLast = true;
  const UINT nLength = SysStringLen(*pbsRest);
  if (!pszSeparators || nLength == 0) return S_OK;
  UINT nSplit = 0;
  while (nSplit < nLength && !((*pbsRest)[nSplit] != 0 && std::wcschr(pszSeparators, (*pbsRest)[nSplit]))) ++nSplit;
  const UINT nRestStart = nSplit < nLength ? nSplit + 1 : nLength;
  BSTR bsToken = SysAllocStringLen(*pbsRest, nSplit);
  BSTR bsRest = SysAllocStringLen(*pbsRest + nRestStart, nLength - nRestStart);
  if (!bsToken || !bsRest) {
    SysFreeString(bsToken);
    SysFreeString(bsRest);
    return E_OUTOFMEMORY;
  }
  SysFreeString(*pbsRest);
  *pbsRest = bsRest;
  SysFreeString(*pbsToken);
  *pbsToken = bsToken;
  *pbLast = SysStringLen(bsRest) == 0;
  return S_OK;
}

#define QXFDT_FORMAT_MAX_CHARS 0x80000u

// A new BSTR of the formatted wide text (%s and %c take wide arguments).
// The buffer grows from the format's length + 512 by doubling steps up to
// 524,288 characters; a longer text gives E_FAIL.
inline HRESULT FormatFdtBSTR(BSTR* pbsResult, LPCWSTR pszFormat, ...) {
  QXFDT_TRACE_METHOD(L"FormatFdtBSTR");
  if (!pbsResult || !pszFormat) return E_POINTER;
  const size_t nFormatLength = std::wcslen(pszFormat);
  for (size_t nIncrement = 512;; nIncrement *= 2) {
    size_t nSize = nFormatLength + nIncrement;
    if (nSize > QXFDT_FORMAT_MAX_CHARS) nSize = QXFDT_FORMAT_MAX_CHARS;
    std::vector<wchar_t> buffer;
    try {
      buffer.resize(nSize);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    va_list args;
    va_start(args, pszFormat);
    int nWritten = _vsnwprintf(buffer.data(), nSize, pszFormat, args);
    va_end(args);
    if (nWritten >= 0 && static_cast<size_t>(nWritten) < nSize) {
      *pbsResult = SysAllocStringLen(buffer.data(), static_cast<UINT>(nWritten));
      return *pbsResult ? S_OK : E_OUTOFMEMORY;
    }
    if (nSize >= QXFDT_FORMAT_MAX_CHARS) return E_FAIL;
  }
}

namespace qxff_detail {

// What a value becomes in the argument list of FormatFdtBSTR: texts as
// pointers to their characters (never null), numbers unchanged.
inline const wchar_t* VarArg(const std::wstring& text) { return text.c_str(); }
inline const wchar_t* VarArg(const CComBSTR& text) { return text.m_str ? text.m_str : L""; }
inline const wchar_t* VarArg(const wchar_t* text) { return text ? text : L""; }
inline unsigned VarArg(bool b) { return b ? 1u : 0u; }
template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
T VarArg(T value) {
  return value;
}

}  // namespace qxff_detail

// Formats a template into a new BSTR; false when formatting fails.
template <class... TArgs>
bool FormatFFText(BSTR* pbsResult, LPCWSTR pszFormat, const TArgs&... args) {
  return SUCCEEDED(FormatFdtBSTR(pbsResult, pszFormat, qxff_detail::VarArg(args)...));
}

// The UUID as its 36-character upper-case text without braces.
inline HRESULT UuidToBSTR(const UUID* pUuid, BSTR* pbsResult) {
  QXFDT_TRACE_METHOD(L"UuidToBSTR");
  QXFDT_CHECK(pUuid != 0, E_POINTER);
  QXFDT_CHECK(pbsResult != 0, E_POINTER);
  RPC_CSTR pszText = nullptr;
  RPC_STATUS rpcstat = UuidToStringA(pUuid, &pszText);
  QXFDT_CHECK(0L == rpcstat, HRESULT_FROM_WIN32(static_cast<unsigned long>(rpcstat)));
  CComBSTR bsTemp(reinterpret_cast<LPCSTR>(pszText));
  RpcStringFreeA(&pszText);
  QXFDT_CHECK(bsTemp.m_str != 0, E_OUTOFMEMORY);
  bsTemp.ToUpper();
  *pbsResult = bsTemp.Detach();
  return S_OK;
}

// A fresh UUID as text; one unique to this computer only is accepted.
inline HRESULT CreateInvokeId(BSTR* pbsResult) {
  QXFDT_TRACE_METHOD(L"CreateInvokeId");
  UUID uuid;
  RPC_STATUS rpc_stat = UuidCreate(&uuid);
  QXFDT_CHECK((RPC_S_OK == rpc_stat) || (RPC_S_UUID_LOCAL_ONLY == rpc_stat), E_FAIL);
  HRESULT hRes = UuidToBSTR(&uuid, pbsResult);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return hRes;
}

// 0 when the 36-character text (either case, no braces) is a UUID, else
// the RPC status (RPC_S_INVALID_STRING_UUID); E_POINTER without a UUID.
inline RPC_STATUS BSTRToUuid(BSTR bsText, UUID* pbsResult) {
  QXFDT_TRACE_METHOD(L"BSTRToUuid");
  QXFDT_CHECK(0 != pbsResult, E_POINTER);
  std::string text = qxfdt_detail::Narrow(bsText);
  RPC_STATUS rpcstat = UuidFromStringA(reinterpret_cast<RPC_CSTR>(text.data()), pbsResult);
  QXFDT_ASSERT(0L == rpcstat);
  return rpcstat;
}

// Waits for the handle while removing, translating and dispatching the
// thread's messages. Each wait uses the whole time-out again; the call
// gives up once the time-out has passed since it began.
inline bool WaitWithMessageLoop(HANDLE hEvent, DWORD dwTimeout) {
  const DWORD dwStart = GetTickCount();
  for (;;) {
    DWORD dwResult = MsgWaitForMultipleObjects(1, &hEvent, FALSE, dwTimeout, QS_ALLINPUT);
    if (dwResult == WAIT_OBJECT_0 || dwResult == WAIT_ABANDONED_0) return true;
    if (dwResult == WAIT_FAILED) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (WaitForSingleObject(hEvent, 0) == WAIT_OBJECT_0) return true;
    }
    if (dwTimeout != INFINITE && GetTickCount() - dwStart >= dwTimeout) return false;
  }
}

// Waits until one of the handles is signalled, dispatching the thread's
// messages meanwhile. WAIT_OBJECT_0 + its index, WAIT_TIMEOUT once the
// time-out has passed since the call began, or WAIT_FAILED.
inline DWORD WaitAnyWithMessageLoop(DWORD nCount, const HANDLE* phHandles, DWORD dwTimeout) {
  const DWORD dwStart = GetTickCount();
  for (;;) {
    DWORD dwLeft = INFINITE;
    if (dwTimeout != INFINITE) {
      DWORD dwElapsed = GetTickCount() - dwStart;
      if (dwElapsed >= dwTimeout) {
        // The time is up: only the handles count, not further messages.
        DWORD dwLast = WaitForMultipleObjects(nCount, phHandles, FALSE, 0);
        if (dwLast >= WAIT_ABANDONED_0 && dwLast < WAIT_ABANDONED_0 + nCount) return dwLast - WAIT_ABANDONED_0;
        return dwLast;
      }
      dwLeft = dwTimeout - dwElapsed;
    }
    DWORD dwResult = MsgWaitForMultipleObjectsEx(nCount, phHandles, dwLeft, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (dwResult < WAIT_OBJECT_0 + nCount) return dwResult;
    if (dwResult >= WAIT_ABANDONED_0 && dwResult < WAIT_ABANDONED_0 + nCount) return dwResult - WAIT_ABANDONED_0;
    if (dwResult != WAIT_OBJECT_0 + nCount) return dwResult == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_FAILED;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// The local time as an automation date, in whole seconds.
inline DATE GetCurrentVariantTime() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  st.wMilliseconds = 0;
  DATE date = 0;
  SystemTimeToVariantTime(&st, &date);
  return date;
}

// True when both texts are equal character for character (case counts).
inline bool TagsEqual(BSTR bsTag1, BSTR bsTag2) {
  QXFDT_CHECK(bsTag1 != 0, false);
  QXFDT_CHECK(bsTag2 != 0, false);
  const UINT nLength = SysStringLen(bsTag1);
  return nLength == SysStringLen(bsTag2) && std::wmemcmp(bsTag1, bsTag2, nLength) == 0;
}

inline bool IsTagEqual(BSTR bsTag1, BSTR bsTag2) { return TagsEqual(bsTag1, bsTag2); }
