// The FF device dialogs: link-master settings of a channel, a device's new
// node address and PD tag, and the base of the dialogs that talk to a
// device over FMS while they are open.
#pragma once

#include <string>

#include "BlockProfiles.h"
#include "FFChannelNode.h"
#include "FFFrames.h"
#include "mfc/afxcmn.h"
#include "mfc/afxwin.h"

class CFFDeviceNode;

class CLinkMasterDlg : public CDialog {
 public:
  explicit CLinkMasterDlg(const FFLinkSettings& settings, CWnd* pParent = nullptr);
  enum { IDD = 188 };
  FFLinkSettings m_Settings;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  afx_msg void OnDefault();
  DECLARE_MESSAGE_MAP()
};

class CChangeNodeIdDlg : public CDialog {
 public:
  explicit CChangeNodeIdDlg(int address, CWnd* pParent = nullptr);
  enum { IDD = 181 };
  int m_nAddress;
  int m_bClearAddress = 0;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  afx_msg void OnClearAddress();
  DECLARE_MESSAGE_MAP()
};

class CPdTagDlg : public CDialog {
 public:
  CPdTagDlg(const std::string& deviceId, const std::string& pdTag, CWnd* pParent = nullptr);
  enum { IDD = 182 };
  CString m_strDeviceId;
  CString m_strPdTag;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
};

// A dialog that holds a request id of the device's channel while it is
// open. The device hands it the confirmations of that id; when the device
// goes first, the dialog is told (DeviceGone) and closes.
class CFFDeviceDlg : public CDialog {
 public:
  CFFDeviceDlg(UINT idd, CFFDeviceNode* device, CWnd* pParent = nullptr);
  // Connects to `selector` under a request id of its own; false (with a
  // message) when no id is free.
  bool Connect(BYTE selector);
  // A confirmation of this dialog's request id.
  virtual void OnReport(const BYTE* frame) = 0;
  void DeviceGone();
  // Release and free the id.
  void EndExchange();

  CFFDeviceNode* m_pDevice;
  BYTE m_nRequestId = 255;

 protected:
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()
};

// The parameters of a block with their types and values, read from the
// function-block VFD one object after another.
class CViewObjectDlg : public CFFDeviceDlg {
 public:
  CViewObjectDlg(CFFDeviceNode* device, const CString& name, WORD odIndex, WORD parameters, WORD profile,
                 CWnd* pParent = nullptr);
  void OnReport(const BYTE* frame) override;
  bool Reading() const { return m_nRequestId != 255; }

  CString m_strName;
  WORD m_wOdIndex;
  WORD m_wParameters;
  WORD m_wProfile;
  WORD m_wRow = 0;

 protected:
  BOOL OnInitDialog() override;
  // Takes one answer; false ends the reading.
  bool OnData(fff::Bytes pdu);
  void AskDescription();
  // The row of a standard block's parameter from the profile's list.
  bool AddKnownRow(const BlockParameter& known);
  bool AskStructure();
  bool ReadValue();
  void AddRow(const CString& name, const CString& type);
  // The described name, else the profile list's, else "parameter %d".
  CString RowName(const std::string& described) const;

  fff::ObjectDescription m_Object;
  bool m_bStructure = false;  // the record's structure was asked for
  bool m_bValue = false;      // the value was asked for
  int m_nListRow = -1;
  CListCtrl m_List;
};

// "No free request id" as the user sees it.
extern const wchar_t kNoRequestId[];
