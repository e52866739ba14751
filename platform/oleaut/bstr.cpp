// BSTRs: a 32-bit byte count, the characters, then a terminator. A null
// BSTR stands for the empty text everywhere.
#include <cstdlib>
#include <cstring>

#include "../kernel/alloc_switch.h"
#include "oleaut/oleauto.h"

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);
// Room for a full wide terminator even after an odd byte count.
constexpr size_t kTail = 2 * sizeof(OLECHAR);
constexpr size_t kMaxBytes = 0x7FFFFFFFu - kPrefix - kTail;

BSTR AllocBytes(const void* pData, size_t cb) {
  if (cb > kMaxBytes || qx::AllocationRefused()) return nullptr;
  auto* pBlock = static_cast<unsigned char*>(std::malloc(kPrefix + cb + kTail));
  if (!pBlock) return nullptr;
  uint32_t cb32 = static_cast<uint32_t>(cb);
  std::memcpy(pBlock, &cb32, kPrefix);
  if (pData)
    std::memcpy(pBlock + kPrefix, pData, cb);
  else
    std::memset(pBlock + kPrefix, 0, cb);
  std::memset(pBlock + kPrefix + cb, 0, kTail);
  return reinterpret_cast<BSTR>(pBlock + kPrefix);
}

size_t CharsToBytes(size_t cch) { return cch > kMaxBytes / sizeof(OLECHAR) ? kMaxBytes + 1 : cch * sizeof(OLECHAR); }

}  // namespace

extern "C" {

BSTR WINAPI SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return AllocBytes(psz, CharsToBytes(std::wcslen(psz)));
}

BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui) { return AllocBytes(strIn, CharsToBytes(ui)); }

BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocBytes(psz, len); }

INT WINAPI SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  // The source may lie inside the old string: copy before freeing.
  BSTR bstrNew = SysAllocString(psz);
  if (psz && !bstrNew) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = bstrNew;
  return TRUE;
}

INT WINAPI SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (!pbstr) return FALSE;
  BSTR bstrNew = SysAllocStringLen(psz, len);
  if (!bstrNew) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = bstrNew;
  return TRUE;
}

void WINAPI SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(reinterpret_cast<unsigned char*>(bstrString) - kPrefix);
}

UINT WINAPI SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  uint32_t cb;
  std::memcpy(&cb, reinterpret_cast<unsigned char*>(bstr) - kPrefix, kPrefix);
  return cb;
}

UINT WINAPI SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }

}  // extern "C"
