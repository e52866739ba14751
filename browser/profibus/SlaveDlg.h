// The dialogs of a PROFIBUS slave: the base of the dialogs that talk to the
// slave over acyclic DP-V1 access while they are open (with the read loop of
// the PA block dialogs and their writes), the MSAC2 dialog for free reads
// and writes at any slot and index, and the change of the slave's address.
#pragma once

#include <vector>

#include "mfc/afxwin.h"

class CDPSlaveNode;

// A dialog that holds a request slot of the slave's channel while it
// exchanges. The slave hands it the answers of that slot; when the slave
// goes first, the dialog is told (SlaveGone) and closes without touching it.
class CSlaveDlg : public CDialog {
 public:
  // One parameter of a block: its index relative to the block's and its length.
  struct Row {
    BYTE relIndex;
    BYTE length;
  };
  CSlaveDlg(UINT idd, CDPSlaveNode* slave, BYTE blockSlot, BYTE blockIndex, CWnd* pParent = nullptr);
  // An answer for this dialog's request slot; the base runs the read loop.
  virtual void OnIndication(const BYTE* frame);
  void SlaveGone();
  // Abort and free the slot.
  void EndExchange();
  bool Reading() const { return m_bReading; }
  // Writes a parameter of the block (Initiate first when no slot is held), waiting for its answer.
  void WriteParameter(BYTE relIndex, BYTE length, const BYTE* data);

  CDPSlaveNode* m_pSlave;
  BYTE m_nBlockSlot;
  BYTE m_nBlockIndex;
  BYTE m_nStationAddress;
  BYTE m_nRequestSlot = 255;
  int m_nRow = 0;
  std::vector<Row> m_Rows;

 protected:
  // Takes a slot, Initiate with wait, reads from the first row.
  void StartReadLoop();
  // Reads the current row; a row whose index does not fit a byte is refused unread.
  void ReadCurrentRow();
  virtual void ShowRow(int row, const BYTE* data, std::size_t length) { (void)row, (void)data, (void)length; }
  virtual void RefuseRow(int row) { (void)row; }
  virtual void ReadLoopEnded() {}
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

  bool m_bReading = false;
  UINT m_nUpdateId = 0;  // the "Update" button, disabled while the loop runs
};

// Free reads and writes at any slot and index of the slave.
class CMsac2Dlg : public CSlaveDlg {
 public:
  enum { IDD = 167 };
  explicit CMsac2Dlg(CDPSlaveNode* slave, CWnd* pParent = nullptr);
  void OnIndication(const BYTE* frame) override;

 protected:
  BOOL OnInitDialog() override;
  void OnCancel() override;
  afx_msg void OnRead();
  afx_msg void OnWrite();
  afx_msg void OnClose();
  bool SlotAndIndex(BYTE* slot, BYTE* index);
  void SetStatus(const CString& text);
  DECLARE_MESSAGE_MAP()
};

// Change slave address: the new address (0-125) and the lock against further changes.
class CSlaveAddressDlg : public CDialog {
 public:
  enum { IDD = 152 };
  explicit CSlaveAddressDlg(int address, CWnd* pParent = nullptr);
  int m_nAddress;
  int m_bNoMoreChanges = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
};
