// The bus parameters of a PROFIBUS DP channel: the baud rate table, the
// default rows, and the Load Busparameters dialog that edits a set.
#pragma once

#include "DpFrames.h"
#include "mfc/afxwin.h"

// The text of a baud rate code; "n.a." for 5, for 255 and for codes outside the table.
LPCWSTR BaudRateText(BYTE code);
// The dialog list's eleven positions and their codes.
constexpr int kBaudPositions = 11;
constexpr int kCouplerRow = 11;
BYTE BaudCodeOfPosition(int position);
// The position of a code in the list; codes without one (5, 12, others) take position 0.
int BaudPositionOfCode(BYTE code);
// The default row of a list position (0-10) or the coupler preset (11).
const dpf::BusParams& DefaultBusParams(int row);

class CBusParamDlg : public CDialog {
 public:
  CBusParamDlg(const dpf::BusParams& params, BYTE dpBaudRates, BYTE baud31k, CWnd* pParent = nullptr);
  enum { IDD = 132 };
  dpf::BusParams m_Params;
  BYTE m_bDPBaudRates;
  BYTE m_b31kBaud;
  int m_nPosition = 0;
  BOOL m_bCoupler = FALSE;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  afx_msg void OnStandard();
  afx_msg void OnBaudRateChange();
  DECLARE_MESSAGE_MAP()
};
