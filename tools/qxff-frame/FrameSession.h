// qxff-frame's steps: what an FDT frame application does with the
// communication DTM qxFF_VovaDIR, one method a step, each bounded in time
// and printing what a person wants to read. Built on the stand-in frame and
// device DTM of sim/frame; the DTM is reached only through its interfaces,
// created by its CLSID from the registry (or from a class object the caller
// registered in the process).
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcomcli.h"
#include "frame/StandInDevice.h"
#include "frame/StandInFrame.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"

struct IFFH1Channel;

namespace qxffframe {

// The DTM's class, as its registrar script registers it.
inline constexpr wchar_t kDtmClsid[] = L"{49F7D11F-E475-4C5D-91D3-4BA172B1E9F1}";

struct SOptions {
  std::string moduleFolder;       // libqxFF_VovaDIR.so and libqxchannelcollection.so
  std::string schemaFolder;       // the FDT schemas the frame hands out
  std::string translationFolder;  // written as the DTM's TranslationPath when the registry names none
  bool replaceTranslation = false;  // written also where the registry names another
  std::string interfaceName;      // "": the first interface the driver library enumerates
  std::string pdTag;              // "": the first station with a function-block VFD
  unsigned index = 303;           // the block parameter: STRATEGY of the block at 300
  std::string writeHex;           // "": the value read, plus one
  std::string dataSetFile;        // "": qxff-frame.dataset in the temporary folder
  std::string systemTag = "qxFF-1";
  DWORD stepTimeoutMs = 60000;    // the bound of every step
  LONG language = 0;              // the DTM's language, 1033 or 1031; 0: the user's (LANGUAGE, LC_ALL, ...)
  bool registerModule = true;
  // Run after the live list was read, while the DTM is online (the frame
  // program shows a page of the DTM there); false with *error ends the run.
  // Not bounded by the step timeout: a person may look as long as they like.
  std::function<bool(class CFrameSession&, std::string* error)> whileOnline;
  std::string whileOnlineName;
};

struct SStation {
  unsigned address = 0;
  std::string pdTag, deviceId;
  bool inUse = false;
};

struct SVfd {
  std::string tag;
  unsigned devType = 0, deviceRevision = 0, ddRevision = 0;
};

struct SScanStation {
  unsigned address = 0;
  std::string pdTag, deviceId;
  std::vector<SVfd> vfds;
};

// What the frame compares between the saved DTM and the reloaded one.
struct SDataSetView {
  std::string interfaceName;
  std::string busParameters;          // the record's fields as text
  std::vector<std::string> channels;  // "path, tag"
  bool operator==(const SDataSetView& o) const {
    return interfaceName == o.interfaceName && busParameters == o.busParameters && channels == o.channels;
  }
};

// A report's lines on one line: "a:" and "b." go on with a space, others
// with "; "; white space at the ends of a line and empty lines are dropped.
std::string OneLine(const std::string& text);

// Writes the bytes to the path so that it holds either all of them or what
// it held before, through a new file of its own beside it; false with the
// reason, and nothing is left beside it. What is no regular file is refused.
bool WriteFileWhole(const std::string& path, const char* pData, size_t nSize, std::string* pError);
// Why WriteFileWhole could not write the path ("" when it could): its folder
// must exist and take new files, and the path must name nothing or a
// regular file (never a folder, a device, a pipe or a socket, which the
// file would replace). Looks only; creates nothing.
std::string WhyNotWritable(const std::string& path);
// Why the folder cannot serve ("" when it can): it must be a folder this
// user may read, and with bWrite also make new files in. Looks only.
std::string WhyNotAFolder(const std::string& folder, bool bWrite);
// The DTM's translation folder as the registry names it ("" when it names
// none), read as the DTM reads it. Reads only.
std::string RegistryTranslationFolder();
// The DTM's translation file in a folder, by the name the DTM loads.
std::string TranslationFileIn(const std::string& folder);
// Why the DTM would not take the translation file of the folder ("" when
// it would): loaded as the DTM loads it, the file and what is wrong with it.
std::string WhyTranslationDoesNotLoad(const std::string& folder);
// Why the DTM would miss a schema in the folder ("" when it would not): the
// first FDT schema file that the DTM, its channel or its pages load and
// that is neither in the folder nor below it, searched as they search, or
// that does not go into a schema cache as they add it (the file and what is
// wrong with it: not a file, a parse error with line and column).
std::string WhySchemaUnusable(const std::string& folder);

class CFrameSession {
 public:
  CFrameSession(SOptions options, FILE* out);
  ~CFrameSession();
  CFrameSession(const CFrameSession&) = delete;
  CFrameSession& operator=(const CFrameSession&) = delete;

  // All steps in order; 0 when every one succeeded and the DTM reported no
  // error, else the failing step and its error are printed to err and the
  // DTM is let go (1), or the DTM's first error report is (3). The data
  // set's file is checked first: 2, with the reason on err, when it cannot
  // be written, and then no step ran.
  int Run(FILE* err);

  // False with Error() saying why when the data set cannot be saved where
  // it goes: checked before any step, so that a run that could never save
  // it does not go online and write to a device first.
  bool CheckDataSetFile();

  // The steps; each returns false with Error() saying why.
  bool RegisterModule();
  bool CreateDtm();
  bool SetInterface();
  bool GoOnline();
  bool ReadLiveList();
  bool RunWhileOnline();
  bool ScanTopology();
  bool TalkToDevice();
  bool SaveDataSet();
  bool GoOffline();
  bool ReleaseDtm();
  bool ReloadDataSet();
  // Prints a progress line for the DTM's progress events since the last
  // call, one for each value that changed (while a step goes online or
  // scans, a watcher calls it).
  void PrintProgress();
  // Prints the error reports and messages the DTM sent the frame since the
  // last call, as a frame shows them to its user; every step ends with it.
  void ShowFrameMessages();
  // The error reports shown so far, in the order they came.
  const std::vector<std::string>& ErrorReports() const { return m_errorReports; }
  // Lets go of whatever DTM is still held, as far as its state allows.
  void Shutdown();

  const std::string& Error() const { return m_error; }
  const SOptions& Options() const { return m_options; }
  // The step running now ("" between steps) and when its bound ends.
  std::string CurrentStep() const;
  ULONGLONG StepDeadline() const { return m_stepDeadline.load(); }

  // Called after Config of each DTM (tests shorten the channel's waits).
  std::function<void(IUnknown* pDtm)> onConfigured;

  qxframe::CStandInFrame& Frame() { return *m_frame; }
  qxframe::CCallLog& Log() { return *m_log; }
  IUnknown* Dtm() const { return m_spDtm; }
  const std::string& InterfaceName() const { return m_interfaceName; }
  const std::vector<SStation>& LiveList() const { return m_live; }
  const std::vector<SScanStation>& Topology() const { return m_topology; }
  const std::string& ValueRead() const { return m_valueRead; }
  const std::string& ValueWritten() const { return m_valueWritten; }
  const std::string& ValueReadBack() const { return m_valueReadBack; }
  const std::string& DataSetFile() const { return m_dataSetFile; }
  const SDataSetView& SavedView() const { return m_saved; }
  const SDataSetView& ReloadedView() const { return m_reloaded; }

 private:
  class CStep;
  bool Fail(const std::string& error);
  bool RegisterServers();
  bool Release();
  bool MakeDtm(IUnknown** ppDtm);
  bool StartDtm(IUnknown* pDtm, bool bNew);
  bool WaitForState(IUnknown* pDtm, int nState, DWORD dwTimeoutMs);
  int StateOf(IUnknown* pDtm);
  bool CallBool(const std::string& what, const std::function<HRESULT(VARIANT_BOOL*)>& call);
  CComPtr<IFdtChannel> ChannelOf(IUnknown* pDtm);
  bool ViewOf(IUnknown* pDtm, SDataSetView* pView);
  // The device DTM's request, and the response document for it.
  bool Request(const std::string& what, const std::function<qxframe::SRequestResult(const std::wstring&)>& send,
               const std::string& response, std::string* pDocument, const std::string& commRef = "");
  // Prints the DTM's progress events as one line while watched.
  void WatchProgress(bool bOn);
  void Print(const char* format, ...);

  SOptions m_options;
  FILE* m_out;
  const bool m_bTty;
  std::shared_ptr<qxframe::CCallLog> m_log;
  std::unique_ptr<qxframe::CStandInFrame> m_frame;
  std::unique_ptr<qxframe::CStandInDevice> m_device;
  CComPtr<IUnknown> m_spDtm;
  std::string m_error;
  mutable std::mutex m_lock;
  std::string m_step;
  std::atomic<ULONGLONG> m_stepDeadline{0};

  std::atomic<bool> m_bWatch{false};
  std::thread m_watcher;
  unsigned m_nProgressSeen = 0;
  std::string m_progressTitle;
  std::string m_progressShown;  // the last line's title and percent
  bool m_bProgressOpen = false;
  unsigned m_nMessagesSeen = 0;
  std::vector<std::string> m_errorReports;

  HMODULE m_hDriver = nullptr;
  bool m_bAborted = false;  // the device's connection heard OnAbort
  std::string m_interfaceName;
  std::vector<SStation> m_live;
  std::vector<SScanStation> m_topology;
  std::string m_valueRead, m_valueWritten, m_valueReadBack;
  std::string m_dataSetFile;
  std::string m_dataSetFolderError;  // why the default data set has no folder
  SDataSetView m_saved, m_reloaded;
};

}  // namespace qxffframe
