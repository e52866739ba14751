// The PA block dialogs: the parameters of a physical block and of an analog
// input function block, and the properties every block has, read row by row
// from the device over the slave's DP-V1 access and written back on OK or
// "Update" (CSlaveDlg's read loop and writes).
#pragma once

#include <vector>

#include "SlaveDlg.h"

// The manufacturer list read by the physical block dialog; DevManID.ini
// beside the program unless a test names another file.
extern CString g_strManufacturerFile;

// What the loop read of a row: its texts as shown (to compare on apply) and
// whether the device answered it.
struct PARowState {
  bool read = false;
  std::vector<CString> texts;
  std::vector<BYTE> data;
};

class CPABlockDlg : public CSlaveDlg {
 public:
  CPABlockDlg(UINT idd, CDPSlaveNode* slave, BYTE blockSlot, BYTE blockIndex, UINT updateId, CWnd* pParent = nullptr);
  std::vector<PARowState> m_State;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  afx_msg void OnUpdate();
  // The writes of the changed values; only after a finished read loop.
  virtual void Apply() = 0;
  // The controls of a row, for "not implemented" and enabling.
  virtual std::vector<UINT> RowControls(int row) const = 0;
  void RefuseRow(int row) override;
  void EnableRow(int row, bool enable);
  CString Text(UINT id);
  // The edit's text differs from the text the row showed when read.
  bool Changed(int row, UINT id, int field = 0);
  void Keep(int row, std::vector<CString> texts, const BYTE* data, std::size_t length);
  DECLARE_MESSAGE_MAP()
};

class CAnalogInputDlg : public CPABlockDlg {
 public:
  enum { IDD = 160 };
  CAnalogInputDlg(CDPSlaveNode* slave, BYTE blockSlot, BYTE blockIndex, CWnd* pParent = nullptr);
  CString m_strFloatFormat = L"%.3f";

 protected:
  void ShowRow(int row, const BYTE* data, std::size_t length) override;
  std::vector<UINT> RowControls(int row) const override;
  void Apply() override;
  BOOL OnInitDialog() override;
  void WriteFloat(int row, UINT id);
};

class CPhysicalBlockDlg : public CPABlockDlg {
 public:
  enum { IDD = 130 };
  static constexpr WORD kLocked = 0;
  static constexpr WORD kUnlocked = 6976;
  CPhysicalBlockDlg(CDPSlaveNode* slave, BYTE blockSlot, BYTE blockIndex, CWnd* pParent = nullptr);
  int m_nLockWish = -1;  // -1 none, else the value the user asked for

 protected:
  BOOL OnInitDialog() override;
  void ShowRow(int row, const BYTE* data, std::size_t length) override;
  std::vector<UINT> RowControls(int row) const override;
  void Apply() override;
  afx_msg void OnWriteLocking();
  afx_msg void OnLocalOperation();
  afx_msg void OnResetChoice();
  afx_msg void OnReset();
  DECLARE_MESSAGE_MAP()
};

class CPAPropertiesDlg : public CPABlockDlg {
 public:
  enum { IDD = 162 };
  CPAPropertiesDlg(CDPSlaveNode* slave, BYTE blockSlot, BYTE blockIndex, const CString& name, const BYTE* object,
                   CWnd* pParent = nullptr);
  CString m_strName;
  BYTE m_Object[20];

 protected:
  BOOL OnInitDialog() override;
  void ShowRow(int row, const BYTE* data, std::size_t length) override;
  void RefuseRow(int row) override;
  std::vector<UINT> RowControls(int row) const override;
  void Apply() override;
  std::vector<CString> m_ModeLabels;
};
