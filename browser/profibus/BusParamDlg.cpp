/*
 * Translates between baud rate codes, list positions and texts, supplies default parameter rows,
 * and runs the dialog that edits one set. The dialog works on its own copy, m_Params:
 * DoDataExchange moves every field between it and the controls, and the caller reads it back after
 * OK. The baud rate travels as a list position in m_nPosition and becomes a code again only when
 * the controls are read.
 */
#include "BusParamDlg.h"

#include "resource.h"

namespace {

const wchar_t* const kBaudTexts[dpf::kBaudCodes] = {
    L"9,6 kBit/s", L"19,2 kBit/s", L"93,75 kBit/s", L"187,5 kBit/s", L"500 kBit/s",   L"n.a.",       L"1,5 MBit/s",
    L"3 MBit/s",   L"6 MBit/s",    L"12 MBit/s",    L"31,25 kBit/s", L"45,45 kBit/s", L"57,6 kBit/s"};

// The list leaves out code 5, so positions and codes part from there on: 1,5 MBit/s is code 6 but
// position 5. The order must match kListTexts, since both are indexed by position.
const BYTE kPositionCodes[kBaudPositions] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11};
const wchar_t* const kListTexts[kBaudPositions] = {
    L"9,6 kBit/s", L"19,2 kBit/s", L"93,75 kBit/s", L"187,5 kBit/s", L"500 kBit/s",  L"1,5 MBit/s",
    L"3 MBit/s",   L"6 MBit/s",    L"12 MBit/s",    L"31,25 kBit/s", L"45,45 kBis/s"};

// TSlot, minTsdr, maxTsdr, TQuit, TSet, HSA, TTR, Gap, MaxRetryLimit; the rest is 0.
dpf::BusParams Row(uint16_t slot, uint16_t maxTsdr, uint8_t quit, uint8_t set, uint32_t ttr, uint8_t retries,
                   uint16_t minTsdr = 11) {
  dpf::BusParams p;
  p.TSlot = slot;
  p.minTsdr = minTsdr;
  p.maxTsdr = maxTsdr;
  p.TQuit = quit;
  p.TSet = set;
  p.HSA = 126;
  p.TTR = ttr;
  p.Gap = 10;
  p.MaxRetryLimit = retries;
  return p;
}

// Rows 0-10 are indexed by list position, not by baud rate code; the last one, kCouplerRow, has no
// list entry and is reached only through OnStandard.
const dpf::BusParams kDefaultRows[kCouplerRow + 1] = {
    Row(100, 60, 0, 1, 20725, 1),   Row(100, 60, 0, 1, 20725, 1),    Row(100, 60, 0, 1, 20725, 1),
    Row(100, 60, 0, 1, 20725, 1),   Row(200, 100, 0, 1, 21763, 1),   Row(300, 150, 0, 1, 23247, 1),
    Row(400, 250, 3, 4, 25413, 2),  Row(600, 450, 6, 8, 29767, 3),   Row(1000, 800, 9, 16, 37438, 4),
    Row(250, 100, 0, 95, 27508, 1), Row(640, 400, 0, 30, 27508, 1),  Row(4095, 750, 0, 200, 20725, 1, 100),
};

const wchar_t kStandard[] = L"Standard";
const wchar_t kCoupler[] = L"P+F Koppler";

// An edit field of the dialog and the member it shows, with its width.
template <class T>
void Field(CDataExchange* pDX, int control, T& member) {
  UINT value = member;
  DDX_Text(pDX, control, value);
  // The upper limit is the largest value T holds, 255 for a one-byte member, so the cast below
  // loses nothing. When reading, a bad entry throws out of the exchange before the member is
  // assigned.
  DDV_MinMaxUInt(pDX, value, 0, static_cast<UINT>(static_cast<T>(~T{})));
  member = static_cast<T>(value);
}

}  // namespace

LPCWSTR BaudRateText(BYTE code) { return code < dpf::kBaudCodes ? kBaudTexts[code] : L"n.a."; }

BYTE BaudCodeOfPosition(int position) {
  return position >= 0 && position < kBaudPositions ? kPositionCodes[position] : kPositionCodes[0];
}

int BaudPositionOfCode(BYTE code) {
  for (int i = 0; i < kBaudPositions; ++i)
    if (kPositionCodes[i] == code) return i;
  return 0;
}

const dpf::BusParams& DefaultBusParams(int row) {
  return kDefaultRows[row >= 0 && row <= kCouplerRow ? row : 0];
}

BEGIN_MESSAGE_MAP(CBusParamDlg, CDialog)
  ON_BN_CLICKED(IDC_BUSPAR_STANDARD, OnStandard)
  ON_CBN_SELCHANGE(IDC_BUSPAR_BAUDRATE, OnBaudRateChange)
END_MESSAGE_MAP()

CBusParamDlg::CBusParamDlg(const dpf::BusParams& params, BYTE dpBaudRates, BYTE baud31k, CWnd* pParent)
    : CDialog(IDD, pParent), m_Params(params), m_bDPBaudRates(dpBaudRates), m_b31kBaud(baud31k) {}

BOOL CBusParamDlg::OnInitDialog() {
  // The list is filled before the base shows the values in it.
  for (LPCWSTR text : kListTexts) SendDlgItemMessage(IDC_BUSPAR_BAUDRATE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  // A channel without the DP rates is held to 31,25 kBit/s, whatever the caller's set says. This
  // comes before the position is derived, because the base call below shows that position in the
  // list.
  if (!m_bDPBaudRates) m_Params.BaudRate = dpf::kBaud31k;
  m_nPosition = BaudPositionOfCode(m_Params.BaudRate);
  CDialog::OnInitDialog();
  if (!m_bDPBaudRates)
    if (CWnd* list = GetDlgItem(IDC_BUSPAR_BAUDRATE)) list->EnableWindow(FALSE);
  return TRUE;
}

void CBusParamDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  Field(pDX, IDC_BUSPAR_STATION, m_Params.StationAddr);
  Field(pDX, IDC_BUSPAR_TSLOT, m_Params.TSlot);
  Field(pDX, IDC_BUSPAR_MAXTSDR, m_Params.maxTsdr);
  Field(pDX, IDC_BUSPAR_MINTSDR, m_Params.minTsdr);
  Field(pDX, IDC_BUSPAR_TSET, m_Params.TSet);
  Field(pDX, IDC_BUSPAR_TQUI, m_Params.TQuit);
  Field(pDX, IDC_BUSPAR_GAP, m_Params.Gap);
  Field(pDX, IDC_BUSPAR_HSA, m_Params.HSA);
  Field(pDX, IDC_BUSPAR_TTR, m_Params.TTR);
  Field(pDX, IDC_BUSPAR_RETRY, m_Params.MaxRetryLimit);
  Field(pDX, IDC_BUSPAR_MINSLAVE, m_Params.MinSlaveInterval);
  Field(pDX, IDC_BUSPAR_DATACONTROL, m_Params.DataControlTime);
  Field(pDX, IDC_BUSPAR_POLLTIMEOUT, m_Params.PollTimeout);
  DDX_CBIndex(pDX, IDC_BUSPAR_BAUDRATE, m_nPosition);
  // When values are only being shown, the code stays as it is. With no selection the position is
  // -1 and the code becomes that of position 0.
  if (pDX->m_bSaveAndValidate) m_Params.BaudRate = BaudCodeOfPosition(m_nPosition);
}

void CBusParamDlg::OnStandard() {
  // Reading the controls first keeps what was typed in the fields a row does not replace, such as
  // the station address and PollTimeout; an invalid entry stops here and no row is applied.
  if (!UpdateData(TRUE)) return;
  const dpf::BusParams& row = DefaultBusParams(m_bCoupler ? kCouplerRow : m_nPosition);
  m_Params.TSlot = row.TSlot;
  m_Params.minTsdr = row.minTsdr;
  m_Params.maxTsdr = row.maxTsdr;
  m_Params.TQuit = row.TQuit;
  m_Params.TSet = row.TSet;
  m_Params.HSA = row.HSA;
  m_Params.TTR = row.TTR;
  m_Params.Gap = row.Gap;
  m_Params.MaxRetryLimit = row.MaxRetryLimit;
  // At 93,75 kBit/s the button takes turns between the standard row and the coupler preset.
  if (m_nPosition == 2) {
    // The flag flips after the row was copied, so the button names what the next press loads: the
    // first press takes row 2 and shows the coupler text, the second takes row 11 and shows the
    // standard text.
    m_bCoupler = !m_bCoupler;
    SetDlgItemText(IDC_BUSPAR_STANDARD, m_bCoupler ? kCoupler : kStandard);
  }
  UpdateData(FALSE);
}

void CBusParamDlg::OnBaudRateChange() {
  // The coupler preset belongs to position 2 only, so a new selection starts again from the
  // standard row.
  m_bCoupler = FALSE;
  SetDlgItemText(IDC_BUSPAR_STANDARD, kStandard);
}
