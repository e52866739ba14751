// A control's parameter map: entries that tie a DTM parameter to the dialog
// item that shows it, with its format and display status. Each control
// class declares its static table with BEGIN_PARAM_MAP / PARAM_ENTRY /
// END_PARAM_MAP; every control instance works on its own copy.
#pragma once

#include <vector>

#include "atl/atlcomcli.h"
#include "ui/winuser.h"

// Display status bits, kept per entry and by the DTM per parameter.
#define QXFDT_PS_WRITABLE 0x01u
#define QXFDT_PS_DIFFERS 0x02u
#define QXFDT_PS_INVALID 0x04u
#define QXFDT_PS_HIDDEN 0x08u
#define QXFDT_PS_PROTECTED 0x80u

// Entry flags of a mixed dialog.
#define QXFDT_PF_DATASET_IN_MIXED 0x100u
#define QXFDT_PF_ONLINE_ENTRY 0x200u

// Value types of a parameter (the parameter store defines the same).
#ifndef VALTYPE_DEFAULT
#define VALTYPE_DEFAULT 0
#define VALTYPE_ENUMERATION 1
#define VALTYPE_BITENUMERATION 2
#endif

// The id of the end entry.
#define QXFDT_PARID_END 0xFFFFFFFFu

class CActXParInfo {
 public:
  CActXParInfo() = default;
  CActXParInfo(DWORD dwParID, const char* szName, int nCtrlID, const char* szFormat)
      : m_dwParID(dwParID), m_szName(szName), m_nCtrlID(nCtrlID), m_szFormat(szFormat) {}
  virtual ~CActXParInfo() = default;
  CActXParInfo(const CActXParInfo&) = default;
  CActXParInfo& operator=(const CActXParInfo&) = default;

  bool IsEnd() const { return m_szName == nullptr; }

  DWORD m_dwParID = QXFDT_PARID_END;
  const char* m_szName = nullptr;  // null marks the end entry
  int m_nCtrlID = 0;               // 0: not shown
  const char* m_szFormat = nullptr;
  DWORD m_dwStatus = 0x71;
  BOOL m_bStatusMarker = FALSE;
  HWND m_hCtrlWnd = nullptr;
  HWND m_hMarkerWnd = nullptr;
  DWORD m_dwFlags = 0x80000000u;
  WORD m_wValueType = 0;
  CComVariant m_vEnumRange;
  DWORD m_dwStatusMask = 0xFFFFFFFFu;
  DWORD m_dwRefreshPeriod = 0;  // ms; 0: not refreshed
  int m_nUnitCtrlID = 0;
};

// The static table of a control class, ended by an entry without a name.
#define BEGIN_PARAM_MAP(theClass)                                        \
  static const std::vector<CActXParInfo>& GetParamMap() {               \
    static const std::vector<CActXParInfo> theMap = [] {                \
      std::vector<CActXParInfo> v;
#define PARAM_ENTRY(id, name, ctrl, format) v.emplace_back(id, name, ctrl, format);
#define END_PARAM_MAP() \
  v.emplace_back();     \
  return v;             \
  }();                  \
  return theMap;        \
  }
