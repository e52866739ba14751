// A control of the tests' own on the toolkit's control layer: dialog 900
// with one item of every kind a parameter is shown in (edit, static, combo
// box, list boxes, check boxes, progress bar, unit texts, apply button), and
// a map over parameters of every type the fake handler holds.
#pragma once

#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "qxFDT_ActiveXTranslationImpl.h"
#include "qxFDT_BaseActiveXImplEx.h"

namespace qxparamtest {

QX_DEFINE_GUID(CLSID_ParamTestControl, "5C7B1D2E-8A41-4F6B-9E3D-0A1B2C3D4E5F");

// Parameters and their items.
enum : DWORD {
  kNumber = 1,      // VT_UI4 "%u", 0..100, unit "mbar"
  kEnum = 2,        // enumeration shown in a static and a combo box
  kBitsList = 3,    // bit enumerations in a list box, a static, an edit
  kBitsStatic = 4,
  kBitsEdit = 5,
  kFloat = 6,       // VT_R4 "%.2f"
  kDouble = 7,      // VT_R8 "%.3f"
  kText = 8,        // VT_BSTR
  kBytes = 9,       // VT_ARRAY|VT_UI1
  kFlag = 10,       // VT_BOOL check box
  kFlagByte = 11,   // VT_UI1 check box
  kLevel = 12,      // VT_UI1 progress bar
  kPressure = 14,   // unit from parameter 15
  kUnitChoice = 15,
  kDevice = 16,     // a value from the device
  kEnumScanned = 17,  // enumeration with a format
  kEnumList = 18,   // enumeration in a list box
  kMasked = 19,
};
enum : int {
  IDC_Number = 1001,
  IDC_NumberUnit = 1101,
  IDC_EnumStatic = 1002,
  IDC_EnumCombo = 1003,
  IDC_BitsList = 1004,
  IDC_BitsStatic = 1005,
  IDC_BitsEdit = 1006,
  IDC_Float = 1007,
  IDC_Double = 1008,
  IDC_Text = 1009,
  IDC_Bytes = 1010,
  IDC_Flag = 1011,
  IDC_FlagByte = 1012,
  IDC_Level = 1013,
  IDC_Pressure = 1014,
  IDC_PressureUnit = 1114,
  IDC_Device = 1016,
  IDC_EnumScanned = 1017,
  IDC_EnumList = 1018,
  IDC_Masked = 1019,
  IDC_Apply = 1020,
};

class ATL_NO_VTABLE CParamTestControl
    : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
      public CqxFDT_ActiveXTranslationImpl<CParamTestControl, &CLSID_ParamTestControl>,
      public CqxFDT_BaseActiveXImplEx<CParamTestControl>,
      public CqxFDT_IDtmActiveXControlImpl<CParamTestControl> {
 public:
  enum { IDD = 900 };
  using Ex = CqxFDT_BaseActiveXImplEx<CParamTestControl>;

  BEGIN_COM_MAP(CParamTestControl)
  COM_INTERFACE_ENTRY(IqxFdtActiveX4)
  COM_INTERFACE_ENTRY2(IDispatch, IqxFdtActiveX4)
  COM_INTERFACE_ENTRY(IqxFDTParamGroupDisplayEvent)
  COM_INTERFACE_ENTRY(IqxFdtActiveXInfo)
  COM_INTERFACE_ENTRY(IDtmActiveXControl)
  COM_INTERFACE_ENTRY(IOleObject)
  COM_INTERFACE_ENTRY(IOleInPlaceObject)
  COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObject)
  END_COM_MAP()

  BEGIN_MSG_MAP(CParamTestControl)
  CHAIN_MSG_MAP(Ex)
  END_MSG_MAP()

  BEGIN_DLGRESIZE_MAP(CParamTestControl)
  END_DLGRESIZE_MAP()

  static const std::vector<CActXParInfo>& GetParamMap() {
    static const std::vector<CActXParInfo> theMap = [] {
      std::vector<CActXParInfo> v;
      auto add = [&v](DWORD id, const char* name, int ctrl, const char* format, DWORD flags = 0,
                      BOOL marker = FALSE, int unit = 0) -> CActXParInfo& {
        v.emplace_back(id, name, ctrl, format);
        v.back().m_dwFlags = flags;
        v.back().m_bStatusMarker = marker;
        v.back().m_nUnitCtrlID = unit;
        return v.back();
      };
      add(kNumber, "Number", IDC_Number, "%u", 0, TRUE, IDC_NumberUnit);
      add(kEnum, "Enum", IDC_EnumStatic, "", 0, TRUE);
      add(kEnum, "Enum", IDC_EnumCombo, "");
      add(kBitsList, "BitsList", IDC_BitsList, "", 0, TRUE);
      add(kBitsStatic, "BitsStatic", IDC_BitsStatic, "");
      add(kBitsEdit, "BitsEdit", IDC_BitsEdit, "");
      add(kFloat, "Float", IDC_Float, "%.2f");
      add(kDouble, "Double", IDC_Double, "%.3f");
      add(kText, "Text", IDC_Text, "%s");
      add(kBytes, "Bytes", IDC_Bytes, "");
      add(kFlag, "Flag", IDC_Flag, "%d");
      add(kFlagByte, "FlagByte", IDC_FlagByte, "%u");
      add(kLevel, "Level", IDC_Level, "%u", 0x8, TRUE);
      add(kPressure, "Pressure", IDC_Pressure, "%u", 0, FALSE, IDC_PressureUnit);
      add(kDevice, "Device", IDC_Device, "%u", QXFDT_PF_ONLINE_ENTRY);
      add(kEnumScanned, "EnumScanned", IDC_EnumScanned, "%d");
      add(kEnumList, "EnumList", IDC_EnumList, "");
      add(kMasked, "Masked", IDC_Masked, "%u", 0x80000000u).m_dwStatusMask = QXFDT_PS_WRITABLE;
      v.emplace_back();
      return v;
    }();
    return theMap;
  }

  // No texts of its own: only the parameter items take the language.
  static const SqxFdtTranslationEntry* GetTranslationTable() {
    static const SqxFdtTranslationEntry table[] = {{0, nullptr}};
    return table;
  }

  CParamTestControl() { m_nApplyButtonID = IDC_Apply; }
  HRESULT ApplyChanges() { return S_OK; }
};

}  // namespace qxparamtest
