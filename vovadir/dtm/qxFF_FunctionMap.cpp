// The functions of the FF H1 communication DTM: its four pages and the
// maker's about view, each opened by the frame as a control.
#include "qxFFvovaDir.h"

namespace {

// Apart from the about view, these ids repeat the values in qxFF_Controls.h. The two sets must
// stay equal, or a function would name a class that the module does not register.
QX_DEFINE_GUID(CLSID_qxAboutView4, "F7A924FF-AC24-47EB-9AE2-AC81BF1DAC45");
QX_DEFINE_GUID(CLSID_DeviceList, "D496C927-FB88-45CC-BF65-D6862956BA71");
QX_DEFINE_GUID(CLSID_SetSlaveAddr, "F985E8D7-83B3-4177-854E-9281CF2A9853");
QX_DEFINE_GUID(CLSID_Configuration, "A0A44C03-66AF-4642-BE67-67C0BA9EF94A");
QX_DEFINE_GUID(CLSID_SetDtmAddress, "EC419B5D-3D39-438D-BC99-58771C98EDAF");

constexpr BYTE kEnabled = QXFDT_FS_ENABLED;
constexpr BYTE kEnabledHidden = QXFDT_FS_ENABLED | QXFDT_FS_HIDDEN;

// Fills one row by position, so the order here must follow the fields of SqxFdtFunctionInfo. The
// label is used twice, and the user level and operation phase are left unrestricted for every
// function.
SqxFdtFunctionInfo Entry(LONG nType, LONG nApplication, LONG nId, LPCWSTR pszLabel, LPCWSTR pszHelp, BYTE byStatus,
                         const CLSID* pClsid, LPCWSTR pszProgId, DWORD dwResizable) {
  return SqxFdtFunctionInfo{nType,    nApplication, nId,       pszLabel, pszLabel, pszHelp, L"",   byStatus,
                            QXFDT_USER_LEVEL_ANY, QXFDT_OPPHASE_ALWAYS, 0,      0,        0,       pClsid, pszProgId,
                            1,        dwResizable,  L"",       L"",      L"",      nullptr};
}

}  // namespace

const SqxFdtFunctionInfo* CqxFFvovaDir::GetFunctionMap() {
  // The third number is the function id, which is independent of the row order: Set Slave Address
  // is function 2 but stands third. The table is returned without a count, so the empty last row
  // marks its end and new rows go before it. It is static because callers receive a bare pointer.
  static const SqxFdtFunctionInfo kFunctions[] = {
      Entry(eActiveXFunction, 0, 5, L"About ...", L"Show information about DTM.", kEnabled, &CLSID_qxAboutView4,
            L"qxFDT.qxAboutView4", 0),
      Entry(eActiveXFunction, 0, 3, L"Device List", L"Show devices and child DTMs.", kEnabled, &CLSID_DeviceList,
            L"QxFF_VovaDIR.DeviceList", 1),
      Entry(eActiveXFunction, 0, 2, L"Set Slave Address", L"Change address of FF field device.", kEnabledHidden,
            &CLSID_SetSlaveAddr, L"QxFF_VovaDIR.SetSlaveAddr", 1),
      Entry(eStandardFunction, 4, 1, L"Configuration", L"Configure DTM settings.", kEnabled, &CLSID_Configuration,
            L"QxFF_VovaDIR.Configuration", 1),
      Entry(eActiveXFunction, 0, 4, L"Set DTM address", L"Set the address of a child DTM.", kEnabledHidden,
            &CLSID_SetDtmAddress, L"QxFF_VovaDIR.SetDtmAddress", 1),
      SqxFdtFunctionInfo{},
  };
  return kFunctions;
}
