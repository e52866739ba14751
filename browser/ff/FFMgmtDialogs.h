// The management dialogs of an FF device: stack capabilities, the VCR list
// with its static entries, and the SMIB. Each connects to the management
// VFD under a request id of its own and reads one object per confirmation.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "FFDialogs.h"
#include "FFFrames.h"
#include "mfc/afxcmn.h"
#include "resource.h"

// Value texts of the management objects.
CString FFTimeText(DWORD units);  // 1/32 ms; all ones: "---"
CString FFLinkAddressText(DWORD address);
// A link address typed as "12.248" or "0000-12.248"; false when it is not one.
bool ParseFFLinkAddress(const CString& text, DWORD* address);

// A reading dialog: connect to the management VFD on initialisation, then
// the header; `OnHeader` and `OnData` go on from there.
class CFFReadingDlg : public CFFDeviceDlg {
 public:
  CFFReadingDlg(UINT idd, CFFDeviceNode* device, CWnd* pParent = nullptr);
  void OnReport(const BYTE* frame) override;
  // Release and free the id: reading is over.
  void Finish() { EndExchange(); }
  bool Reading() const { return m_nRequestId != 255; }

 protected:
  BOOL OnInitDialog() override;
  // The SM directory's index from the OD header; false ends the reading.
  virtual bool OnHeader(WORD smDirectory) = 0;
  virtual bool OnData(fff::Bytes pdu) = 0;
  void Read(WORD index);
  // Sends what the connection was made for; the header read by default.
  virtual void OnConnected();

  WORD m_wSmDirectory = 0;
  bool m_bAwaitHeader = false;
};

class CStackCapabilitiesDlg : public CFFReadingDlg {
 public:
  explicit CStackCapabilitiesDlg(CFFDeviceNode* device, CWnd* pParent = nullptr) : CFFReadingDlg(IDD_STACK_CAPABILITIES, device, pParent) {}

 protected:
  bool OnHeader(WORD smDirectory) override;
  bool OnData(fff::Bytes pdu) override;
  int m_nStep = 0;
};

class CVcrStaticEntryDlg : public CDialog {
 public:
  CVcrStaticEntryDlg(const std::array<BYTE, 44>& entry, CWnd* pParent = nullptr);
  std::array<BYTE, 44> m_Entry;
  bool m_bChanged = false;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
};

class CVcrListDlg : public CFFReadingDlg {
 public:
  explicit CVcrListDlg(CFFDeviceNode* device, CWnd* pParent = nullptr) : CFFReadingDlg(IDD_VCR_LIST, device, pParent) {}
  struct Entry {
    WORD index;
    std::array<BYTE, 44> bytes;
  };
  // Opens VCR Static Entry for row `row`; a change is written to the device.
  void EditRow(int row);

  std::vector<Entry> m_Entries;
  WORD m_wListIndex = 0;
  WORD m_wObjectCount = 0;

 protected:
  BOOL OnInitDialog() override;
  bool OnHeader(WORD smDirectory) override;
  bool OnData(fff::Bytes pdu) override;
  void OnConnected() override;
  afx_msg void OnEdit();
  afx_msg void OnDblClk(NMHDR* pNMHDR, LRESULT* pResult);
  void AddRow(const Entry& entry);

  int m_nStep = 0;
  bool m_bWriting = false;
  Entry m_Edited{};
  CListCtrl m_List;
  DECLARE_MESSAGE_MAP()
};

class CSmibDlg : public CFFReadingDlg {
 public:
  explicit CSmibDlg(CFFDeviceNode* device, CWnd* pParent = nullptr) : CFFReadingDlg(IDD_SMIB, device, pParent) {}
  struct PlanEntry {
    WORD index;
    int control;
    BYTE length;
  };
  static constexpr size_t kMaxPlan = 98;
  // The read plan from the SM directory's data (at least 32 bytes).
  static std::vector<PlanEntry> BuildPlan(fff::Bytes directory);

  std::vector<PlanEntry> m_Plan;

 protected:
  BOOL OnInitDialog() override;
  bool OnHeader(WORD smDirectory) override;
  bool OnData(fff::Bytes pdu) override;
  void Show(const PlanEntry& entry, fff::Bytes data);
  size_t m_nNext = 0;
  bool m_bDirectory = true;
  CListCtrl m_Vfds;
  CListCtrl m_Schedule;
};
