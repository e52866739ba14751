// The test control on the offscreen platform, in a frame window of the test
// thread, bound to a fake parameter handler with a parameter of every kind.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ParamTestControl.h"
#include "kernel/locale.h"
#include "param_handler_fake.h"
#include "support/ui_test.h"
#include "ui/commctrl.h"

namespace qxparamtest {

inline void DefineParameters(CFakeParamHandler& h) {
  auto& number = h.params[kNumber];
  number.vt = VT_UI4;
  number.value = CComVariant(42u);
  number.min = CComVariant(0u);
  number.max = CComVariant(100u);
  number.unit = CComVariant(L"mbar");
  const CComVariant levels = EnumRange({L"1;Low", L"2;LowLow", L"3;High"});
  auto& e = h.params[kEnum];
  e.vt = VT_UI1;
  e.value = CComVariant(BYTE(2));
  e.valueType = VALTYPE_ENUMERATION;
  e.enumRange = levels;
  const CComVariant bits = EnumRange({L"0;None", L"1;A", L"4;B", L"5;AB"});
  for (DWORD id : {kBitsList, kBitsStatic, kBitsEdit}) {
    auto& b = h.params[id];
    b.vt = VT_UI4;
    b.value = CComVariant(5u);
    b.valueType = VALTYPE_BITENUMERATION;
    b.enumRange = bits;
  }
  h.params[kFloat].vt = VT_R4;
  h.params[kFloat].value = CComVariant(3.14f);
  h.params[kDouble].vt = VT_R8;
  h.params[kDouble].value = CComVariant(2.5);
  h.params[kText].vt = VT_BSTR;
  h.params[kText].value = CComVariant(L"hello");
  h.params[kBytes].vt = VT_ARRAY | VT_UI1;
  h.params[kBytes].value = Bytes({0x01, 0xAB});
  h.params[kFlag].vt = VT_BOOL;
  h.params[kFlag].value = CComVariant(true);
  h.params[kFlagByte].vt = VT_UI1;
  h.params[kFlagByte].value = CComVariant(BYTE(1));
  h.params[kLevel].vt = VT_UI1;
  h.params[kLevel].value = CComVariant(BYTE(40));
  h.params[kPressure].vt = VT_UI4;
  h.params[kPressure].value = CComVariant(7u);
  h.params[kPressure].unit = CComVariant(static_cast<unsigned>(kUnitChoice), VT_UI4);
  auto& unitChoice = h.params[kUnitChoice];
  unitChoice.vt = VT_UI1;
  unitChoice.value = CComVariant(BYTE(2));
  unitChoice.valueType = VALTYPE_ENUMERATION;
  unitChoice.enumRange = EnumRange({L"1;mbar", L"2;bar"});
  auto& device = h.params[kDevice];
  device.vt = VT_UI4;
  device.value = CComVariant(5u);
  device.kind = 1;
  device.device = CComVariant(9u);
  auto& scanned = h.params[kEnumScanned];
  scanned.vt = VT_I4;
  scanned.value = CComVariant(3);
  scanned.valueType = VALTYPE_ENUMERATION;
  scanned.enumRange = levels;
  auto& list = h.params[kEnumList];
  list.vt = VT_UI1;
  list.value = CComVariant(BYTE(3));
  list.valueType = VALTYPE_ENUMERATION;
  list.enumRange = levels;
  h.params[kMasked].vt = VT_UI4;
  h.params[kMasked].value = CComVariant(1u);
}

// An addressed message's data: the parameter id and the value.
inline CComVariant Addressed(DWORD id, const CComVariant& value) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  LONG i = 0;
  CComVariant vId(id, VT_UI4);
  SafeArrayPutElement(psa, &i, &vId);
  i = 1;
  SafeArrayPutElement(psa, &i, const_cast<CComVariant*>(&value));
  CComVariant v;
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = psa;
  return v;
}

class ParamControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    handler_ = MakeFakeHandler();
    ASSERT_TRUE(handler_);
    DefineParameters(*handler_);
    frame_ = CreateWindowExW(0, L"Static", L"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 720, 560, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, frame_);
    ASSERT_EQ(S_OK, ATL::CComObject<CParamTestControl>::CreateInstance(&control_));
    control_->AddRef();
  }
  void TearDown() override {
    if (control_) {
      VARIANT_BOOL vb = VARIANT_FALSE;
      if (opened_) control_->ActiveX_Release(&vb);
    }
    if (IsWindow(frame_)) DestroyWindow(frame_);
    uitest::Pump();
    if (control_) control_->Release();
    handler_.Release();
    QxResetLocaleSeparators();
    CoUninitialize();
  }

  // Creates the page's window and binds it to the handler as a dialog of
  // the type given.
  void Open(DWORD dialogType = QXFDT_DT_OFFLINE) {
    RECT rc{0, 0, 700, 540};
    page_ = control_->CreateControlWindow(frame_, rc);
    ASSERT_NE(nullptr, page_);
    control_->SetDialogType(dialogType);
    VARIANT_BOOL vb = VARIANT_FALSE;
    ASSERT_EQ(S_OK, control_->ActiveX_Initialize(static_cast<IqxFdtParameterHandler4*>(handler_.p), &vb));
    ASSERT_EQ(VARIANT_TRUE, vb);
    opened_ = true;
  }

  HWND Item(int id) const { return GetDlgItem(page_, id); }
  std::wstring Text(int id) const { return uitest::TextOf(Item(id)); }
  void SetText(int id, const std::wstring& text) { SetDlgItemTextW(page_, id, text.c_str()); }
  LONG Index(DWORD id) const { return control_->GetParamIndex(id); }
  DWORD Status(DWORD id) const { return control_->m_vecParInfo[Index(id)].m_dwStatus; }
  CComVariant Read(DWORD id, HRESULT* phr = nullptr) {
    CComVariant v;
    HRESULT hr = control_->ReadParameterDisplayByID(id, &v);
    if (phr) *phr = hr;
    return v;
  }
  // The user level message of a non-observer.
  void AsOperator() {
    control_->ActiveXMessage(CComVariant(QXFDT_AXMSG_USER_LEVEL, VT_UI4), CComVariant(2));
  }

  CComPtr<ATL::CComObject<CFakeParamHandler>> handler_;
  ATL::CComObject<CParamTestControl>* control_ = nullptr;
  HWND frame_ = nullptr;
  HWND page_ = nullptr;
  bool opened_ = false;
};

}  // namespace qxparamtest
