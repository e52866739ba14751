/*
 * Implements the DTM object's own part on top of the toolkit: its information documents, its
 * registration and the orderly release of its channels. The information document is a resource
 * template filled with folder paths, chosen by the frame's FDT version, whereas the device-type
 * identification is a constant text. Releasing walks the channel collection and handles one
 * channel after the other, waiting on an event for each that accepts the abort. The file also
 * holds the one compiled copy of the DTM's class templates.
 */
#include "qxFFvovaDir.h"

CqxFFvovaDir::CqxFFvovaDir() { OpenTraceLog(this); }

CqxFFvovaDir::~CqxFFvovaDir() { CloseTraceLog(this); }

STDMETHODIMP CqxFFvovaDir::DeviceDtmAdded(BSTR bsChildSystemTag) {
  OnDeviceDtmAdded(bsChildSystemTag);
  return S_OK;
}

HRESULT qxFF_UpdateClassRegistry(UINT nResId, REFCLSID clsid, const ATL::_ATL_CATMAP_ENTRY* pCatMap,
                                 BOOL bRegister) {
  // If removing the categories fails, the function returns before the script runs, so the class's
  // registry entries stay. When registering, pCatMap is not used here.
  if (!bRegister) {
    HRESULT hRes = ATL::AtlRegisterClassCategoriesHelper(clsid, pCatMap, FALSE);
    if (FAILED(hRes)) return hRes;
  }
  if (!ATL::_pAtlModule) return E_UNEXPECTED;
  return ATL::_pAtlModule->UpdateRegistryFromResource(nResId, bRegister);
}

namespace {

const wchar_t kDeviceTypeIdentification[] =
    L"<?xml version=\"1.0\"?>"
    L"<FDT xmlns=\"x-schema:DTMDeviceTypeIdentSchema.xml\" xmlns:ident=\"x-schema:DTMIdentSchema.xml\" "
    L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
    L"<DeviceIdentifications>"
    L"<DeviceIdentification ident:idDTMSupportLevel=\"specificSupport\" xmlns:ident=\"x-schema:DTMIdentSchema.xml\">"
    L"<IdBusProtocol ident:protocolSpecificName=\"FF\"/>"
    L"<IdBusProtocolVersion ident:protocolSpecificName=\"FF Revision\"/>"
    L"<IdManufacturer ident:protocolSpecificName=\"Velkor Technologies\"/>"
    L"<IdTypeID ident:protocolSpecificName=\"Device Type Code\"/>"
    L"<IdSoftwareRevision ident:protocolSpecificName=\"Software Revision\"/>"
    L"<IdHardwareRevision ident:protocolSpecificName=\"Hardware Revision\">"
    L"<ident:RegExpr match=\"[12].[0-9]\"/>"
    L"</IdHardwareRevision>"
    L"</DeviceIdentification>"
    L"</DeviceIdentifications>"
    L"</FDT>";

// The module whose resources hold the DtmInfo templates: the one this code is in.
HINSTANCE InformationModule() {
  // The address of this very function identifies the module, which also works inside a DLL, where
  // a lookup without a name would return the process's executable. The reference count is left
  // alone, so the handle must not be freed.
  HMODULE hModule = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&InformationModule), &hModule);
  return hModule;
}

}  // namespace

// The folder paths come from the registry and go into attributes escaped.
STDMETHODIMP CqxFFvovaDir::GetInformation(BSTR* pbsResult) {
  QXFDT_TRACE_METHOD(L"CqxFFvovaDir::GetInformation()");
  const EqxFdtDtmState eState = m_eDtmState;
  // The state is tested before the pointer. S_FALSE is a success code and leaves *pbsResult unset,
  // so a caller must compare with S_OK and not merely use SUCCEEDED.
  QXFDT_CHECK(eState >= dsNEWENABLED && eState <= dsONLINE, S_FALSE);
  QXFDT_CHECK(pbsResult != 0, E_INVALIDARG);
  const bool bFdt121 = m_vsFdtFrameVersion == vsFDT_1_2_1;
  CComBSTR bsTemplate;
  HRESULT hRes = GetHtmlResource(bFdt121 ? 2011 : 2010, &bsTemplate, InformationModule());
  if (FAILED(hRes)) return E_FAIL;
  CComBSTR bsFolder;
  GetMainTranslationPath(&bsFolder);
  std::wstring folder(bsFolder.m_str ? bsFolder.m_str : L"");
  std::wstring icon, schemas;
  try {
    // The names are appended directly, so the folder path has to end with a separator. Running out
    // of memory here becomes an HRESULT, because an exception must not cross the COM boundary.
    icon = XmlEscape(CComBSTR((folder + L"qxFFvovaDIR.ico").c_str()));
    schemas = XmlEscape(CComBSTR((folder + L"FF_XML_Schemas").c_str()));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  CComBSTR bsResult;
  // The arguments must match the placeholders of the chosen template: 2011 takes the schema folder
  // before the icon, 2010 takes no schema folder at all.
  if (bFdt121)
    hRes = FormatFdtBSTR(&bsResult, bsTemplate, L"1.0.0.0", L"2014-09-23", schemas.c_str(), icon.c_str());
  else
    hRes = FormatFdtBSTR(&bsResult, bsTemplate, L"1.0.0.0", L"2014-09-23", icon.c_str());
  if (FAILED(hRes)) return hRes;
  *pbsResult = bsResult.Detach();
  return S_OK;
}

STDMETHODIMP CqxFFvovaDir::GetDeviceTypeIdentification(BSTR, BSTR, BSTR* response) {
  QXFDT_CHECK(response != 0, E_INVALIDARG);
  *response = SysAllocString(kDeviceTypeIdentification);
  return *response ? S_OK : E_OUTOFMEMORY;
}

// The channel gets its own copy of the handle and closes it when it has
// signalled, so a signal after our wait ended reaches no other object.
BOOL CqxFFvovaDir::ReleaseChannels() {
  QXFDT_TRACE_METHOD(L"CqxFFvovaDir::ReleaseChannels()");
  CComPtr<IDtmChannel> spDtmChannel = QueryOwn<IDtmChannel>();
  if (!spDtmChannel) return TRUE;
  CComPtr<IChannelCollection> spChannels;
  if (FAILED(spDtmChannel->GetChannels(&spChannels)) || !spChannels) return TRUE;
  LONG lCount = 0;
  if (FAILED(spChannels->get_Count(&lCount))) return TRUE;
  // The collection counts from 1. A missing item ends the walk, while an item without the base
  // channel interface is merely skipped.
  for (LONG i = 1; i <= lCount; ++i) {
    CComVariant vIndex(i, VT_I4);
    CComPtr<IDispatch> spFdtChannel;
    spChannels->get_Item(vIndex, &spFdtChannel);
    if (!QXFDT_ASSERT(spFdtChannel)) break;
    CComQIPtr<IqxFdtBaseChannel> spChannel(spFdtChannel);
    if (!QXFDT_ASSERT(spChannel)) continue;
    CComVariant vState;
    if (FAILED(spChannel->GetChannelState(&vState)) || FAILED(vState.ChangeType(VT_UI4))) continue;
    // State 0 means there is nothing to abort, so the channel gets no message and costs no waiting
    // time.
    if (vState.ulVal == 0) continue;
    HANDLE hReleased = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!QXFDT_ASSERT(hReleased)) continue;
    HANDLE hChannelCopy = nullptr;
    if (!QXFDT_ASSERT(DuplicateHandle(GetCurrentProcess(), hReleased, GetCurrentProcess(), &hChannelCopy, 0, FALSE,
                                      DUPLICATE_SAME_ACCESS))) {
      CloseHandle(hReleased);
      continue;
    }
    // The handle travels as a 32-bit number. Windows handles have no more than 32 significant
    // bits, so the cast loses nothing in a 64-bit process either.
    CComVariant vEvent(static_cast<ULONG>(reinterpret_cast<UINT_PTR>(hChannelCopy)), VT_UI4);
    HRESULT hRes = spChannel->PostChannelMessage(CComVariant(QXFDT_CHMSG_ABORT_ALL, VT_UI4), vEvent);
    // Once the message is accepted, the copy belongs to the channel; if it is refused, nobody else
    // will close it, so that happens here. The wait applies per channel: with the default of 2000
    // ms, three silent channels hold up the release for about six seconds.
    if (SUCCEEDED(hRes))
      WaitWithMessageLoop(hReleased, m_dwReleaseChannelWait);
    else
      CloseHandle(hChannelCopy);
    CloseHandle(hReleased);
  }
  return TRUE;
}

#define QXFF_INSTANTIATE_TEMPLATE(...) template class __VA_ARGS__;
// These definitions answer the extern template declarations at the end of the header; a template
// missing from the shared list gets neither. The macro is variadic because the commas between
// template arguments would otherwise split them into several macro arguments.
QXFF_VOVADIR_TEMPLATES(QXFF_INSTANTIATE_TEMPLATE)
#undef QXFF_INSTANTIATE_TEMPLATE
