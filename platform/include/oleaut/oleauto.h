// OLE Automation functions: BSTRs, VARIANTs with their conversions, dates,
// SAFEARRAYs. Windows' semantics, value for value.
#pragma once

#include "oleaut/oaidl.h"

// VariantChangeType(Ex) flags.
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_CALENDAR_HIJRI 0x08
#define VARIANT_LOCALBOOL 0x10
#define VARIANT_USE_NLS 0x80
#define VAR_TIMEVALUEONLY ((DWORD)0x00000001)
#define VAR_DATEVALUEONLY ((DWORD)0x00000002)
#define VAR_VALIDDATE ((DWORD)0x00000004)
#define VAR_CALENDAR_HIJRI ((DWORD)0x00000008)
#define VAR_LOCALBOOL ((DWORD)0x00000010)
#define VAR_FORMAT_NOSUBSTITUTE ((DWORD)0x00000020)
#define VAR_FOURDIGITYEARS ((DWORD)0x00000040)
#define LOCALE_USE_NLS 0x10000000
#define LOCALE_NOUSEROVERRIDE 0x80000000

// VarCmp results.
#define VARCMP_LT 0
#define VARCMP_EQ 1
#define VARCMP_GT 2
#define VARCMP_NULL 3

#define NORM_IGNORECASE 0x00000001

extern "C" {
// BSTR
BSTR WINAPI SysAllocString(const OLECHAR* psz);
BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui);
BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len);
INT WINAPI SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT WINAPI SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void WINAPI SysFreeString(BSTR bstrString);
UINT WINAPI SysStringLen(BSTR pbstr);
UINT WINAPI SysStringByteLen(BSTR bstr);

// VARIANT
void WINAPI VariantInit(VARIANTARG* pvarg);
HRESULT WINAPI VariantClear(VARIANTARG* pvarg);
HRESULT WINAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
HRESULT WINAPI VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
HRESULT WINAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);
HRESULT WINAPI VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                                   VARTYPE vt);
HRESULT WINAPI VarCmp(LPVARIANT pvarLeft, LPVARIANT pvarRight, LCID lcid, ULONG dwFlags);
HRESULT WINAPI VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID lcid, ULONG dwFlags);
HRESULT WINAPI VarBstrCat(BSTR bstrLeft, BSTR bstrRight, LPBSTR pbstrResult);

// Dates
INT WINAPI SystemTimeToVariantTime(const SYSTEMTIME* lpSystemTime, DOUBLE* pvtime);
INT WINAPI VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime);

// SAFEARRAY
SAFEARRAY* WINAPI SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* WINAPI SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* psa);
UINT WINAPI SafeArrayGetDim(SAFEARRAY* psa);
UINT WINAPI SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT WINAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT WINAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
HRESULT WINAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT WINAPI SafeArrayUnaccessData(SAFEARRAY* psa);
HRESULT WINAPI SafeArrayLock(SAFEARRAY* psa);
HRESULT WINAPI SafeArrayUnlock(SAFEARRAY* psa);
HRESULT WINAPI SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);
HRESULT WINAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
HRESULT WINAPI SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget);
HRESULT WINAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
HRESULT WINAPI SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut);
HRESULT WINAPI SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut);
HRESULT WINAPI SafeArrayAllocData(SAFEARRAY* psa);
HRESULT WINAPI SafeArrayDestroyDescriptor(SAFEARRAY* psa);
HRESULT WINAPI SafeArrayDestroyData(SAFEARRAY* psa);
}

// The VarXxxFromYyy matrix: targets I1, I2, I4, I8, UI1, UI2, UI4, UI8, R4,
// R8, CY, DATE, BSTR, BOOL, DEC from each of those sources and from DISPATCH.
#define QX_VAR_FROM_SOURCES(T, name)                                                           \
  HRESULT WINAPI Var##name##FromI1(CHAR cIn, T* pOut);                                        \
  HRESULT WINAPI Var##name##FromI2(SHORT sIn, T* pOut);                                       \
  HRESULT WINAPI Var##name##FromI4(LONG lIn, T* pOut);                                        \
  HRESULT WINAPI Var##name##FromI8(LONG64 i64In, T* pOut);                                    \
  HRESULT WINAPI Var##name##FromUI1(BYTE bIn, T* pOut);                                       \
  HRESULT WINAPI Var##name##FromUI2(USHORT uiIn, T* pOut);                                    \
  HRESULT WINAPI Var##name##FromUI4(ULONG ulIn, T* pOut);                                     \
  HRESULT WINAPI Var##name##FromUI8(ULONG64 ui64In, T* pOut);                                 \
  HRESULT WINAPI Var##name##FromR4(FLOAT fltIn, T* pOut);                                     \
  HRESULT WINAPI Var##name##FromR8(DOUBLE dblIn, T* pOut);                                    \
  HRESULT WINAPI Var##name##FromCy(CY cyIn, T* pOut);                                         \
  HRESULT WINAPI Var##name##FromDate(DATE dateIn, T* pOut);                                   \
  HRESULT WINAPI Var##name##FromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, T* pOut); \
  HRESULT WINAPI Var##name##FromBool(VARIANT_BOOL boolIn, T* pOut);                           \
  HRESULT WINAPI Var##name##FromDec(const DECIMAL* pdecIn, T* pOut);                          \
  HRESULT WINAPI Var##name##FromDisp(IDispatch* pdispIn, LCID lcid, T* pOut);




extern "C" {
QX_VAR_FROM_SOURCES(CHAR, I1)
QX_VAR_FROM_SOURCES(SHORT, I2)
QX_VAR_FROM_SOURCES(LONG, I4)
QX_VAR_FROM_SOURCES(LONG64, I8)
QX_VAR_FROM_SOURCES(BYTE, UI1)
QX_VAR_FROM_SOURCES(USHORT, UI2)
QX_VAR_FROM_SOURCES(ULONG, UI4)
QX_VAR_FROM_SOURCES(ULONG64, UI8)
QX_VAR_FROM_SOURCES(FLOAT, R4)
QX_VAR_FROM_SOURCES(DOUBLE, R8)
QX_VAR_FROM_SOURCES(CY, Cy)
QX_VAR_FROM_SOURCES(DATE, Date)
QX_VAR_FROM_SOURCES(VARIANT_BOOL, Bool)
QX_VAR_FROM_SOURCES(DECIMAL, Dec)

// BSTR targets take the locale and flags on every source, as on Windows.
HRESULT WINAPI VarBstrFromI1(CHAR cIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT WINAPI VarBstrFromI2(SHORT iVal, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT WINAPI VarBstrFromI4(LONG lIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT WINAPI VarBstrFromI8(LONG64 i64In, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT WINAPI VarBstrFromUI1(BYTE bVal, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT WINAPI VarBstrFromUI2(USHORT uiIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT WINAPI VarBstrFromUI4(ULONG ulIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT WINAPI VarBstrFromUI8(ULONG64 ui64In, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT WINAPI VarBstrFromR4(FLOAT fltIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT WINAPI VarBstrFromR8(DOUBLE dblIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT WINAPI VarBstrFromCy(CY cyIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT WINAPI VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT WINAPI VarBstrFromBool(VARIANT_BOOL boolIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT WINAPI VarBstrFromDec(const DECIMAL* pdecIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT WINAPI VarBstrFromDisp(IDispatch* pdispIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
}
