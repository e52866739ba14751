// The channel's two views of its child DTMs, and its asynchronous scan tasks.
//
// The child-tag list (system tags, the base of the frame's validation) and
// the child-DTM table (what each child's parameter document says of its bus
// data, served to the controls) are changed on the frame's thread, the
// controls' thread and the channel's worker: both live under one lock, and
// a reader gets copies.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "atl/atlbase.h"

// One child DTM as the channel knows it.
struct SChildDtmInfo {
  CComBSTR m_bsSystemTag;
  CComBSTR m_bsDtmTag;
  CComBSTR m_bsPdTag;
  CComBSTR m_bsDeviceID;
  BYTE m_byNodeAddress = 255;  // 255: not known
  BYTE m_byLinkId = 0;
};

// Texts compared exactly, case and length included; a null text never matches.
bool FFH1SameText(BSTR bsA, BSTR bsB);

class CFFH1ChildList {
 public:
  // ---- the child-tag list ----
  void AddTag(BSTR bsTag);
  // Removes the first equal tag; false when none is listed.
  bool RemoveTag(BSTR bsTag);
  bool HasTag(BSTR bsTag);
  std::vector<CComBSTR> Tags();
  // The list becomes these tags, each once, in their first order.
  void ReplaceTags(const std::vector<CComBSTR>& tags);

  // ---- the child-DTM table ----
  void AddEntry(const SChildDtmInfo& entry);
  // Removes the first entry with exactly this system tag; false when none.
  bool RemoveEntry(BSTR bsSystemTag);
  size_t EntryCount();
  std::vector<SChildDtmInfo> Entries();
  bool EntryAt(size_t nIndex, SChildDtmInfo* pEntry);
  bool EntryByTag(BSTR bsSystemTag, SChildDtmInfo* pEntry);
  // Runs f on the first entry with this system tag, under the lock; false when none.
  bool UpdateEntry(BSTR bsSystemTag, const std::function<void(SChildDtmInfo&)>& f);
  void ClearEntries();
  void Clear();

 private:
  std::mutex m_lock;
  std::vector<CComBSTR> m_tags;
  std::vector<SChildDtmInfo> m_entries;
};

// The accepted asynchronous scans, each until its handling ends. The same
// invoke id may stand more than once; the first match counts.
class CFFH1ScanTasks {
 public:
  // The task's own number, for taking back this one task.
  unsigned Add(BSTR bsInvokeId);
  void RemoveNumber(unsigned nNumber);
  // Marks the first task of this id cancelled; false when there is none.
  bool Cancel(BSTR bsInvokeId);
  bool IsCancelled(BSTR bsInvokeId);
  void Remove(BSTR bsInvokeId);
  size_t Count();
  void Clear();

 private:
  struct STask {
    CComBSTR bsInvokeId;
    bool bCancelled = false;
    unsigned nNumber = 0;
  };
  std::mutex m_lock;
  std::vector<STask> m_tasks;
  unsigned m_nNext = 0;
};
