// CString: the MFC string of TCHARs (wide here), formatted through the
// platform's one formatter with the Windows conventions.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <string>

#include "kernel/resources.h"  // LoadString is LoadStringW before this class names it
#include "kernel/types.h"

class CString {
 public:
  CString() = default;
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString(LPCWSTR text) : s_(text && !IS_INTRESOURCE(text) ? text : L"") {  // NOLINT: as MFC, implicit
    if (text && IS_INTRESOURCE(text)) LoadString(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)));
  }
  CString(LPCWSTR text, int length) : s_(text ? std::wstring(text, static_cast<size_t>(std::max(length, 0))) : L"") {}
  CString(const char* utf8);  // NOLINT: as MFC's conversion from narrow text
  CString(wchar_t ch, int repeat = 1) : s_(static_cast<size_t>(std::max(repeat, 0)), ch) {}  // NOLINT
  explicit CString(std::wstring s) : s_(std::move(s)) {}
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(LPCWSTR text) {
    s_ = text ? text : L"";
    return *this;
  }
  CString& operator=(wchar_t ch) {
    s_.assign(1, ch);
    return *this;
  }

  operator LPCWSTR() const { return s_.c_str(); }  // NOLINT: as MFC
  LPCWSTR GetString() const { return s_.c_str(); }
  const std::wstring& str() const { return s_; }
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  wchar_t GetAt(int i) const { return s_.at(static_cast<size_t>(i)); }
  void SetAt(int i, wchar_t ch) { s_.at(static_cast<size_t>(i)) = ch; }
  wchar_t operator[](int i) const { return GetAt(i); }

  CString& operator+=(const CString& other) {
    s_ += other.s_;
    return *this;
  }
  CString& operator+=(LPCWSTR text) {
    if (text) s_ += text;
    return *this;
  }
  CString& operator+=(wchar_t ch) {
    s_ += ch;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, LPCWSTR b) { return CString(a.s_ + (b ? b : L"")); }
  friend CString operator+(LPCWSTR a, const CString& b) { return CString((a ? std::wstring(a) : L"") + b.s_); }
  friend CString operator+(const CString& a, wchar_t b) { return CString(a.s_ + b); }

  int Compare(LPCWSTR other) const;
  int CompareNoCase(LPCWSTR other) const;
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, LPCWSTR b) { return a.s_ == (b ? b : L""); }
  friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
  friend bool operator!=(const CString& a, LPCWSTR b) { return !(a == b); }
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

  // printf-style with the Windows conventions (%s wide); an invalid format
  // leaves the string empty.
  void Format(LPCWSTR format, ...);
  void FormatV(LPCWSTR format, va_list args);
  void AppendFormat(LPCWSTR format, ...);
  // The string resource `id` of the resource module, in the thread's
  // interface language; FALSE (the string empty) when there is none.
  BOOL LoadString(UINT id);

  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  int Find(wchar_t ch, int start = 0) const;
  int Find(LPCWSTR sub, int start = 0) const;
  int ReverseFind(wchar_t ch) const;
  CString& MakeUpper();
  CString& MakeLower();
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();
  int Replace(LPCWSTR oldText, LPCWSTR newText);
  int Remove(wchar_t ch);
  int Insert(int index, LPCWSTR text);
  int Delete(int index, int count = 1);

  // Room for `minLength` characters to write into; ReleaseBuffer takes the
  // length up to the terminator (or the one given).
  LPWSTR GetBuffer(int minLength);
  LPWSTR GetBuffer() { return GetBuffer(GetLength()); }
  void ReleaseBuffer(int newLength = -1);
  LPWSTR GetBufferSetLength(int length);

 private:
  std::wstring s_;
};
