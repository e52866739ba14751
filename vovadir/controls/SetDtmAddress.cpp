/*
 * Loads one child DTM's bus record into edit fields and writes the edited fields back through the
 * channel. Initialization takes the DTM's system tag from a parameter and keeps it in
 * m_bsDevDtmString. ApplyChanges uses that kept tag to name the record, so initialization has to
 * run first.
 */
#include "SetDtmAddress.h"

namespace {

const SqxFdtTranslationEntry kTranslation[] = {
    {119, "IDC_QXFDTPARAMIDENTCTRL"}, {138, "IDC_STATIC_DeviceDtmTag"}, {140, "IDC_STATIC_NodeID"},
    {142, "IDC_STATIC_LinkID"},       {144, "IDC_STATIC_DeviceID"}, {146, "IDC_STATIC_PdTag"},
    {1, "IDOK"},                      {2, "IDCANCEL"},              {0, nullptr},
};

}  // namespace

const SqxFdtTranslationEntry* CSetDtmAddress::GetTranslationTable() { return kTranslation; }

HRESULT CSetDtmAddress::OnActiveXInitialize(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess) {
  HRESULT hRes = Ex::OnActiveXInitialize(pParamHandler, pvbSuccess);
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(*pvbSuccess, E_FAIL);
  // Emptied first because CComPtr's operator& expects a null pointer; the check below then judges
  // the new search alone.
  m_spChannel.Release();
  qxFF_FindChannel(pParamHandler, &m_spChannel);
  QXFDT_CHECK(m_spChannel, E_POINTER);
  QXFDT_CHECK(m_spParamHandler, E_NOINTERFACE);
  // Without a DTM to edit the page opens with empty fields.
  CComVariant vTag;
  hRes = m_spParamHandler->GetParameterValue(CComVariant(static_cast<LONG>(QXFDT_PARID_NEW_DEVICE_SYSTEMTAG), VT_I4),
                                             &vTag);
  if (!QXFDT_ASSERT_TEXT_(SUCCEEDED(hRes) && vTag.vt == VT_BSTR,
                          "(((HRESULT)(hRes)) >= 0) && (VT_BSTR == ((&vTemp)->vt))"))
    return S_OK;
  // Kept apart from the fields on the page: the DTM tag shown there can be edited, while this key
  // must go on naming the same DTM.
  m_bsDevDtmString = vTag.bstrVal;
  BYTE byNode = 255, byLink = 0;
  CComBSTR bsDtmTag, bsPdTag, bsDevID;
  hRes = m_spChannel->GetChildDtmInfoBySystemTag(m_bsDevDtmString, &bsDtmTag, &byNode, &byLink, &bsPdTag, &bsDevID);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return S_OK;
  // A BSTR may be null for an empty text, so it is replaced by an empty string here and in the
  // fields below.
  SetDlgItemTextW(m_hWnd, IDC_EDIT_DtmTag, bsDtmTag.m_str ? bsDtmTag.m_str : L"");
  SetDlgItemInt(m_hWnd, IDC_EDIT_DtmNodeID, byNode, FALSE);
  SetDlgItemInt(m_hWnd, IDC_EDIT_DtmLinkID, byLink, FALSE);
  SetDlgItemTextW(m_hWnd, IDC_EDIT_DtmDeviceID, bsDevID.m_str ? bsDevID.m_str : L"");
  SetDlgItemTextW(m_hWnd, IDC_EDIT_DtmPdTag, bsPdTag.m_str ? bsPdTag.m_str : L"");
  return S_OK;
}

// Both numbers are read before the channel is called, so a bad link id also keeps a valid node id
// from being written. A failure of the channel is returned to the caller as it came.
HRESULT CSetDtmAddress::ApplyChanges() {
  QXFDT_CHECK(m_spChannel, E_UNEXPECTED);
  BYTE byNode = 0, byLink = 0;
  // A text that is no number from 0 to 255 (also one too long for 32 bits)
  // writes nothing; an empty field is 0.
  if (!qxFF_ReadByteField(m_hWnd, IDC_EDIT_DtmNodeID, &byNode) ||
      !qxFF_ReadByteField(m_hWnd, IDC_EDIT_DtmLinkID, &byLink))
    return E_FAIL;
  const CComBSTR bsTag(qxFF_ItemText(m_hWnd, IDC_EDIT_DtmTag).c_str());
  const CComBSTR bsDevID(qxFF_ItemText(m_hWnd, IDC_EDIT_DtmDeviceID).c_str());
  const CComBSTR bsPdTag(qxFF_ItemText(m_hWnd, IDC_EDIT_DtmPdTag).c_str());
  const HRESULT hRes = m_spChannel->SetDeviceDtmInfo(m_bsDevDtmString, byNode, byLink, bsTag, bsDevID, bsPdTag);
  QXFDT_ASSERT_TEXT_(SUCCEEDED(hRes),
                     "m_spChannel->SetDeviceDtmInfo(m_bsDevDtmString, (BYTE)nNodeID, (BYTE)nLinkID, bsTag, bsDevID, "
                     "bsPdTag)");
  return hRes;
}
