// Run-time classes, CString, command targets and their message maps, and
// the command-user-interface objects.
#include <cwctype>
#include <unordered_map>
#include <vector>

#include "afximpl.h"
#include "kernel/format.h"
#include "kernel/utf.h"

// ---- run-time classes ----

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}

CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr, nullptr};
CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

// ---- CString ----

CString::CString(const char* utf8) : s_(utf8 ? qx::Utf8ToWide(utf8) : L"") {}

int CString::Compare(LPCWSTR other) const { return s_.compare(other ? other : L""); }

int CString::CompareNoCase(LPCWSTR other) const {
  const std::wstring b = other ? other : L"";
  for (size_t i = 0; i < s_.size() && i < b.size(); ++i) {
    const wint_t x = std::towlower(s_[i]), y = std::towlower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return s_.size() == b.size() ? 0 : (s_.size() < b.size() ? -1 : 1);
}

void CString::FormatV(LPCWSTR format, va_list args) { s_ = format ? qx::FormatW(format, args) : L""; }

void CString::Format(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::AppendFormat(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  s_ += format ? qx::FormatW(format, args) : L"";
  va_end(args);
}

BOOL CString::LoadString(UINT id) {
  const wchar_t* text = nullptr;
  const int n = ::LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
  s_ = n > 0 && text ? std::wstring(text, static_cast<size_t>(n)) : L"";
  return n > 0;
}

CString CString::Left(int count) const { return CString(s_.substr(0, static_cast<size_t>(std::max(count, 0)))); }

CString CString::Right(int count) const {
  const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), s_.size());
  return CString(s_.substr(s_.size() - n));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  const size_t f = std::min(static_cast<size_t>(std::max(first, 0)), s_.size());
  return CString(s_.substr(f, static_cast<size_t>(std::max(count, 0))));
}

int CString::Find(wchar_t ch, int start) const {
  const size_t at = s_.find(ch, static_cast<size_t>(std::max(start, 0)));
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCWSTR sub, int start) const {
  if (!sub) return -1;
  const size_t at = s_.find(sub, static_cast<size_t>(std::max(start, 0)));
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(wchar_t ch) const {
  const size_t at = s_.rfind(ch);
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

CString& CString::MakeUpper() {
  for (wchar_t& c : s_) c = static_cast<wchar_t>(std::towupper(c));
  return *this;
}

CString& CString::MakeLower() {
  for (wchar_t& c : s_) c = static_cast<wchar_t>(std::towlower(c));
  return *this;
}

CString& CString::TrimLeft() {
  size_t i = 0;
  while (i < s_.size() && std::iswspace(s_[i])) ++i;
  s_.erase(0, i);
  return *this;
}

CString& CString::TrimRight() {
  while (!s_.empty() && std::iswspace(s_.back())) s_.pop_back();
  return *this;
}

CString& CString::Trim() { return TrimLeft().TrimRight(); }

int CString::Replace(LPCWSTR oldText, LPCWSTR newText) {
  if (!oldText || !*oldText) return 0;
  const std::wstring from = oldText, to = newText ? newText : L"";
  int count = 0;
  for (size_t at = s_.find(from); at != std::wstring::npos; at = s_.find(from, at + to.size())) {
    s_.replace(at, from.size(), to);
    ++count;
  }
  return count;
}

int CString::Remove(wchar_t ch) {
  const size_t before = s_.size();
  std::erase(s_, ch);
  return static_cast<int>(before - s_.size());
}

int CString::Insert(int index, LPCWSTR text) {
  s_.insert(std::min(static_cast<size_t>(std::max(index, 0)), s_.size()), text ? text : L"");
  return GetLength();
}

int CString::Delete(int index, int count) {
  const size_t at = static_cast<size_t>(std::max(index, 0));
  if (at < s_.size()) s_.erase(at, static_cast<size_t>(std::max(count, 0)));
  return GetLength();
}

LPWSTR CString::GetBuffer(int minLength) {
  if (static_cast<size_t>(std::max(minLength, 0)) > s_.size()) s_.resize(static_cast<size_t>(minLength));
  return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) newLength = static_cast<int>(wcsnlen(s_.c_str(), s_.size()));
  s_.resize(std::min(static_cast<size_t>(newLength), s_.size()));
}

LPWSTR CString::GetBufferSetLength(int length) {
  s_.resize(static_cast<size_t>(std::max(length, 0)));
  return s_.data();
}

// ---- command targets ----

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

namespace qx::afx {

namespace {

bool EntryMatches(const AFX_MSGMAP_ENTRY* e, UINT code, UINT id) {
  // Notification codes are negative numbers kept in 16 bits.
  const bool codeMatches = code == CN_UPDATE_COMMAND_UI || e->nCode == CN_UPDATE_COMMAND_UI
                               ? e->nCode == code
                               : static_cast<WORD>(e->nCode) == static_cast<WORD>(code);
  return codeMatches && id >= e->nID && id <= e->nLastID;
}

const AFX_MSGMAP_ENTRY* SearchMaps(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e)
      if (e->nMessage == message && EntryMatches(e, code, id)) return e;
  return nullptr;
}

// What a search found (an entry or none), by class map, message, code and
// id: the maps are constant, and the idle updates ask the same questions
// of every class on the route many times a second, as MFC's cache knows.
struct EntryKey {
  const AFX_MSGMAP* map;
  UINT message, code, id;
  bool operator==(const EntryKey& o) const {
    return map == o.map && message == o.message && code == o.code && id == o.id;
  }
};
struct EntryKeyHash {
  size_t operator()(const EntryKey& k) const {
    size_t h = std::hash<const void*>()(k.map);
    for (UINT v : {k.message, k.code, k.id}) h = h * 1000003u ^ v;
    return h;
  }
};

}  // namespace

// A class's WM_COMMAND entries (its own, then its bases'), gathered on the
// first command look-up: the idle updates ask every class on the route for
// every tool bar button and status pane after each change, and a short scan
// of what the class has answers without a hash look-up.
struct CommandEntries {
  std::vector<const AFX_MSGMAP_ENTRY*> entries;
};

const CommandEntries& CommandEntriesOf(const AFX_MSGMAP* map) {
  if (const void* cached = map->pCommandCache.load(std::memory_order_acquire))
    return *static_cast<const CommandEntries*>(cached);
  auto* gathered = new CommandEntries;
  for (const AFX_MSGMAP* m = map; m; m = m->pfnGetBaseMap ? m->pfnGetBaseMap() : nullptr)
    for (const AFX_MSGMAP_ENTRY* e = m->lpEntries; e->pfn; ++e)
      if (e->nMessage == WM_COMMAND) gathered->entries.push_back(e);
  const void* expected = nullptr;
  // Kept for the life of the process, like the map; a thread that lost the race drops its copy.
  if (!map->pCommandCache.compare_exchange_strong(expected, gathered, std::memory_order_acq_rel)) {
    delete gathered;
    return *static_cast<const CommandEntries*>(expected);
  }
  return *gathered;
}

const AFX_MSGMAP_ENTRY* FindEntry(const CCmdTarget* target, UINT message, UINT code, UINT id) {
  if (message == WM_COMMAND) {
    for (const AFX_MSGMAP_ENTRY* e : CommandEntriesOf(target->GetMessageMap()).entries)
      if (EntryMatches(e, code, id)) return e;
    return nullptr;
  }
  thread_local std::unordered_map<EntryKey, const AFX_MSGMAP_ENTRY*, EntryKeyHash> found;
  const AFX_MSGMAP* map = target->GetMessageMap();
  const EntryKey key{map, message, code, id};
  if (auto it = found.find(key); it != found.end()) return it->second;
  if (found.size() > 8192) found.clear();
  const AFX_MSGMAP_ENTRY* entry = SearchMaps(map, message, code, id);
  found.emplace(key, entry);
  return entry;
}

}  // namespace qx::afx

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The code carries the message in its high word (WM_NOTIFY, reflected
  // messages); an update or a plain command has none.
  UINT message = 0;
  UINT code = static_cast<UINT>(nCode);
  if (code != CN_UPDATE_COMMAND_UI) {
    message = HIWORD(code);
    code = LOWORD(code);
  }
  if (message == 0) message = WM_COMMAND;
  const AFX_MSGMAP_ENTRY* entry = qx::afx::FindEntry(this, message, code, nID);
  if (!entry) return FALSE;
  if (pHandlerInfo) {
    pHandlerInfo->pTarget = this;
    return TRUE;
  }
  LRESULT result = 0;
  AFX_CALL call{nID, 0, 0, pExtra, &result};
  const BOOL handled = entry->pfn(this, call);
  if (code == CN_UPDATE_COMMAND_UI && message == WM_COMMAND && pExtra)
    return !static_cast<CCmdUI*>(pExtra)->m_bContinueRouting;
  return handled;
}

void CCmdTarget::BeginWaitCursor() { AfxGetApp()->DoWaitCursor(1); }
void CCmdTarget::EndWaitCursor() { AfxGetApp()->DoWaitCursor(-1); }
void CCmdTarget::RestoreWaitCursor() { AfxGetApp()->DoWaitCursor(0); }

// ---- command user interface ----

void CCmdUI::Enable(BOOL bOn) {
  if (m_pMenu && !m_pSubMenu)
    m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (bOn ? MF_ENABLED : MF_GRAYED));
  else if (m_pOther && !bOn && ::GetFocus() == m_pOther->m_hWnd)
    m_pOther->GetParent()->SendMessage(WM_NEXTDLGCTL);  // a disabled control gives up the focus
  if (m_pOther && !m_pMenu) m_pOther->EnableWindow(bOn);
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int nCheck) {
  if (m_pMenu && !m_pSubMenu)
    m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (nCheck ? MF_CHECKED : MF_UNCHECKED));
  else if (m_pOther)
    m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck));
}

void CCmdUI::SetRadio(BOOL bOn) {
  if (m_pMenu && !m_pSubMenu) {
    if (bOn)
      m_pMenu->CheckMenuRadioItem(m_nIndex, m_nIndex, m_nIndex, MF_BYPOSITION);
    else
      m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | MF_UNCHECKED);
    return;
  }
  SetCheck(bOn ? 1 : 0);
}

void CCmdUI::SetText(LPCWSTR lpszText) {
  if (m_pMenu && !m_pSubMenu) {
    const UINT state = m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION);
    m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | MF_STRING | (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)), m_nID,
                        lpszText);
  } else if (m_pOther) {
    m_pOther->SetWindowText(lpszText);
  }
}

BOOL CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHandler) {
  if (m_nID == 0 || !pTarget) return TRUE;
  m_bEnableChanged = FALSE;
  const BOOL result = pTarget->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
  if (bDisableIfNoHandler && !m_bEnableChanged) {
    AFX_CMDHANDLERINFO info{nullptr};
    const BOOL hasHandler = pTarget->OnCmdMsg(m_nID, CN_COMMAND, this, &info);
    Enable(hasHandler);
  }
  return result;
}
