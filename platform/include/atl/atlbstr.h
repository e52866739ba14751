// CComBSTR: a BSTR that frees itself, with ATL's semantics. A null BSTR is
// an empty text. Include atl/atlcomcli.h.
//
// Stream form (ATL's): a 32-bit little-endian byte count that includes a
// 2-byte terminator, then the text as UTF-16LE and a zero character; a null
// text is the count 0 alone. Wide characters here are 32-bit, so the text is
// converted at this boundary and the bytes are what Windows writes.
#pragma once

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <new>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "atl/atlexcept.h"
#include "com/combase.h"
#include "kernel/utf.h"
#include "oleaut/oleauto.h"

namespace qx::atl {

// Largest byte count a stream may give for one text (ATL's limit).
constexpr ULONG kMaxStreamTextBytes = 0x100000;

inline BSTR AllocFromUtf8(const char* text) noexcept {
  try {
    std::wstring wide = Utf8ToWide(text);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Reads exactly cb bytes; a short read is E_FAIL.
inline HRESULT ReadExactly(IStream* pStream, void* pv, ULONG cb) {
  ULONG read = 0;
  HRESULT hr = pStream->Read(pv, cb, &read);
  if (FAILED(hr)) return hr;
  return read == cb ? S_OK : E_FAIL;
}

// Writes exactly cb bytes; a short write is STG_E_MEDIUMFULL.
inline HRESULT WriteExactly(IStream* pStream, const void* pv, ULONG cb) {
  ULONG written = 0;
  HRESULT hr = pStream->Write(pv, cb, &written);
  if (FAILED(hr)) return hr;
  return written == cb ? S_OK : STG_E_MEDIUMFULL;
}

inline ULONGLONG StreamPosition(IStream* pStream, bool* known) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER pos{};
  *known = SUCCEEDED(pStream->Seek(zero, STREAM_SEEK_CUR, &pos));
  return pos.QuadPart;
}

inline void SeekTo(IStream* pStream, ULONGLONG position) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(position);
  pStream->Seek(to, STREAM_SEEK_SET, nullptr);
}

// False when the stream tells its size and fewer than cb bytes remain.
inline bool MayHold(IStream* pStream, ULONGLONG position, ULONG cb) {
  STATSTG st;
  if (FAILED(pStream->Stat(&st, STATFLAG_NONAME))) return true;
  return st.cbSize.QuadPart >= position && st.cbSize.QuadPart - position >= cb;
}

// The text of a stream's string field; *pbstr is null for the count 0.
inline HRESULT ReadStreamText(IStream* pStream, BSTR* pbstr) {
  *pbstr = nullptr;
  BYTE count[4];
  HRESULT hr = ReadExactly(pStream, count, sizeof count);
  if (FAILED(hr)) return hr;
  ULONG cb = count[0] | (count[1] << 8) | (count[2] << 16) | (static_cast<ULONG>(count[3]) << 24);
  if (cb == 0) return S_OK;
  if (cb > kMaxStreamTextBytes) return E_ACCESSDENIED;
  if (cb < 2 || cb % 2) return E_FAIL;  // no room for the terminator, or half a UTF-16 unit
  bool known = false;
  ULONGLONG position = StreamPosition(pStream, &known);
  if (known && !MayHold(pStream, position, cb)) return E_FAIL;
  std::vector<BYTE> bytes(cb);
  hr = ReadExactly(pStream, bytes.data(), cb);
  if (FAILED(hr)) return hr;
  if (bytes[cb - 2] != 0 || bytes[cb - 1] != 0) return E_FAIL;
  std::wstring text = Utf16LeToWide(bytes.data(), cb - 2);
  *pbstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *pbstr ? S_OK : E_OUTOFMEMORY;
}

inline HRESULT WriteStreamText(IStream* pStream, BSTR text) {
  std::vector<BYTE> bytes(4, 0);
  if (text) {
    std::vector<uint8_t> utf16 = WideToUtf16Le(std::wstring_view(text, SysStringLen(text)));
    if (utf16.size() + 2 > 0xFFFFFFFFull) return E_INVALIDARG;  // beyond a 32-bit count
    ULONG cb = static_cast<ULONG>(utf16.size() + 2);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(cb >> (8 * i));
    bytes.insert(bytes.end(), utf16.begin(), utf16.end());
    bytes.insert(bytes.end(), {0, 0});
  }
  return WriteExactly(pStream, bytes.data(), static_cast<ULONG>(bytes.size()));
}

// Case mapping by Unicode rules, whatever the process locale.
inline OLECHAR MapCase(OLECHAR c, bool upper) noexcept {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  wint_t w = static_cast<wint_t>(c);
  if (unicode) return static_cast<OLECHAR>(upper ? towupper_l(w, unicode) : towlower_l(w, unicode));
  return static_cast<OLECHAR>(upper ? std::towupper(w) : std::towlower(w));
}

// Ordinal order of two texts, null as empty.
inline int CompareText(const OLECHAR* a, size_t na, const OLECHAR* b, size_t nb) {
  size_t n = std::min(na, nb);
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

}  // namespace qx::atl

class CComBSTR {
 public:
  BSTR m_str;

  CComBSTR() noexcept : m_str(nullptr) {}
  CComBSTR(decltype(nullptr)) noexcept : m_str(nullptr) {}
  // A text of nSize characters, all zero; 0 gives a null text.
  explicit CComBSTR(int nSize) : m_str(nullptr) {
    if (nSize < 0) AtlThrow(E_INVALIDARG);
    if (nSize > 0) AllocOrThrow(SysAllocStringLen(nullptr, static_cast<UINT>(nSize)));
  }
  CComBSTR(int nSize, LPCOLESTR sz) : m_str(nullptr) {
    if (nSize < 0) AtlThrow(E_INVALIDARG);
    if (nSize > 0) AllocOrThrow(SysAllocStringLen(sz, static_cast<UINT>(nSize)));
  }
  CComBSTR(LPCOLESTR pSrc) : m_str(nullptr) {
    if (pSrc) AllocOrThrow(SysAllocString(pSrc));
  }
  // Narrow text is in the ANSI code page, UTF-8 here.
  CComBSTR(LPCSTR pSrc) : m_str(nullptr) {
    if (pSrc) AllocOrThrow(qx::atl::AllocFromUtf8(pSrc));
  }
  // The braced text form of a GUID.
  explicit CComBSTR(REFGUID guid) : m_str(nullptr) {
    OLECHAR text[64];
    StringFromGUID2(guid, text, 64);
    AllocOrThrow(SysAllocString(text));
  }
  CComBSTR(const CComBSTR& src) : m_str(nullptr) {
    if (src.m_str) AllocOrThrow(src.Copy());
  }
  CComBSTR(CComBSTR&& src) noexcept : m_str(src.m_str) { src.m_str = nullptr; }
  ~CComBSTR() { SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& src) {
    if (m_str != src.m_str) Replace(src.m_str ? src.Copy() : nullptr, src.m_str != nullptr);
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& src) noexcept {
    if (this != std::addressof(src)) {
      SysFreeString(m_str);
      m_str = src.m_str;
      src.m_str = nullptr;
    }
    return *this;
  }
  CComBSTR& operator=(LPCOLESTR pSrc) {
    if (pSrc != m_str) Replace(pSrc ? SysAllocString(pSrc) : nullptr, pSrc != nullptr);
    return *this;
  }
  CComBSTR& operator=(LPCSTR pSrc) {
    Replace(pSrc ? qx::atl::AllocFromUtf8(pSrc) : nullptr, pSrc != nullptr);
    return *this;
  }
  CComBSTR& operator=(decltype(nullptr)) noexcept {
    Empty();
    return *this;
  }

  operator BSTR() const noexcept { return m_str; }
  BSTR* operator&() noexcept { return &m_str; }
  bool operator!() const noexcept { return m_str == nullptr; }

  unsigned int Length() const noexcept { return SysStringLen(m_str); }
  unsigned int ByteLength() const noexcept { return SysStringByteLen(m_str); }

  BSTR Copy() const noexcept {
    if (!m_str) return nullptr;
    return SysAllocStringByteLen(reinterpret_cast<const char*>(m_str), SysStringByteLen(m_str));
  }
  HRESULT CopyTo(BSTR* pbstr) const noexcept {
    if (!pbstr) return E_POINTER;
    *pbstr = Copy();
    return (!*pbstr && m_str) ? E_OUTOFMEMORY : S_OK;
  }
  // The destination is overwritten, not cleared: ATL's contract.
  HRESULT CopyTo(VARIANT* pvarDest) const noexcept {
    if (!pvarDest) return E_POINTER;
    pvarDest->vt = VT_BSTR;
    pvarDest->bstrVal = Copy();
    if (!pvarDest->bstrVal && m_str) {
      pvarDest->vt = VT_EMPTY;
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  void Attach(BSTR src) noexcept {
    if (m_str != src) {
      SysFreeString(m_str);
      m_str = src;
    }
  }
  BSTR Detach() noexcept {
    BSTR s = m_str;
    m_str = nullptr;
    return s;
  }
  void Empty() noexcept {
    SysFreeString(m_str);
    m_str = nullptr;
  }

  // Appending to a null text, even nothing, leaves an empty non-null one.
  HRESULT Append(LPCOLESTR lpsz, int nLen) noexcept {
    if (!lpsz || (m_str && nLen == 0)) return S_OK;
    if (nLen < 0) return E_INVALIDARG;
    UINT n1 = Length();
    if (static_cast<ULONGLONG>(n1) + static_cast<ULONGLONG>(nLen) > 0x3FFFFFFF) return E_OUTOFMEMORY;
    BSTR b = SysAllocStringLen(nullptr, n1 + static_cast<UINT>(nLen));
    if (!b) return E_OUTOFMEMORY;
    if (n1) std::wmemcpy(b, m_str, n1);
    if (nLen) std::wmemcpy(b + n1, lpsz, static_cast<size_t>(nLen));
    SysFreeString(m_str);
    m_str = b;
    return S_OK;
  }
  HRESULT Append(const CComBSTR& bstrSrc) noexcept {
    return Append(bstrSrc.m_str ? bstrSrc.m_str : L"", static_cast<int>(bstrSrc.Length()));
  }
  HRESULT Append(LPCOLESTR lpsz) noexcept { return lpsz ? Append(lpsz, static_cast<int>(std::wcslen(lpsz))) : S_OK; }
  HRESULT Append(LPCSTR lpsz) noexcept {
    if (!lpsz) return S_OK;
    CComBSTR wide;
    wide.m_str = qx::atl::AllocFromUtf8(lpsz);
    if (!wide.m_str) return E_OUTOFMEMORY;
    return Append(wide.m_str, static_cast<int>(wide.Length()));
  }
  HRESULT Append(wchar_t ch) noexcept { return Append(&ch, 1); }
  HRESULT Append(char ch) noexcept {
    const char text[2] = {ch, 0};
    return Append(text);
  }
  HRESULT AppendBSTR(BSTR p) noexcept {
    if (SysStringLen(p) == 0) return S_OK;
    return Append(p, static_cast<int>(SysStringLen(p)));
  }
  // Raw bytes after the text's own bytes (ATL's byte view of a BSTR).
  HRESULT AppendBytes(const char* lpsz, int nLen) noexcept {
    if (!lpsz || nLen == 0) return S_OK;
    if (nLen < 0) return E_INVALIDARG;
    UINT n1 = ByteLength();
    BSTR b = SysAllocStringByteLen(nullptr, n1 + static_cast<UINT>(nLen));
    if (!b) return E_OUTOFMEMORY;
    if (n1) std::memcpy(b, m_str, n1);
    std::memcpy(reinterpret_cast<char*>(b) + n1, lpsz, static_cast<size_t>(nLen));
    SysFreeString(m_str);
    m_str = b;
    return S_OK;
  }

  HRESULT ToLower() noexcept { return MapCase(false); }
  HRESULT ToUpper() noexcept { return MapCase(true); }

  CComBSTR& operator+=(const CComBSTR& bstrSrc) {
    HRESULT hr = AppendBSTR(bstrSrc.m_str);
    if (FAILED(hr)) AtlThrow(hr);
    return *this;
  }
  CComBSTR& operator+=(LPCOLESTR pszSrc) {
    HRESULT hr = Append(pszSrc);
    if (FAILED(hr)) AtlThrow(hr);
    return *this;
  }

  // Ordinal comparisons; a null text equals the empty one.
  bool operator==(const CComBSTR& other) const noexcept { return Compare(other.m_str, other.Length()) == 0; }
  bool operator!=(const CComBSTR& other) const noexcept { return !(*this == other); }
  bool operator<(const CComBSTR& other) const noexcept { return Compare(other.m_str, other.Length()) < 0; }
  bool operator>(const CComBSTR& other) const noexcept { return Compare(other.m_str, other.Length()) > 0; }
  bool operator==(LPCOLESTR psz) const noexcept { return Compare(psz, psz ? std::wcslen(psz) : 0) == 0; }
  bool operator!=(LPCOLESTR psz) const noexcept { return !(*this == psz); }
  bool operator<(LPCOLESTR psz) const noexcept { return Compare(psz, psz ? std::wcslen(psz) : 0) < 0; }
  bool operator>(LPCOLESTR psz) const noexcept { return Compare(psz, psz ? std::wcslen(psz) : 0) > 0; }
  bool operator==(decltype(nullptr)) const noexcept { return m_str == nullptr; }
  bool operator!=(decltype(nullptr)) const noexcept { return m_str != nullptr; }

  HRESULT WriteToStream(IStream* pStream) const noexcept {
    if (!pStream) return E_INVALIDARG;
    try {
      return qx::atl::WriteStreamText(pStream, m_str);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  // Replaces the text with the next one in the stream. On failure the text
  // is null and the stream stands where the field began.
  HRESULT ReadFromStream(IStream* pStream) noexcept {
    if (!pStream) return E_INVALIDARG;
    Empty();
    bool known = false;
    ULONGLONG start = qx::atl::StreamPosition(pStream, &known);
    HRESULT hr;
    try {
      hr = qx::atl::ReadStreamText(pStream, &m_str);
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr) && known) qx::atl::SeekTo(pStream, start);
    return hr;
  }

 private:
  void AllocOrThrow(BSTR b) {
    if (!b) AtlThrow(E_OUTOFMEMORY);
    m_str = b;
  }
  // Takes `b` in place of the text; a failed allocation (wanted && !b) throws.
  void Replace(BSTR b, bool wanted) {
    if (wanted && !b) AtlThrow(E_OUTOFMEMORY);
    SysFreeString(m_str);
    m_str = b;
  }
  int Compare(const OLECHAR* other, size_t otherLength) const noexcept {
    return qx::atl::CompareText(m_str, Length(), other ? other : L"", other ? otherLength : 0);
  }
  HRESULT MapCase(bool upper) noexcept {
    UINT n = Length();
    for (UINT i = 0; i < n; ++i) m_str[i] = qx::atl::MapCase(m_str[i], upper);
    return S_OK;
  }
};
