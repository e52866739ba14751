/*
 * Shows a device's management data, and lets VCR entries be edited, in dialogs that work as a
 * chain of requests. Opening a dialog connects; the confirmation asks for the OD header, whose
 * directory index goes to OnHeader, and later answers go to OnData, which uses one and sends the
 * next read. Step counters and flags tell what an answer belongs to, so the order of reads
 * matters. When either method returns false, OnReport calls Finish. The VCR list also writes: it
 * drops the running exchange, connects anew, sends the entry and reads the list again.
 */
#include "FFMgmtDialogs.h"

#include <cstdio>
#include <cwctype>

#include "FFChannelNode.h"
#include "FFDeviceNode.h"
#include "kernel/utf.h"
#include "resource.h"

namespace {

constexpr BYTE kManagementSelector = qxff::kMibSelector;

CString Hex32(DWORD v) {
  CString t;
  t.Format(L"0x%08X", v);
  return t;
}

CString HexBytes(fff::Bytes data) {
  CString t;
  for (size_t i = 0; i < data.size; ++i) {
    CString b;
    b.Format(i ? L",%02X" : L"%02X", data.data[i]);
    t += b;
  }
  return t;
}

CString Text(const BYTE* at, size_t width) {
  std::string text = fff::FieldText(at, width);
  // Drops the blank padding; a text of blanks alone becomes empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return CString(text.c_str());
}

// Role names by the high nibble of FasArTypeAndRole.
const wchar_t* RoleText(BYTE role) {
  switch (role >> 4) {
    case 0: return L"not conf.";
    case 1: return L"Peer Resp.";
    case 3: return L"Server";
    case 4: return L"Source";
    case 5: return L"Sink";
    case 6: return L"Publisher";
    case 7: return L"Subscriber";
    case 9: return L"Peer Initiator";
    case 10: return L"Client";
    default: return L"unknown";
  }
}

const wchar_t* TypeText(BYTE role) {
  // Bit 3 is ruled out first and bit 0 is ignored, so bits 1 and 2 decide. 0xA2 gives QUB here and
  // Client in RoleText.
  if (role & 0x08) return L"unknown";
  switch (role & 0x0E) {
    case 2: return L"QUB";
    case 4: return L"QUU";
    case 6: return L"BNU";
    default: return L"not conf.";
  }
}

struct RoleName {
  BYTE code;
  const wchar_t* text;
};
// Used in both directions: the editor shows the text for a code and turns a chosen text back into
// its code, so the texts must stay distinct.
const RoleName kRoles[] = {{0x00, L"unconfigured"}, {0xA2, L"QUB Client"},     {0x32, L"QUB Server"},
                           {0x92, L"QUB Peer (I)"}, {0x12, L"QUB Peer (R)"},   {0x66, L"BNU Publisher"},
                           {0x76, L"BNU Subscriber"}, {0x44, L"QUU Source"},   {0x54, L"QUU Sink"}};

void AppendBits(CString* text, BYTE value, const std::pair<BYTE, const wchar_t*>* bits, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (value & bits[i].first) *text += bits[i].second;
}

}  // namespace

CString FFTimeText(DWORD units) {
  // All ones is shown as no value instead of a very long time.
  if (units == 0xFFFFFFFF) return L"---";
  CString t;
  // The unit is 1/32 ms: 32000 units show as 1000.00 ms.
  t.Format(L"%.2f ms", units / 32.0);
  return t;
}

CString FFLinkAddressText(DWORD address) {
  CString t;
  // The part before the dash appears when the high word is not zero: 0x00000CF8 is 12.248 and
  // 0x00010CF8 is 1-12.248.
  if (address >> 16)
    t.Format(L"%d-%d.%d", static_cast<int>(address >> 16), static_cast<int>((address >> 8) & 0xFF),
             static_cast<int>(address & 0xFF));
  else
    t.Format(L"%d.%d", static_cast<int>((address >> 8) & 0xFF), static_cast<int>(address & 0xFF));
  return t;
}

bool ParseFFLinkAddress(const CString& text, DWORD* address) {
  const std::string s = qx::WideToUtf8(text.GetString());
  unsigned a = 0, b = 0, c = 0;
  int used = 0;
  // %n gives the number of characters used, which must be the whole text, so trailing characters
  // are refused. Since %u would accept a plus sign or leading blanks, those are searched for
  // separately; the minus sign cannot be on that list because it is the separator of this form.
  if (std::sscanf(s.c_str(), "%u-%u.%u%n", &a, &b, &c, &used) == 3 && used == static_cast<int>(s.size()) &&
      s.find_first_of("+ ") == std::string::npos && a <= 65535 && b <= 255 && c <= 255) {
    *address = (a << 16) | (b << 8) | c;
    return true;
  }
  // The first attempt may have stored a count, so it is reset before the form without a dash is
  // tried.
  used = 0;
  if (std::sscanf(s.c_str(), "%u.%u%n", &b, &c, &used) == 2 && used == static_cast<int>(s.size()) &&
      s.find_first_of("+- ") == std::string::npos && b <= 255 && c <= 255) {
    *address = (b << 8) | c;
    return true;
  }
  // The caller's address has not been changed on this path.
  return false;
}

// ---------------------------------------------------------------------------

CFFReadingDlg::CFFReadingDlg(UINT idd, CFFDeviceNode* device, CWnd* pParent) : CFFDeviceDlg(idd, device, pParent) {}

BOOL CFFReadingDlg::OnInitDialog() {
  CFFDeviceDlg::OnInitDialog();
  // The confirmation arrives in OnReport and starts the reading there.
  Connect(kManagementSelector);
  return TRUE;
}

void CFFReadingDlg::OnConnected() {
  // Marks the next response as the OD header. The VCR list calls this again after a write to start
  // over on the same connection.
  m_bAwaitHeader = true;
  m_pDevice->SendGetOd(m_nRequestId, 0, 0);
}

void CFFReadingDlg::Read(WORD index) {
  // The device may go while the dialog is still open, so the pointer is tested.
  if (m_pDevice) m_pDevice->SendRead(m_nRequestId, index);
}

void CFFReadingDlg::OnReport(const BYTE* frame) {
  // 255 stands for no request id held; a report that comes then is ignored.
  if (!m_pDevice || m_nRequestId == 255) return;
  switch (frame[qxff::kCodeAt]) {
    case qxff::kFmsConnectCon:
      if (frame[qxff::kStatusAt] != qxff::kStatusOk)
        Finish();
      else
        OnConnected();
      return;
    case qxff::kFmsResponse: {
      // A bad status ends the whole reading, whichever request it answers.
      if (frame[qxff::kStatusAt] != qxff::kStatusOk) {
        Finish();
        return;
      }
      const fff::Bytes pdu = fff::PduOf(frame);
      bool goOn;
      if (m_bAwaitHeader) {
        // Cleared before the answer is handled, so that the responses after it go to OnData.
        m_bAwaitHeader = false;
        uint8_t nameLength = 0;
        // OnHeader runs only for a valid header, and may itself end the reading by returning
        // false.
        goOn = fff::OdHeader(pdu, &m_wSmDirectory, &nameLength) && OnHeader(m_wSmDirectory);
      } else {
        goOn = OnData(pdu);
      }
      if (!goOn) Finish();
      return;
    }
    default: return;
  }
}

// ---------------------------------------------------------------------------

bool CStackCapabilitiesDlg::OnHeader(WORD smDirectory) {
  // Step 1 waits for the object after the directory index, step 2 for the object that this one
  // points to.
  m_nStep = 1;
  Read(static_cast<WORD>(smDirectory + 1));
  return true;
}

bool CStackCapabilitiesDlg::OnData(fff::Bytes pdu) {
  fff::Bytes data;
  if (!fff::ReadData(pdu, &data, true)) return false;
  if (m_nStep == 1) {
    if (data.size < 32) return false;
    m_nStep = 2;
    // The word at offset 12 is the index of the object with the capabilities.
    Read(fff::Word(data.data + 12));
    return true;
  }
  if (data.size < 20) return false;
  static const std::pair<BYTE, const wchar_t*> kRolesBits[] = {
      {0x40, L" subscriber,"}, {0x20, L" publisher,"}, {0x10, L" sink,"}, {0x08, L" source,"},
      {0x04, L" server,"},     {0x02, L" client,"},    {0x01, L" peer,"}};
  CString roles;
  const wchar_t* prefixes[] = {L"QUB:", L"\r\nQUU:", L"\r\nBNU:"};
  for (int i = 0; i < 3; ++i) {
    roles += prefixes[i];
    // Bytes 0, 1 and 2 hold the roles for QUB, QUU and BNU with the same bit meanings. A value of
    // 0x06 adds " server, client,".
    AppendBits(&roles, data.data[i], kRolesBits, 7);
  }
  SetDlgItemText(IDC_STACK_ROLES, roles);
  CString t;
  // Shown as a signed number, so 0xFFFF reads -1.
  t.Format(L"%d", static_cast<int16_t>(fff::Word(data.data + 4)));
  SetDlgItemText(IDC_STACK_MAX_DLSAP, t);
  t.Format(L"%d", static_cast<int16_t>(fff::Word(data.data + 6)));
  SetDlgItemText(IDC_STACK_MAX_DLCEP, t);
  static const std::pair<BYTE, const wchar_t*> kSender[] = {
      {0x80, L" classical,"}, {0x40, L" disordered,"}, {0x20, L" ordered,"}, {0x10, L" unordered,"}};
  static const std::pair<BYTE, const wchar_t*> kReceiver[] = {
      {0x08, L" classical,"}, {0x04, L" disordered,"}, {0x02, L" ordered,"}, {0x01, L" unordered,"}};
  CString delivery = L"for sender:";
  // Byte 8 carries both sides: the high nibble is for the sender, the low nibble for the receiver.
  // 0x81 is classical for the sender and unordered for the receiver.
  AppendBits(&delivery, data.data[8], kSender, 4);
  delivery += L"\r\nfor receiver:";
  AppendBits(&delivery, data.data[8], kReceiver, 4);
  SetDlgItemText(IDC_STACK_DELIVERY, delivery);
  t.Format(L"%d.%d", data.data[9], data.data[10]);
  SetDlgItemText(IDC_STACK_NM_VERSION, t);
  static const std::pair<BYTE, const wchar_t*> kAgent[] = {{0x10, L"LAS Subschedules Supported\r\n"},
                                                          {0x08, L"LAS Schedule Uploadable\r\n"},
                                                          {0x04, L"Individual VCR Entry Downloadable\r\n"},
                                                          {0x02, L"LAS Schedule Downloadable\r\n"},
                                                          {0x01, L"VCR List Downloadable\r\n"}};
  CString agent;
  AppendBits(&agent, data.data[11], kAgent, 5);
  // Takes off the line break that the last entry brought with it; with no bit set there is nothing
  // to cut.
  if (agent.GetLength() >= 2) agent = agent.Left(agent.GetLength() - 2);
  SetDlgItemText(IDC_STACK_AGENT_FUNCTIONS, agent);
  return false;  // all read
}

// ---------------------------------------------------------------------------

namespace {

// The kind decides the width of a field in the entry, how it is shown and how its text is read
// back, so a new kind needs a case in both OnInitDialog and OnOK.
enum class FieldKind { Role, Link, Byte, Word, Dword, Features };
struct EntryField {
  int control;
  size_t offset;
  FieldKind kind;
};
// OnInitDialog and OnOK both walk this table. The fields adjoin and fill the 44 bytes exactly, the
// last one taking 36 to 43, so a wrong offset or kind would overwrite a neighbour.
const EntryField kEntryFields[] = {
    {IDC_VCRENTRY_ROLE, 0, FieldKind::Role},
    {IDC_VCRENTRY_LOCAL_ADDR, 1, FieldKind::Link},
    {IDC_VCRENTRY_REMOTE_ADDR, 5, FieldKind::Link},
    {IDC_VCRENTRY_SDAP, 9, FieldKind::Byte},
    {IDC_VCRENTRY_CONFIRM_DELAY_CONNECT, 10, FieldKind::Word},
    {IDC_VCRENTRY_CONFIRM_DELAY_DATA, 12, FieldKind::Word},
    {IDC_VCRENTRY_MAX_DLSDU, 14, FieldKind::Word},
    {IDC_VCRENTRY_RESIDUAL_ACTIVITY, 16, FieldKind::Byte},
    {IDC_VCRENTRY_TIMELINESS, 17, FieldKind::Byte},
    {IDC_VCRENTRY_PUBLISHER_WINDOW, 18, FieldKind::Word},
    {IDC_VCRENTRY_PUBLISHER_SYNC, 20, FieldKind::Link},
    {IDC_VCRENTRY_SUBSCRIBER_WINDOW, 24, FieldKind::Word},
    {IDC_VCRENTRY_SUBSCRIBER_SYNC, 26, FieldKind::Link},
    {IDC_VCRENTRY_VFD_ID, 30, FieldKind::Dword},
    {IDC_VCRENTRY_MAX_CALLING, 34, FieldKind::Byte},
    {IDC_VCRENTRY_MAX_CALLED, 35, FieldKind::Byte},
    {IDC_VCRENTRY_FEATURES, 36, FieldKind::Features},
};

// Reads n bytes, highest first; n may be at most 4 to fit the result.
DWORD GetBE(const BYTE* at, size_t n) {
  DWORD v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | at[i];
  return v;
}
void PutBE(BYTE* at, size_t n, DWORD v) {
  // The highest byte goes first: n = 2 with 0x1234 writes 12, then 34.
  for (size_t i = 0; i < n; ++i) at[i] = static_cast<BYTE>(v >> (8 * (n - 1 - i)));
}

// "0x" and 1..digits hexadecimal digits.
bool ParseHex(const CString& text, int digits, DWORD* value) {
  const std::string s = qx::WideToUtf8(text.GetString());
  // The length limit also keeps the value within its field: with two digits 0x12 passes and 0x123
  // is refused. Eight digits just fill a DWORD.
  if (s.size() < 3 || s.size() > 2 + static_cast<size_t>(digits) || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
    return false;
  DWORD v = 0;
  for (size_t i = 2; i < s.size(); ++i) {
    // Tested before the conversion, because std::stoul throws on a character that is no digit.
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    v = (v << 4) | static_cast<DWORD>(std::stoul(std::string(1, s[i]), nullptr, 16));
  }
  *value = v;
  return true;
}

// Wants exactly eight groups of one or two hex digits, separated by commas and without blanks. On
// failure the first bytes of out may already be written, so callers pass a scratch copy.
bool ParseFeatures(const CString& text, BYTE out[8]) {
  const std::string s = qx::WideToUtf8(text.GetString());
  size_t at = 0;
  for (int i = 0; i < 8; ++i) {
    if (i) {
      if (at >= s.size() || s[at] != ',') return false;
      ++at;
    }
    size_t end = at;
    while (end < s.size() && std::isxdigit(static_cast<unsigned char>(s[end]))) ++end;
    if (end == at || end - at > 2) return false;
    out[i] = static_cast<BYTE>(std::stoul(s.substr(at, end - at), nullptr, 16));
    at = end;
  }
  // Anything after the eighth group makes the text invalid.
  return at == s.size();
}

}  // namespace

CVcrStaticEntryDlg::CVcrStaticEntryDlg(const std::array<BYTE, 44>& entry, CWnd* pParent)
    : CDialog(IDD_VCR_STATIC_ENTRY, pParent), m_Entry(entry) {}

BOOL CVcrStaticEntryDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (const RoleName& r : kRoles) SendDlgItemMessage(IDC_VCRENTRY_ROLE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.text));
  for (const EntryField& f : kEntryFields) {
    const BYTE* at = m_Entry.data() + f.offset;
    CString t;
    switch (f.kind) {
      case FieldKind::Role: {
        t.Format(L"0x%02X", at[0]);
        // A code from the table is replaced by its name; another, such as 0x22, stays in hex, a
        // form OnOK accepts again.
        for (const RoleName& r : kRoles)
          if (r.code == at[0]) t = r.text;
        break;
      }
      case FieldKind::Link: t = FFLinkAddressText(GetBE(at, 4)); break;
      case FieldKind::Byte: t.Format(L"0x%02X", at[0]); break;
      case FieldKind::Word: t.Format(L"0x%04X", static_cast<unsigned>(GetBE(at, 2))); break;
      case FieldKind::Dword: t = Hex32(GetBE(at, 4)); break;
      case FieldKind::Features: t = HexBytes({at, 8}); break;
    }
    SetDlgItemText(f.control, t);
  }
  return TRUE;
}

void CVcrStaticEntryDlg::OnOK() {
  // Edits go into a copy, so an invalid field leaves m_Entry as it was, even when earlier fields
  // have been converted.
  std::array<BYTE, 44> entry = m_Entry;
  for (const EntryField& f : kEntryFields) {
    CString text;
    GetDlgItemText(f.control, text);
    // Blanks around the text are tolerated here, since the parsers refuse them.
    text.Trim();
    BYTE* at = entry.data() + f.offset;
    DWORD v = 0;
    const wchar_t* error = nullptr;
    switch (f.kind) {
      case FieldKind::Role: {
        bool found = false;
        for (const RoleName& r : kRoles)
          if (text == r.text) {
            at[0] = r.code;
            found = true;
          }
        if (!found) {
          // A text that is no role name may still be a code of one or two hex digits.
          if (ParseHex(text, 2, &v))
            at[0] = static_cast<BYTE>(v);
          else
            error = L"select a string or enter a hexadecimal number, e.g. 0x12";
        }
        break;
      }
      case FieldKind::Link:
        if (ParseFFLinkAddress(text, &v))
          PutBE(at, 4, v);
        else
          error = L"enter a link address as 2 or 3 separated decimal numbers (e.g. 12.248 or 0000-12.248)";
        break;
      case FieldKind::Byte:
      case FieldKind::Word:
      case FieldKind::Dword: {
        // Two hex digits per byte: a Word field takes up to 0xFFFF.
        const size_t n = f.kind == FieldKind::Byte ? 1 : f.kind == FieldKind::Word ? 2 : 4;
        if (ParseHex(text, static_cast<int>(2 * n), &v))
          PutBE(at, n, v);
        else
          error = L"please enter a hexadecimal number (e.g. 0x12)";
        break;
      }
      case FieldKind::Features:
        if (!ParseFeatures(text, at)) error = L"please enter a hexadecimal string of length 8 bytes, e.g. 12,3F,A0,00,...";
        break;
    }
    if (error) {
      // The first invalid field is reported and gets the focus; returning without CDialog::OnOK
      // keeps the dialog open.
      AfxMessageBox(error, MB_OK | MB_ICONEXCLAMATION);
      if (CWnd* item = GetDlgItem(f.control)) item->SetFocus();
      return;
    }
  }
  // Compared before the entry is replaced. EditRow uses the result to avoid writing an unchanged
  // entry to the device.
  m_bChanged = entry != m_Entry;
  m_Entry = entry;
  CDialog::OnOK();
}

// ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVcrListDlg, CFFReadingDlg)
  ON_BN_CLICKED(IDC_VCR_EDIT, OnEdit)
  ON_NOTIFY(NM_DBLCLK, IDC_VCR_LIST, OnDblClk)
END_MESSAGE_MAP()

BOOL CVcrListDlg::OnInitDialog() {
  m_List.SubclassDlgItem(IDC_VCR_LIST, this);
  m_List.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  const std::pair<const wchar_t*, int> columns[] = {{L"Index", 40},      {L"Type", 50},        {L"Role", 60},
                                                     {L"Local Addr", 80}, {L"Remote Addr", 80}, {L"FmsFvdId", 80}};
  int i = 0;
  for (const auto& c : columns) m_List.InsertColumn(i++, c.first, LVCFMT_LEFT, c.second);
  // Comes last because it connects, and the answers add rows to the list prepared above.
  return CFFReadingDlg::OnInitDialog();
}

bool CVcrListDlg::OnHeader(WORD smDirectory) {
  // From step 3 on the step also gives the position of the entry awaited: list index + step - 1,
  // so step 3 is the object at list index + 2.
  m_nStep = 1;
  Read(static_cast<WORD>(smDirectory + 1));
  return true;
}

void CVcrListDlg::AddRow(const Entry& entry) {
  // Rows are appended in the order of m_Entries, because EditRow uses the row number as the index
  // into it.
  const int row = m_List.GetItemCount();
  CString t;
  t.Format(L"%d", entry.index);
  m_List.InsertItem(row, t);
  const BYTE* e = entry.bytes.data();
  // An entry with role 0 is unconfigured, and its other fields are shown as dashes.
  if (e[0] == 0) {
    for (int c = 1; c <= 5; ++c) m_List.SetItemText(row, c, L"-");
    return;
  }
  m_List.SetItemText(row, 1, TypeText(e[0]));
  m_List.SetItemText(row, 2, RoleText(e[0]));
  m_List.SetItemText(row, 3, FFLinkAddressText(fff::Dword(e + 1)));
  m_List.SetItemText(row, 4, FFLinkAddressText(fff::Dword(e + 5)));
  m_List.SetItemText(row, 5, Hex32(fff::Dword(e + 30)));
}

bool CVcrListDlg::OnData(fff::Bytes pdu) {
  if (m_bWriting) {
    // The write is answered: read the list anew.
    m_bWriting = false;
    // Entries and rows are cleared together to keep their numbers in step.
    m_Entries.clear();
    m_List.DeleteAllItems();
    // The connection is still open, so it is enough to ask for the OD header again; the steps then
    // run from the start.
    CFFReadingDlg::OnConnected();
    return true;
  }
  // While entries are being read, an answer that starts with 0x30 discards the rows and goes back
  // to step 2, so the list is built again from its first object.
  if (m_nStep >= 3 && pdu.size && pdu.data[0] == 0x30) {
    m_Entries.clear();
    m_List.DeleteAllItems();
    m_nStep = 2;
    Read(static_cast<WORD>(m_wListIndex + 1));
    return true;
  }
  fff::Bytes data;
  if (!fff::ReadData(pdu, &data, true)) return false;
  CString t;
  switch (m_nStep) {
    case 1:
      if (data.size < 32) return false;
      // Offsets 16 and 18 hold where the list starts and how many objects it has; the count ends
      // the reading later.
      m_wListIndex = fff::Word(data.data + 16);
      m_wObjectCount = fff::Word(data.data + 18);
      m_nStep = 2;
      Read(static_cast<WORD>(m_wListIndex + 1));
      return true;
    case 2:
      if (data.size <= 15) return false;
      t.Format(L"%d.%d", fff::Word(data.data), fff::Word(data.data + 2));
      SetDlgItemText(IDC_VCR_VERSION, t);
      for (int i = 0; i < 4; ++i) {
        t.Format(L"%d", fff::Word(data.data + 4 + 2 * i));
        // The control is found by adding to the first id, so the four ids from IDC_VCR_MAX_ENTRIES
        // on must be consecutive and in the order of the words.
        SetDlgItemText(IDC_VCR_MAX_ENTRIES + i, t);
      }
      CheckDlgButton(IDC_VCR_DYNAMICS, data.data[12] == 0xFF ? BST_CHECKED : BST_UNCHECKED);
      m_nStep = 3;
      // The count includes two objects ahead of the entries, so with 2 or fewer there is nothing
      // more to read.
      if (m_wObjectCount <= 2) return false;
      Read(static_cast<WORD>(m_wListIndex + 2));
      return true;
    default: {
      // The editor and the write work on exactly 44 bytes; another size ends the reading.
      if (data.size != 44) return false;
      Entry entry;
      entry.index = static_cast<WORD>(m_wListIndex + m_nStep - 1);
      std::copy(data.data, data.data + 44, entry.bytes.begin());
      m_Entries.push_back(entry);
      AddRow(entry);
      ++m_nStep;
      // With a count of 5 the entries are at offsets 2, 3 and 4: after the third the step is 6,
      // and 5 >= 5 ends the reading.
      if (m_nStep - 1 >= m_wObjectCount) return false;
      Read(static_cast<WORD>(m_wListIndex + m_nStep - 1));
      return true;
    }
  }
}

void CVcrListDlg::OnConnected() {
  // The same confirmation serves reading and writing; the flag set by EditRow tells them apart.
  if (!m_bWriting) {
    CFFReadingDlg::OnConnected();
    return;
  }
  m_pDevice->SendWrite(m_nRequestId, m_Edited.index, m_Edited.bytes.data(), 44);
}

// With no row selected the result is -1, which EditRow turns away.
void CVcrListDlg::OnEdit() { EditRow(m_List.GetNextItem(-1, LVNI_SELECTED)); }

void CVcrListDlg::OnDblClk(NMHDR*, LRESULT* pResult) {
  *pResult = 0;
  OnEdit();
}

void CVcrListDlg::EditRow(int row) {
  if (row < 0 || static_cast<size_t>(row) >= m_Entries.size()) return;
  CVcrStaticEntryDlg editor(m_Entries[static_cast<size_t>(row)].bytes, this);
  // The device may go while the editor is open, so its pointer is tested again afterwards.
  if (editor.DoModal() != IDOK || !editor.m_bChanged || !m_pDevice) return;
  // Kept in a member because the write is sent later, when the new connection is confirmed.
  m_Edited = m_Entries[static_cast<size_t>(row)];
  m_Edited.bytes = editor.m_Entry;
  // The id held by a read that runs goes first, with its association.
  EndExchange();
  // Set before connecting, so that the confirmation is taken for a write. If no request id is
  // free, the flag is taken back.
  m_bWriting = true;
  if (!Connect(kManagementSelector)) m_bWriting = false;
}

// ---------------------------------------------------------------------------

std::vector<CSmibDlg::PlanEntry> CSmibDlg::BuildPlan(fff::Bytes directory) {
  // The directory holds pairs of words, a first index and a count, for runs of consecutive
  // objects. The plan lists the objects in reading order, with the control that shows each and the
  // length its answer must have.
  std::vector<PlanEntry> plan;
  // The last pair used is at offset 28 and ends at byte 31.
  if (directory.size < 32) return plan;
  auto add = [&](WORD index, int control, BYTE length) {
    // The counts come from the device and can reach 65535, so the plan has an upper limit.
    if (plan.size() < kMaxPlan) plan.push_back({index, control, length});
  };
  struct Slot {
    int control;
    BYTE length;
  };
  // Takes objects from one run: first the named slots, then, if repeat has a control, the
  // remaining ones with that control. A run shorter than the slots leaves the later ones out.
  auto pair = [&](size_t at, const std::vector<Slot>& slots, int skipBefore, Slot repeat) {
    WORD index = fff::Word(directory.data + at);
    int left = fff::Word(directory.data + at + 2);
    for (size_t i = 0; i < slots.size() && left > 0; ++i) {
      // One object is passed over without being read. For skipBefore 6 and a run starting at 300,
      // slots 0 to 5 are 300 to 305, 306 is skipped and slot 6 is 307, which needs a count of at
      // least 8.
      if (static_cast<int>(i) == skipBefore) {
        ++index;
        if (--left <= 0) break;
      }
      add(index++, slots[i].control, slots[i].length);
      --left;
    }
    while (repeat.control && left-- > 0 && plan.size() < kMaxPlan) add(index++, repeat.control, repeat.length);
  };
  pair(12, {{IDC_SMIB_SM_SUPPORT, 4}, {IDC_SMIB_T1, 4}, {IDC_SMIB_T2, 4}, {IDC_SMIB_T3, 4}}, -1, {0, 0});
  pair(16,
       {{IDC_SMIB_CURRENT_TIME, 8},
        {IDC_SMIB_LOCAL_TIME_DIFF, 4},
        {IDC_SMIB_CLOCK_INTERVAL, 1},
        {IDC_SMIB_LAST_CLOCK_TIME, 8},
        {IDC_SMIB_PRIMARY_TIME_PUBLISHER, 1},
        {IDC_SMIB_LAST_TIME_PUBLISHER, 1},
        {IDC_SMIB_MACROCYCLE, 4}},
       6, {0, 0});
  pair(20, {{IDC_SMIB_DEVICE_ID, 32}, {IDC_SMIB_PD_TAG, 32}, {IDC_SMIB_OPERATIONAL_POWERUP, 1}}, -1, {0, 0});
  // There are no named slots here: every object of the run becomes a row of the VFD list.
  pair(24, {}, -1, {IDC_SMIB_VFDS, 36});
  // The first object is the version and the others are schedule rows, so a count of 4 gives three
  // rows.
  pair(28, {{IDC_SMIB_SCHEDULE_VERSION, 2}}, -1, {IDC_SMIB_SCHEDULE, 10});
  return plan;
}

BOOL CSmibDlg::OnInitDialog() {
  m_Vfds.SubclassDlgItem(IDC_SMIB_VFDS, this);
  m_Vfds.InsertColumn(0, L"VFD-Ref", LVCFMT_LEFT, 80);
  m_Vfds.InsertColumn(1, L"VFD-Tag", LVCFMT_LEFT, 280);
  m_Schedule.SubclassDlgItem(IDC_SMIB_SCHEDULE, this);
  m_Schedule.InsertColumn(0, L"Time Offs", LVCFMT_LEFT, 70);
  m_Schedule.InsertColumn(1, L"Obj Index", LVCFMT_LEFT, 60);
  m_Schedule.InsertColumn(2, L"VFD-Ref", LVCFMT_LEFT, 80);
  // Connects, so both lists must have their columns by now.
  return CFFReadingDlg::OnInitDialog();
}

bool CSmibDlg::OnHeader(WORD smDirectory) {
  // Tells OnData that the next answer is the directory, from which the plan is made.
  m_bDirectory = true;
  Read(smDirectory);
  return true;
}

bool CSmibDlg::OnData(fff::Bytes pdu) {
  fff::Bytes data;
  // Short items are accepted as well, since the plan includes objects of one, two and four bytes.
  const bool isData = fff::ReadData(pdu, &data, false);
  if (m_bDirectory) {
    m_bDirectory = false;
    if (!isData) return false;
    m_Plan = BuildPlan(data);
  } else if (m_nNext < m_Plan.size()) {
    const PlanEntry& entry = m_Plan[m_nNext++];
    // An answer that is no data or has another length leaves its control empty and the reading
    // goes on. Show relies on this test, as it reads at fixed offsets without checking.
    if (isData && data.size == entry.length) Show(entry, data);
  }
  // Also ends the reading when the directory was too short or its runs were empty and the plan has
  // no entries.
  if (m_nNext >= m_Plan.size()) return false;
  Read(m_Plan[m_nNext].index);
  return true;
}

void CSmibDlg::Show(const PlanEntry& entry, fff::Bytes data) {
  const BYTE* d = data.data;
  CString t;
  switch (entry.control) {
    case IDC_SMIB_SM_SUPPORT: t = Hex32(fff::Dword(d)); break;
    case IDC_SMIB_T1:
    case IDC_SMIB_T2:
    case IDC_SMIB_T3:
    case IDC_SMIB_MACROCYCLE: t = FFTimeText(fff::Dword(d)); break;
    case IDC_SMIB_CLOCK_INTERVAL: t.Format(L"%d s", d[0]); break;
    case IDC_SMIB_PRIMARY_TIME_PUBLISHER:
    case IDC_SMIB_LAST_TIME_PUBLISHER: t.Format(L"%d", d[0]); break;
    case IDC_SMIB_DEVICE_ID:
    case IDC_SMIB_PD_TAG: t = Text(d, 32); break;
    case IDC_SMIB_SCHEDULE_VERSION: t.Format(L"%d", fff::Word(d)); break;
    case IDC_SMIB_OPERATIONAL_POWERUP:
      // A byte other than 0 or 0xFF is neither off nor on and gets the third state of the box.
      CheckDlgButton(IDC_SMIB_OPERATIONAL_POWERUP, d[0] == 0 ? BST_UNCHECKED : d[0] == 0xFF ? BST_CHECKED : BST_INDETERMINATE);
      return;
    case IDC_SMIB_VFDS: {
      // The 36 bytes are a reference of four bytes and a tag of 32. The row number returned is
      // used for the second column.
      const int row = m_Vfds.InsertItem(m_Vfds.GetItemCount(), Hex32(fff::Dword(d)));
      m_Vfds.SetItemText(row, 1, Text(d + 4, 32));
      return;
    }
    case IDC_SMIB_SCHEDULE: {
      // The ten bytes are a time of four, an object index of two and a VFD reference of four.
      const int row = m_Schedule.InsertItem(m_Schedule.GetItemCount(), FFTimeText(fff::Dword(d)));
      t.Format(L"%d", fff::Word(d + 4));
      m_Schedule.SetItemText(row, 1, t);
      m_Schedule.SetItemText(row, 2, Hex32(fff::Dword(d + 6)));
      return;
    }
    // The two clock times and the local time difference have no case of their own and are shown as
    // hex bytes.
    default: t = HexBytes(data); break;
  }
  SetDlgItemText(entry.control, t);
}
