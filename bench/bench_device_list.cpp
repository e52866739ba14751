// What a refill of the DTM's device list costs: RefreshList on a full link
// (every node address from 16 to 255 live, each with its device DTM: 240
// merged rows) beside a bare fill of the same 240 rows into a list view
// (clear, then one insert and six texts and an image per row). The list is
// refilled on every change of the live list or the child DTMs, so it stays
// well under one frame (16 ms). The page reads a channel of this program
// that answers at once, so only the page's own work is measured; the
// scaled runs show that the refill grows with the number of rows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "DeviceList.h"
#include "baseline_ratio.h"
#include "ui/commctrl.h"
#include "ui/uitest.h"

namespace {

// A link of n stations from address 16 on, each with a device DTM at its
// address; every answer is made at once.
class CFullLink : public IFFH1Channel {
 public:
  LONG n = 240;
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) || riid == __uuidof(IFFH1Channel)) {
      *ppv = static_cast<IFFH1Channel*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(GetChildDtmCount)(LONG* pn) override {
    *pn = n;
    return S_OK;
  }
  STDMETHOD(GetChildDtmInfoByIndex)(LONG i, BSTR* pbsSysTag, BSTR* pbsDtmTag, BYTE* pbyNode, BYTE* pbyLink,
                                    BSTR* pbsPdTag, BSTR* pbsDevID) override {
    *pbsSysTag = SysAllocString((L"device-" + std::to_wstring(i)).c_str());
    *pbsDtmTag = SysAllocString((L"TT-" + std::to_wstring(100 + i) + L" DTM").c_str());
    *pbyNode = static_cast<BYTE>(16 + i);
    *pbyLink = 0;
    *pbsPdTag = SysAllocString((L"TT-" + std::to_wstring(100 + i)).c_str());
    *pbsDevID = SysAllocString((L"00ABCD0001-TT-" + std::to_wstring(1000000 + i)).c_str());
    return S_OK;
  }
  STDMETHOD(GetNumberOfDevices)(LONG* pn) override {
    *pn = n;
    return S_OK;
  }
  STDMETHOD(GetDeviceInfo)(LONG i, BYTE* pbyNode, BOOL* pbInUse, BSTR* pbsPdTag, BSTR* pbsDevID,
                           BYTE* pbyLink) override {
    *pbyNode = static_cast<BYTE>(16 + i);
    *pbInUse = FALSE;
    *pbsPdTag = SysAllocString((L"TT-" + std::to_wstring(100 + i)).c_str());
    *pbsDevID = SysAllocString((L"00ABCD0001-TT-" + std::to_wstring(1000000 + i)).c_str());
    *pbyLink = 0;
    return S_OK;
  }
  STDMETHOD(UpdateChildList)() override { return S_OK; }
  STDMETHOD(GetChildDtmInfoBySystemTag)(BSTR, BSTR*, BYTE*, BYTE*, BSTR*, BSTR*) override { return E_FAIL; }
  STDMETHOD(SetDeviceDtmInfo)(BSTR, BYTE, BYTE, BSTR, BSTR, BSTR) override { return E_FAIL; }
  STDMETHOD(GetAvailableAddresses)(VARIANT*) override { return E_FAIL; }
  STDMETHOD(SetAddress)(BYTE, BSTR, BSTR, BYTE) override { return E_FAIL; }
  STDMETHOD(GetDeviceInfoByNodeID)(BYTE, BSTR*, BSTR*) override { return E_FAIL; }
};

HWND TopWindow() {
  static HWND hTop = nullptr;
  if (!hTop)
    hTop = CreateWindowExW(0, L"Static", L"device list", WS_OVERLAPPEDWINDOW, 0, 0, 900, 400, nullptr, nullptr,
                           nullptr, nullptr);
  return hTop;
}

// The device list in a window of this program, reading the link.
class CListOnLink {
 public:
  CListOnLink() {
    ATL::CComObject<CDeviceList>* p = nullptr;
    ATL::CComObject<CDeviceList>::CreateInstance(&p);
    m_sp = p->GetUnknown();
    m_page = p;
    const RECT rc{0, 0, 820, 380};
    m_page->CreateControlWindow(TopWindow(), rc);
    m_page->InsertColumns(CDeviceList::kColumns);
    m_page->m_spChannel = &m_link;
  }
  ~CListOnLink() {
    m_page->m_spChannel.Release();
    if (m_page->m_hWnd) DestroyWindow(m_page->m_hWnd);
  }
  CFullLink m_link;
  CDeviceList* m_page = nullptr;

 private:
  CComPtr<IUnknown> m_sp;
};

void RefreshList(benchmark::State& state, LONG n) {
  CListOnLink list;
  list.m_link.n = n;
  for (auto _ : state) {
    list.m_page->RefreshList(false);
    QxUiProcessEvents();
  }
  if (ListView_GetItemCount(GetDlgItem(list.m_page->m_hWnd, IDC_LIST_Devices)) != n)
    state.SkipWithError("the list does not show every station");
  state.SetItemsProcessed(state.iterations() * n);
}

void RefreshListFullLink(benchmark::State& state) { RefreshList(state, 240); }
BENCHMARK(RefreshListFullLink)->Unit(benchmark::kMillisecond);

void RefreshListRows(benchmark::State& state) { RefreshList(state, static_cast<LONG>(state.range(0))); }
BENCHMARK(RefreshListRows)->Arg(30)->Arg(60)->Arg(120)->Arg(240)->Unit(benchmark::kMillisecond);

// The same 240 rows written straight into a list view of the same columns.
void BareFillFullLink(benchmark::State& state) {
  HWND hList = CreateWindowExW(0, L"SysListView32", L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 820, 300,
                               TopWindow(), nullptr, nullptr, nullptr);
  HIMAGELIST images = ImageList_Create(32, 16, ILC_COLOR24, 4, 3);
  (void)ListView_SetImageList(hList, images, LVSIL_SMALL);
  (void)ListView_SetExtendedListViewStyle(hList, LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_FULLROWSELECT);
  for (int c = 0; c < CDeviceList::kColumns; ++c) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 80;
    column.pszText = const_cast<LPWSTR>(L"column");
    (void)ListView_InsertColumn(hList, c, &column);
  }
  std::vector<std::vector<std::wstring>> rows;
  for (int i = 0; i < 240; ++i)
    rows.push_back({std::to_wstring(16 + i), L"", L"no", L"00", L"TT-" + std::to_wstring(100 + i) + L" DTM",
                    L"TT-" + std::to_wstring(100 + i), L"00ABCD0001-TT-" + std::to_wstring(1000000 + i)});
  for (auto _ : state) {
    (void)ListView_DeleteAllItems(hList);
    for (int i = 0; i < 240; ++i) {
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = i;
      item.pszText = const_cast<LPWSTR>(rows[i][0].c_str());
      item.lParam = i;
      (void)ListView_InsertItem(hList, &item);
      LVITEMW image{};
      image.mask = LVIF_IMAGE;
      image.iItem = i;
      image.iSubItem = 1;
      image.iImage = 2;
      (void)ListView_SetItem(hList, &image);
      for (int c = 2; c < CDeviceList::kColumns; ++c)
        ListView_SetItemText(hList, i, c, const_cast<LPWSTR>(rows[i][c].c_str()));
    }
    QxUiProcessEvents();
  }
  state.SetItemsProcessed(state.iterations() * 240);
  DestroyWindow(hList);
  ImageList_Destroy(images);
}
BENCHMARK(BareFillFullLink)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int result = qxbench::RunWithBaselineRatios(argc, argv, {{"RefreshListFullLink", "BareFillFullLink"}});
  DestroyWindow(TopWindow());
  CoUninitialize();
  return result;
}
