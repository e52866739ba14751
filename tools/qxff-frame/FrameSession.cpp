/*
 * Drives one run of an FDT 1.2.1 DTM, from registration and creation through going online,
 * exchanging data with a device and saving, to a second DTM loaded from the saved file. Run holds
 * the order: each step is a member that returns true, or leaves its reason in m_error through
 * Fail, and the first failure ends the run by way of Shutdown. Steps hand results on in members,
 * so m_spDtm, m_topology and m_saved must be filled before the steps that read them. Answers from
 * the DTM and its channel arrive as entries in the call log m_log, where the steps find them by
 * name and invoke id. The free functions before the class's members check folders, translation and
 * schemas, and write files whole.
 */
#include "FrameSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <random>
#include <sstream>

#include "IFFH1Channel.h"
#include "ResultNames.h"
#include "com/streams.h"
#include "kernel/files.h"
#include "kernel/locale.h"
#include "kernel/modules.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "kernel/user_file.h"
#include "kernel/utf.h"
#include "qxFDT_IqxFdtTranslationImpl.h"
#include "qxFDT_ParameterIds.h"
#include "qxFDT_Resources.h"
#include "qxFDT_Utilities.h"
#include "qxFF_BusParameter.h"
#include "qxfdt_xmlhandlerimpl.h"
#include "qxFFdrv.h"
#include "registry/registry.h"
#include "xml/msxml.h"

namespace qxffframe {
namespace {

// Handed to IDtm::InitNew for a new DTM only; a DTM that loaded a data set is started without it.
const wchar_t kDeviceType[] =
    L"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType>"
    L"<fdt:VersionInformation name=\"qxFF Adapter\" vendor=\"Velkor Technologies\" version=\"1.0\" "
    L"date=\"2014-09-16\"/></fdt:DtmDeviceType></FDT>";
// Tells the DTM, through Environment2, that the frame speaks FDT 1.2.1; StartDtm asks for IDtm2
// for the same reason.
const wchar_t kFrameInfo[] =
    L"<FDT xmlns:fdtvers=\"urn:frame-version\"><FrameVersion><fdtvers:FDTVersion major=\"1\" minor=\"2\" "
    L"release=\"1\"/></FrameVersion></FDT>";
const wchar_t kUserInfo[] =
    L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\"><FDTUserInformation projectName=\"qxff-frame\" "
    L"userLevel=\"planningEngineer\"/></FDT>";
// Leaves the FDT element open: the document lambda in TalkToDevice adds a request body and the
// closing tag. The prefixes fdt, fftypes and fms that the bodies use are declared only here, so
// one that is dropped or renamed makes those requests ill-formed.
const wchar_t kCommHead[] =
    L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"\n"
    L"    xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n"
    L"    xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\"\n"
    L"    xmlns:fms=\"x-schema:FdtFFFmsSchema.xml\">\n";
const char kDeviceSystemTag[] = "qxff-frame device";

// Takes the length from the BSTR itself, so a zero character inside does not cut the text; a null
// BSTR gives "".
std::string Narrow(BSTR bs) { return bs ? qx::WideToUtf8(std::wstring(bs, SysStringLen(bs))) : std::string(); }
std::wstring Wide(const std::string& s) { return qx::Utf8ToWide(s); }

// Tags and device ids may come padded to a fixed width, so blanks and zero characters are cut from
// the end; those at the front stay. A text of nothing but padding becomes "", which ReadLiveList
// takes as a device id not known yet.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// For text put between double quotes in an attribute, which is why the apostrophe is left alone.
// The input must be plain text: an "&amp;" already in it would become "&amp;amp;".
std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A document the channel or the DTM sent, read through the DOM: attribute
// texts come back with their entities decoded. Names in selections are the
// qualified names as written.
class CDocument {
 public:
  explicit CDocument(const std::string& text) {
    if (FAILED(CoCreateInstance(__uuidof(DOMDocument), nullptr, CLSCTX_ALL, __uuidof(IXMLDOMDocument2),
                                reinterpret_cast<void**>(&m_spDoc))))
      return;
    // Read as it is: the schemas its namespaces name are not looked for.
    m_spDoc->put_validateOnParse(VARIANT_FALSE);
    // With external references off, a document that names x-schema files is read without those
    // files being there.
    m_spDoc->put_resolveExternals(VARIANT_FALSE);
    VARIANT_BOOL vbParsed = VARIANT_FALSE;
    // loadXML can return a success code for text that does not parse, so the flag is tested as
    // well. A failed parse drops the document: Node() is then null, SelectAll finds nothing and
    // attributes read as "". Callers see a broken document as one without the names they look for.
    if (FAILED(m_spDoc->loadXML(CComBSTR(Wide(text).c_str()), &vbParsed)) || vbParsed == VARIANT_FALSE)
      m_spDoc.Release();
  }
  // The pointer is borrowed: it is good only as long as this CDocument lives.
  IXMLDOMNode* Node() const { return m_spDoc; }

 private:
  CComPtr<IXMLDOMDocument2> m_spDoc;
};

// Gives an empty vector for a null node, a path the parser refuses or no match, so callers can
// loop over the result or test it for empty without looking at an HRESULT.
std::vector<CComPtr<IXMLDOMNode>> SelectAll(IXMLDOMNode* pFrom, const std::string& path) {
  std::vector<CComPtr<IXMLDOMNode>> nodes;
  CComPtr<IXMLDOMNodeList> spList;
  LONG nCount = 0;
  if (!pFrom || FAILED(pFrom->selectNodes(CComBSTR(Wide(path).c_str()), &spList)) || !spList ||
      FAILED(spList->get_length(&nCount)))
    return nodes;
  for (LONG i = 0; i < nCount; ++i) {
    CComPtr<IXMLDOMNode> spNode;
    if (SUCCEEDED(spList->get_item(i, &spNode)) && spNode) nodes.push_back(spNode);
  }
  return nodes;
}

std::string TextOf(IXMLDOMNode* pNode) {
  CComBSTR bsText;
  if (pNode) pNode->get_text(&bsText);
  return Narrow(bsText);
}

// The first attribute of that name at or below the node, in document order.
std::string Attribute(IXMLDOMNode* pFrom, const std::string& name) {
  // The star matches elements, so this works from a document node as well as from an element: the
  // search then begins at the root element. An attribute that is absent and one that is empty both
  // come back as "".
  const std::vector<CComPtr<IXMLDOMNode>> found = SelectAll(pFrom, "descendant-or-self::*/@" + name);
  return found.empty() ? std::string() : TextOf(found.front());
}

// Looks at the element alone, where Attribute also goes down into its children. Use this one where
// a child may carry an attribute of the same name.
std::string OwnAttribute(IXMLDOMNode* pElement, const std::string& name) {
  const std::vector<CComPtr<IXMLDOMNode>> found = SelectAll(pElement, "@" + name);
  return found.empty() ? std::string() : TextOf(found.front());
}

// Reads decimal digits up to the first other character: "17" gives 17, and "" or a text without
// leading digits gives 0. A missing attribute is therefore read as 0.
unsigned Number(const std::string& text) { return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10)); }

// The temporary document lives until the return value has been made, so the node is still good
// while its text is copied. The text is parsed anew on each call; for several attributes of one
// document, keep a CDocument instead.
std::string Attribute(const std::string& text, const std::string& name) {
  return Attribute(CDocument(text).Node(), name);
}

// The first element of a response below FDT, with its attributes, on one line.
std::string ResponseSummary(const std::string& text) {
  const CDocument doc(text);
  // A communication error is looked for first, anywhere in the document, since it says more than
  // the name of the element that carries it.
  const std::string error = Attribute(doc.Node(), "communicationError");
  if (!error.empty()) return "communication error \"" + error + "\" (code " + Attribute(doc.Node(), "errorCode") + ")";
  // The first child element of the root, whatever its name. Text that did not parse finds none
  // either and is reported as no response document.
  const std::vector<CComPtr<IXMLDOMNode>> first = SelectAll(doc.Node(), "/*/*[1]");
  if (first.empty()) return "no response document";
  CComBSTR bsName;
  first[0]->get_nodeName(&bsName);
  std::string summary = Narrow(bsName);
  for (const CComPtr<IXMLDOMNode>& spAttribute : SelectAll(first[0], "@*")) {
    CComBSTR bsAttributeName;
    spAttribute->get_nodeName(&bsAttributeName);
    summary += " " + Narrow(bsAttributeName) + "=\"" + TextOf(spAttribute) + "\"";
  }
  return summary;
}

// A new id for each request: the log entry of the answer begins with this id and a bar, which is
// how ScanTopology and Request tell their answer from others.
std::string NewInvokeId() {
  CComBSTR bs;
  CreateInvokeId(&bs);
  return Narrow(bs);
}

// Adds one to a hexadecimal number of any length, digit by digit from the right, and keeps its
// width: "09" gives "0A", "0F" gives "10", and "FF" wraps round to "00". The result thus differs
// from any non-empty value read, so the read after the write shows whether the write took effect.
// The text must hold hex digits only, as std::stoi throws on others. An empty text gives "00".
std::string HexPlusOne(const std::string& hex) {
  std::string out = hex;
  for (size_t i = out.size(); i-- > 0;) {
    const int digit = std::stoi(out.substr(i, 1), nullptr, 16);
    if (digit < 15) {
      out[i] = "0123456789ABCDEF"[digit + 1];
      return out;
    }
    out[i] = '0';
  }
  return out.empty() ? "00" : out;
}

using qxtools::HresultText;

std::string NoDataSetFolder(const std::string& reason) {
  return "no folder of the user's own for the data set (" + reason + "); name a file with --data-set";
}

// ViewOf keeps this text as the bus parameters of a data set, so what is left out here is also
// left out when ReloadDataSet compares the saved and the reloaded DTM. The casts to unsigned keep
// a byte-sized field from being printed as a character.
std::string BusText(const CqxFF_BusParameter& p) {
  std::ostringstream s;
  s << "node " << unsigned(p.Address) << ", slot time " << p.SlotTime << ", max response delay "
    << unsigned(p.MaxRespDelay) << ", min inter-PDU delay " << unsigned(p.MinInterPduDelay) << ", unpolled "
    << unsigned(p.FirstUnpolledNode) << " +" << unsigned(p.NumUnpolledNodes) << ", token rotation "
    << p.TargetTokenRotTime;
  return s.str();
}

// For messages only. A state not listed, such as the dsNOTHING that StateOf gives when it cannot
// ask, reads "unknown".
const char* StateName(int state) {
  switch (state) {
    case dsUP: return "up";
    case dsNEWCREATED: return "new created";
    case dsEXISTINGCREATED: return "existing created";
    case dsNEWENABLED: return "new enabled";
    case dsRUNNING: return "running";
    case dsCONFIGURED: return "configured";
    case dsCOMMUNICATIONSET: return "communication set";
    case dsGOINGONLINE: return "going online";
    case dsONLINE: return "online";
    case dsZOMBIE: return "zombie";
    default: return "unknown";
  }
}

}  // namespace

// Trims each line, skips blank ones and joins the rest with "; ", or with a blank after a line
// that ends in a colon or a full stop. So "Cannot open:", "  file x", "" and "retry" become
// "Cannot open: file x; retry".
std::string OneLine(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    if (!out.empty()) out += out.back() == ':' || out.back() == '.' ? " " : "; ";
    out += line;
  }
  return out;
}

namespace {

// Why the path names something other than a regular file ("" when it names
// one, or nothing): a rename would replace a device node or a pipe with a
// file, and a write into one may never end.
std::string WhyNoFileAt(const std::string& path) {
  // stat follows links, so a link is judged by what it points to. A path that cannot be looked at
  // passes here as well; the open or the folder check that follows gives the reason.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  return path + " is " + qx::KindOfNonFile(st.st_mode) + (S_ISDIR(st.st_mode) ? "" : ", not a file");
}

// A file of this run's own beside the path, made new (never one that is
// there already, so never another run's or a planted link); -1 with errno.
int MakeFileBeside(const std::string& path, std::string* made) {
  // Draws a new suffix for each attempt: for "a.dataset" and the number 42 the name is
  // "a.dataset.partial.0000002a". The name stays in *made even on failure, since the caller's
  // message uses it.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    *made = path + ".partial" + suffix;
    // O_EXCL makes the open fail with EEXIST when anything has that name, a link included.
    const int fd = open(made->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    // Only a name already taken is worth another draw. Any other failure, such as a folder without
    // write permission, would come again, so it is returned at once with errno untouched.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

// Written into a new file beside and renamed, so a file is either whole or
// the old one: the rename comes only after the bytes reached the file
// (write, sync and close all succeeded); a failure removes the new file.
bool WriteFileWhole(const std::string& path, const char* pData, size_t nSize, std::string* pError) {
  if (std::string why = WhyNoFileAt(path); !why.empty()) {
    *pError = "cannot write " + path + ": " + why;
    return false;
  }
  std::string partial;
  const int fd = MakeFileBeside(path, &partial);
  if (fd < 0) {
    *pError = "cannot write " + partial + ": " + std::strerror(errno);
    return false;
  }
  // Holds the first failure. The later steps still run, so the descriptor is closed after a failed
  // write too, but their errors do not replace the one that began it.
  int nError = qx::WriteWhole(fd, pData, nSize);  // the first failure's
  // A failure that left errno at 0 is counted as EIO; otherwise nError would stay 0 and the file
  // would be renamed as if it were whole.
  auto check = [&nError](bool bOk) {
    if (!bOk && nError == 0) nError = errno != 0 ? errno : EIO;
  };
  // The sync has to come before the rename: the new name could otherwise reach the disk before the
  // bytes do, and a power cut would leave an empty or short file where the old one was.
  check(fsync(fd) == 0);
  check(close(fd) == 0);
  // What came in the path's place meanwhile is left as it is.
  std::string why = nError == 0 ? WhyNoFileAt(path) : "";
  // The new file lies in the same folder, hence on the same file system, where rename replaces the
  // old file in one step. Readers find either the old content or the new.
  if (nError == 0 && why.empty()) check(std::rename(partial.c_str(), path.c_str()) == 0);
  if (nError == 0 && why.empty()) return true;
  *pError = "cannot write " + path + ": " + (why.empty() ? std::strerror(nError) : why);
  // Reached when the write, the sync, the close or the rename failed, or when something other than
  // a file took the path's place. The old file, if there was one, has not been touched.
  unlink(partial.c_str());
  return false;
}

// Answers before anything is written, so it can only foretell: the folder may change afterwards,
// and WriteFileWhole makes its own checks again.
std::string WhyNotWritable(const std::string& path) {
  if (path.empty()) return "no file is named";
  if (std::string why = WhyNoFileAt(path); !why.empty()) return why;
  // The folder part of the path: "a.dataset" gives ".", "/a.dataset" gives "/", and "/x/a.dataset"
  // gives "/x".
  const size_t slash = path.rfind('/');
  // The file is written beside and renamed: the folder must take new files.
  return WhyNotAFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash), true);
}

std::string WhyNotAFolder(const std::string& folder, bool bWrite) {
  if (folder.empty()) return "no folder is named";
  struct stat st;
  if (stat(folder.c_str(), &st) != 0)
    return errno == ENOENT ? "the folder " + folder + " does not exist"
                           : "the folder " + folder + " cannot be used: " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  // Tests with the effective user and group ids, the ones that open will use, where plain access
  // would take the real ones. X_OK is needed in both cases, since a file in a folder can be
  // reached only if the folder may be entered.
  if (faccessat(AT_FDCWD, folder.c_str(), (bWrite ? W_OK : R_OK) | X_OK, AT_EACCESS) != 0)
    return "the folder " + folder + (bWrite ? " takes no new files: " : " cannot be read: ") + std::strerror(errno);
  return "";
}

// "" when no folder is named, which RegisterModule takes as leave to write one. The separator is
// cut from the end so that names can be joined with "/"; a lone "/" stays as it is.
std::string RegistryTranslationFolder() {
  CComBSTR bsFolder;
  GetMainTranslationPath(&bsFolder);
  std::string folder = Narrow(bsFolder);
  // The DTM reads it with a separator at its end.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string TranslationFileIn(const std::string& folder) {
  return folder + "/" + qx::WideToUtf8(QXFDT_TRANSLATION_FILE);
}

namespace {

// A document's parse error on one line, with its line and column.
std::string ParseErrorText(IXMLDOMDocument* pDoc) {
  CComPtr<IXMLDOMParseError> spError;
  if (FAILED(pDoc->get_parseError(&spError)) || !spError) return "";
  CComBSTR bsReason;
  LONG lLine = 0, lColumn = 0;
  spError->get_reason(&bsReason);
  spError->get_line(&lLine);
  spError->get_linepos(&lColumn);
  std::string why = OneLine(Narrow(bsReason));
  if (lLine > 0) why += " (line " + std::to_string(lLine) + ", column " + std::to_string(lColumn) + ")";
  return why;
}

}  // namespace

// Loads the file with the DTM's own loader, so the answer is the one the DTM would get. Returns ""
// when it loads, else the file and the reason.
std::string WhyTranslationDoesNotLoad(const std::string& folder) {
  const std::string file = TranslationFileIn(folder);
  const std::wstring path = Wide(file);
  CComPtr<IXMLDOMDocument2> spDoc;
  qxfdt_detail::ETranslationLoad eLoad = qxfdt_detail::ETranslationLoad::NotParsed;
  if (FAILED(qxfdt_detail::LoadTranslationFile(path, spDoc, &eLoad))) return file + " cannot be loaded: no XML document";
  if (eLoad == qxfdt_detail::ETranslationLoad::Loaded) return "";
  std::string why = qx::WideToUtf8(qxfdt_detail::TranslationLoadReason(eLoad, path));
  // The loader has no text of its own for some results; the parser's error, which the document
  // still holds, is used then.
  if (why.empty()) why = ParseErrorText(spDoc);
  return file + " does not load as the DTM loads it: " + why;
}

namespace {

// The toolkit's search for a schema file, on its own.
struct CSchemaSearch : CqxFDTXMLHandlerImpl<CSchemaSearch> {
  // Says nothing, because WhySchemaUnusable makes its own message from the result of the search.
  void OnError(LPCSTR, ...) {}
  static const LPCWSTR* GetXmlSchemaTable() { return g_qxFDT_DtmSchemaTable; }
};

// Why a schema file the search found does not go into a schema cache as the
// DTM adds it ("" when it does): what is wrong with the file as a document,
// with line and column, else the cache's result.
std::string WhySchemaDoesNotLoad(const std::wstring& name, const std::wstring& path) {
  // Made directly, as the translation check makes its document: no step,
  // and so no apartment, has begun.
  CComPtr<IXMLDOMSchemaCollection> spCache;
  HRESULT hr = QxCreateXMLSchemaCache(nullptr, __uuidof(IXMLDOMSchemaCollection), reinterpret_cast<void**>(&spCache));
  if (FAILED(hr)) return "no schema cache (" + HresultText(hr) + ")";
  // The namespace is the prefix followed by the name from the table, not the path, so the same
  // file added under another name would be another schema to the cache.
  hr = spCache->add(CComBSTR((QXFDT_SCHEMA_NAMESPACE_PREFIX + name).c_str()), CComVariant(path.c_str()));
  if (hr == S_OK) return "";
  const std::string file = qx::WideToUtf8(path);
  // From here on only the reason is sought. The file is loaded again as a plain document: if that
  // fails, the parser knows line and column; if it succeeds, the XML is well-formed and the fault
  // lies in what it says as a schema, so the cache's result is given.
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  if (SUCCEEDED(QxCreateDOMDocument(nullptr, __uuidof(IXMLDOMDocument2), reinterpret_cast<void**>(&spDoc)))) {
    spDoc->put_validateOnParse(VARIANT_FALSE);
    spDoc->put_resolveExternals(VARIANT_FALSE);
    if (SUCCEEDED(spDoc->load(CComVariant(path.c_str()), &vbLoaded)) && !vbLoaded)
      return file + " does not load as the DTM loads it: " + ParseErrorText(spDoc);
  }
  return file + " does not load as the DTM loads it: it is no schema the DTM can use (" + HresultText(hr) + ")";
}

}  // namespace

// Goes through the schema tables of the DTM, the channel and the controls, and stops at the first
// file that is not found or does not load. "" means that each of them was found and went into a
// cache.
std::string WhySchemaUnusable(const std::string& folder) {
  CSchemaSearch search;
  const CComBSTR bsFolder(Wide(folder).c_str());
  std::set<std::wstring> checked;
  for (const LPCWSTR* table : {g_qxFDT_DtmSchemaTable, g_qxFDT_ChannelSchemaTable, g_qxFDT_ControlSchemaTable}) {
    // A table ends with a null pointer or an empty name; the loop stops at either.
    for (const LPCWSTR* ppszName = table; *ppszName && **ppszName; ++ppszName) {
      // The tables may name the same schema; insert tells whether the name is new, so each file is
      // looked for and loaded once.
      if (!checked.insert(*ppszName).second) continue;
      CComBSTR bsFound;
      if (search.SearchSchemaFile(bsFolder, CComBSTR(*ppszName), &bsFound) != S_OK)
        return "the folder " + folder + " holds no " + qx::WideToUtf8(*ppszName) +
               " (nor a folder below it), which the DTM loads";
      if (std::string why = WhySchemaDoesNotLoad(*ppszName, std::wstring(bsFound, bsFound.Length())); !why.empty())
        return why;
    }
  }
  return "";
}

CFrameSession::CFrameSession(SOptions options, FILE* out)
    : m_options(std::move(options)), m_out(out), m_bTty(isatty(fileno(out)) != 0) {
  // One log for the frame and the device: the calls both receive end up in it, and the steps wait
  // on it and read from it. It has to exist before either of them is made.
  m_log = std::make_shared<qxframe::CCallLog>();
  m_frame = std::make_unique<qxframe::CStandInFrame>(m_log);
  m_frame->SetSchemaPath(Wide(m_options.schemaFolder));
  m_frame->SetChildNodes(L"<FDT><DtmChildList><DtmSystemTagList/></DtmChildList></FDT>");
  m_device = std::make_unique<qxframe::CStandInDevice>(m_log, "device");
  // A file named by the user is taken as it is. If none is named and no folder of the user's can
  // be had, m_dataSetFile stays empty and the reason waits in m_dataSetFolderError until
  // CheckDataSetFile reports it.
  m_dataSetFile = m_options.dataSetFile;
  if (m_dataSetFile.empty()) {
    // In a folder of the user's own whatever TMPDIR says: a fixed name in a
    // shared folder would be another user's file, or a link planted there.
    const std::string folder = qx::UserFolder("qxff-frame", &m_dataSetFolderError);
    if (!folder.empty()) m_dataSetFile = folder + "/qxff-frame.dataset";
  }
}

// The order matters. The progress thread reads the log and prints, so it is stopped first; the DTM
// is let go while the frame and the device still exist to take its calls; the driver library goes
// last, after those that may use it.
CFrameSession::~CFrameSession() {
  WatchProgress(false);
  Shutdown();
  m_device.reset();
  m_frame.reset();
  if (m_hDriver) FreeLibrary(m_hDriver);
}

// Flushes after each print, so that a progress line without a line end shows at once and output
// sent to a file or pipe is complete up to the last print.
void CFrameSession::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(m_out, format, args);
  va_end(args);
  std::fflush(m_out);
}

// Returns false so that a step can leave with "return Fail(...)". A later call replaces the text,
// so a caller that cleans up after a failure must keep a copy first, as TalkToDevice does.
bool CFrameSession::Fail(const std::string& error) {
  m_error = error;
  return false;
}

// Every step runs inside one: it names the step and sets its deadline.
class CFrameSession::CStep {
 public:
  // Clears the last step's error and starts the time limit. Steps must not be nested: an inner one
  // would restart the limit, and its end would clear the name and the deadline of the outer one.
  CStep(CFrameSession* pSession, const char* pszName) : m_pSession(pSession) {
    std::lock_guard<std::mutex> g(pSession->m_lock);
    pSession->m_step = pszName;
    pSession->m_error.clear();
    pSession->m_stepDeadline = GetTickCount64() + pSession->m_options.stepTimeoutMs;
  }
  // Shows what the DTM reported during the step before the next heading is printed, and does so
  // before taking the lock. m_error is left alone, since Run prints it after the step has
  // returned.
  ~CStep() {
    m_pSession->ShowFrameMessages();
    std::lock_guard<std::mutex> g(m_pSession->m_lock);
    m_pSession->m_step.clear();
    m_pSession->m_stepDeadline = 0;
  }

 private:
  CFrameSession* m_pSession;
};

std::string CFrameSession::CurrentStep() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_step;
}

// Never fails: a null pointer, an object without IqxFdtBaseDTM and a refused call all give
// dsNOTHING, which the waiting loops take as not there yet.
int CFrameSession::StateOf(IUnknown* pDtm) {
  CComQIPtr<IqxFdtBaseDTM> spBase(pDtm);
  EqxFdtDtmState eState = dsNOTHING;
  if (!spBase || FAILED(spBase->GetDTMState(&eState))) return dsNOTHING;
  return eState;
}

// Asks every 10 ms. The state is looked at before the clock, so a DTM already in the wanted state
// succeeds even with a time limit of 0.
bool CFrameSession::WaitForState(IUnknown* pDtm, int nState, DWORD dwTimeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + dwTimeoutMs;
  while (StateOf(pDtm) != nState) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
  return true;
}

// For calls that answer with both an HRESULT and a flag. Only S_OK together with a true flag is
// success; S_FALSE, or S_OK with the flag false, is a refusal.
bool CFrameSession::CallBool(const std::string& what, const std::function<HRESULT(VARIANT_BOOL*)>& call) {
  // Counted before the call, so that an older report in the log is not given as the reason for
  // this refusal.
  const size_t nErrorsBefore = m_log->Find("IDtmEvents::OnErrorMessage").size();
  VARIANT_BOOL vbOk = VARIANT_FALSE;
  const HRESULT hr = call(&vbOk);
  if (hr == S_OK && vbOk != VARIANT_FALSE) return true;
  std::string error = what + " was refused (" + HresultText(hr) + ")";
  // The DTM tells the frame why, when it can.
  const std::vector<qxframe::SCallEntry> errors = m_log->Find("IDtmEvents::OnErrorMessage");
  // A report reads "system tag|text" and the part after the first bar is kept. Without a bar, find
  // returns npos, npos + 1 is 0, and the whole text is kept.
  if (errors.size() > nErrorsBefore) error += ": " + errors.back().args.substr(errors.back().args.find('|') + 1);
  return Fail(error);
}

// ---- steps ---------------------------------------------------------------------------

// True when the registry names the DTM module of `folder` for the DTM's
// class already, as an installation's machine-wide registration does.
static bool RegisteredFrom(const std::string& folder) {
  HKEY hKey = nullptr;
  // The default value of this key names the module file that COM loads for the class.
  const std::wstring key = std::wstring(L"CLSID\\") + kDtmClsid + L"\\InprocServer32";
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
  wchar_t path[4096] = {};
  // One character less than the buffer is offered. As the buffer starts out as zeros, the path
  // ends in a zero even if the stored value has none.
  DWORD dwType = 0, cb = sizeof path - sizeof(wchar_t);
  const LSTATUS status = RegQueryValueExW(hKey, nullptr, nullptr, &dwType, reinterpret_cast<BYTE*>(path), &cb);
  RegCloseKey(hKey);
  if (status != ERROR_SUCCESS || dwType != REG_SZ) return false;
  std::error_code ec;
  // Compares the files and not the spelling, so a link or another way of writing the path still
  // matches. If either file is missing, the error goes into ec and the answer is false, which
  // leads to a registration.
  return std::filesystem::equivalent(qx::WideToUtf8(path), folder + "/libqxFF_VovaDIR.so", ec);
}

bool CFrameSession::RegisterModule() {
  CStep step(this, "register the module");
  // An installed frame writes nothing into its user's registry: the
  // installation registered the modules, and named the translation folder,
  // for every user.
  if (RegisteredFrom(m_options.moduleFolder))
    Print("    registered     already, %s/libqxFF_VovaDIR.so\n", m_options.moduleFolder.c_str());
  else if (!RegisterServers())
    return false;
  // The DTM finds its translation where the registry says; a frame of the
  // build names the build's folder when the registry names none, and the
  // given one when told to replace what it names.
  const std::string named = RegistryTranslationFolder();
  // Nothing is written when no folder was given, or when the registry names one and replacing it
  // was not asked for. With no name in the registry, the given folder is written either way.
  if (m_options.translationFolder.empty() || (!named.empty() && !m_options.replaceTranslation)) return true;
  HKEY hKey = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, QXFDT_TRANSLATION_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                      nullptr) != ERROR_SUCCESS)
    return Fail("cannot open the DTM's registry key");
  const std::wstring folder = Wide(m_options.translationFolder);
  // The size of a REG_SZ value is in bytes and includes the closing zero: a folder of 10
  // characters is stored as 11 times sizeof(wchar_t) bytes.
  const LSTATUS status =
      RegSetValueExW(hKey, L"TranslationPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(hKey);
  if (status != ERROR_SUCCESS)
    return Fail("the translation folder was not written into the registry (error " + std::to_string(status) + ")");
  Print("    translation folder %s%s\n", m_options.translationFolder.c_str(),
        named.empty() ? "" : (" (the registry named " + named + ")").c_str());
  return true;
}

bool CFrameSession::RegisterServers() {
  // The header and status bar every page of the DTM embeds come from the
  // stand-in controls' module.
  const char* const kModules[] = {"libqxFF_VovaDIR.so", "libqxchannelcollection.so", "libqxuicontrols.so"};
  for (const char* name : kModules) {
    const std::string path = m_options.moduleFolder + "/" + name;
    HMODULE hModule = LoadLibraryW(Wide(path).c_str());
    if (!hModule) return Fail("cannot load " + path + " (error " + std::to_string(GetLastError()) + ")");
    // A module without DllRegisterServer ends as E_NOINTERFACE and is reported like a failed
    // registration. The library is unloaded before the result is tested, so the failure paths do
    // not leave it loaded.
    auto pfnRegister = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(hModule, "DllRegisterServer"));
    const HRESULT hr = pfnRegister ? pfnRegister() : E_NOINTERFACE;
    FreeLibrary(hModule);
    // Refused: an installation registered these classes for every user, for
    // modules that are not where they were (a moved tree).
    if (hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED))
      return Fail("DllRegisterServer of " + path + " was refused: the machine-wide registration names other files; " +
                  "run qxff-register-machine beside them");
    if (FAILED(hr)) return Fail("DllRegisterServer of " + path + " failed: " + HresultText(hr));
    Print("    registered %s\n", path.c_str());
  }
  return true;
}

// On success the caller owns the reference in *ppDtm. Both callers pass &m_spDtm, which must be
// empty at that time: CreateDtm runs first, and ReloadDataSet runs after ReleaseDtm.
bool CFrameSession::MakeDtm(IUnknown** ppDtm) {
  CLSID clsid;
  CLSIDFromString(kDtmClsid, &clsid);
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(ppDtm));
  // A success code with a null object counts as a failure as well, since StartDtm goes on to use
  // the pointer.
  if (FAILED(hr) || !*ppDtm)
    return Fail("CoCreateInstance of " + qx::WideToUtf8(kDtmClsid) + " failed: " + HresultText(hr) +
                " (is the module registered?)");
  return true;
}

// Brings a DTM to the configured state by the fixed order of FDT calls: persistence, Environment2,
// InitNew, Config, language. With bNew false the caller has already loaded a data set through
// IPersistStreamInit, which takes the place of both InitNew calls.
bool CFrameSession::StartDtm(IUnknown* pDtm, bool bNew) {
  CComQIPtr<IDtm> spDtm(pDtm);
  CComQIPtr<IDtm2> spDtm2(pDtm);
  if (!spDtm || !spDtm2) return Fail("the object is no FDT 1.2.1 DTM (no IDtm2)");
  if (bNew) {
    // This InitNew belongs to the persistence interface and gives the DTM an empty data set; the
    // one further down belongs to IDtm and names the device type.
    CComQIPtr<IPersistStreamInit> spPersist(pDtm);
    if (!spPersist || spPersist->InitNew() != S_OK) return Fail("IPersistStreamInit::InitNew was refused");
  }
  const CComBSTR bsTag(Wide(m_options.systemTag).c_str());
  if (!CallBool("Environment2", [&](VARIANT_BOOL* pvb) {
        return spDtm2->Environment2(bsTag, CComBSTR(kFrameInfo), m_frame->Container(), pvb);
      }))
    return false;
  Print("    Environment2   FDT 1.2.1 frame, system tag \"%s\"\n", m_options.systemTag.c_str());
  if (bNew) {
    if (!CallBool("InitNew", [&](VARIANT_BOOL* pvb) { return spDtm->InitNew(CComBSTR(kDeviceType), pvb); }))
      return false;
    Print("    InitNew        device type \"qxFF Adapter\" (FF H1)\n");
  }
  if (!CallBool("Config", [&](VARIANT_BOOL* pvb) { return spDtm->Config(CComBSTR(kUserInfo), pvb); })) return false;
  Print("    Config         planning engineer; the DTM is %s\n", StateName(StateOf(pDtm)));
  // The frame speaks the user's language to the DTM, as it speaks it itself.
  const LONG lLanguage = m_options.language ? m_options.language : static_cast<LONG>(GetUserDefaultUILanguage());
  // A DTM may decline the language and keep its own, which is only noted in the output. A failed
  // call ends the step.
  VARIANT_BOOL vbLanguage = VARIANT_FALSE;
  const HRESULT hrLanguage = spDtm->SetLanguage(lLanguage, &vbLanguage);
  if (FAILED(hrLanguage)) return Fail("SetLanguage was refused (" + HresultText(hrLanguage) + ")");
  Print("    SetLanguage    %s (%ld)%s\n", lLanguage == 1031 ? "German" : "English", static_cast<long>(lLanguage),
        vbLanguage ? "" : "; the DTM keeps its own");
  // Called for each DTM that gets this far, so in a full run twice: for the new one and for the
  // one made from the saved data set.
  if (onConfigured) onConfigured(pDtm);
  return true;
}

bool CFrameSession::CreateDtm() {
  CStep step(this, "create the DTM");
  if (!MakeDtm(&m_spDtm)) return false;
  Print("    created        %s\n", qx::WideToUtf8(kDtmClsid).c_str());
  return StartDtm(m_spDtm, true);
}

bool CFrameSession::SetInterface() {
  CStep step(this, "set the interface and bus parameters");
  // Kept loaded while the session lasts, as the channel loads it too: the
  // interfaces it found stay what the channel finds.
  if (!m_hDriver) m_hDriver = LoadLibraryW(L"qxFFdrv");
  if (!m_hDriver) return Fail("cannot load the driver library qxFFdrv");
  auto pfnEnumerate = reinterpret_cast<PFN_qxFF_EnumerateDevices>(GetProcAddress(m_hDriver, "qxFF_EnumerateDevices"));
  std::vector<std::string> names;
  // The list ends at the first index without a name, and 64 is a stop for a library that would
  // never end it. A library that lacks the function gives no names and fails below with the same
  // message as one that lists nothing.
  for (int32_t i = 0; pfnEnumerate && i < 64; ++i) {
    int32_t nStatus = 0;
    const char* pszName = pfnEnumerate(i, &nStatus);
    if (!pszName) break;
    names.emplace_back(pszName);
  }
  if (names.empty()) return Fail("the driver library lists no USB interface");
  m_interfaceName = m_options.interfaceName.empty() ? names.front() : m_options.interfaceName;
  // Matters for a name the user gave. The first one listed is found of course, but a name that is
  // not there is refused here, before the DTM is told of it.
  if (std::find(names.begin(), names.end(), m_interfaceName) == names.end())
    return Fail("no interface \"" + m_interfaceName + "\" among the " + std::to_string(names.size()) + " listed");
  CComQIPtr<IqxFdtParameterHandler4> spParameters(m_spDtm);
  if (!spParameters) return Fail("the DTM has no parameter handler");
  HRESULT hr = spParameters->SetParameterValue(CComVariant(QXFDT_PARID_SELECTED_DEVICE, VT_UI4), CComVariant(Wide(m_interfaceName).c_str()));
  if (FAILED(hr)) return Fail("parameter 1005 was refused (" + HresultText(hr) + ")");
  Print("    interface      %s (parameter 1005; %zu listed)\n", m_interfaceName.c_str(), names.size());
  // The values a new CqxFF_BusParameter starts with are sent; no option changes them. They go to
  // the DTM packed in a VARIANT, and ViewOf unpacks them in the same way.
  CqxFF_BusParameter bus;
  CComVariant vBus;
  if (!bus.ToVariant(&vBus)) return Fail("the bus parameters cannot be packed");
  hr = spParameters->SetParameterValue(CComVariant(QXFDT_PARID_BUS_PARAMETERS, VT_UI4), vBus);
  if (FAILED(hr)) return Fail("parameter 1004 was refused (" + HresultText(hr) + ")");
  Print("    bus parameters %s (parameter 1004)\n", BusText(bus).c_str());
  return true;
}

// SetCommunication only starts the way online, so the state is asked for every 20 ms until it is
// dsONLINE, the DTM reports an error or the step's time is up. The progress watcher runs meanwhile
// and is stopped on each way out before anything else is printed.
bool CFrameSession::GoOnline() {
  CStep step(this, "go online");
  CComQIPtr<IDtm> spDtm(m_spDtm);
  const size_t nErrorsBefore = m_log->Find("IDtmEvents::OnErrorMessage").size();
  const ULONGLONG start = GetTickCount64();
  WatchProgress(true);
  const bool bSet = CallBool("SetCommunication", [&](VARIANT_BOOL* pvb) { return spDtm->SetCommunication(nullptr, pvb); });
  bool bOnline = false;
  while (bSet) {
    const int state = StateOf(m_spDtm);
    if (state == dsONLINE) {
      bOnline = true;
      break;
    }
    const std::vector<qxframe::SCallEntry> errors = m_log->Find("IDtmEvents::OnErrorMessage");
    // Both conditions are needed: the state says that the DTM is not on its way online, and a
    // report newer than the start of the step says that it gave up. Without the report the wait
    // goes on.
    if (state == dsCOMMUNICATIONSET && errors.size() > nErrorsBefore) {
      WatchProgress(false);
      const std::string& args = errors.back().args;
      return Fail("the DTM stays offline: " + args.substr(args.find('|') + 1));
    }
    if (GetTickCount64() >= m_stepDeadline.load()) break;
    Sleep(20);
  }
  WatchProgress(false);
  if (!bSet) return false;
  if (!bOnline)
    return Fail("not online within " + std::to_string(m_options.stepTimeoutMs / 1000) + " s (the DTM is " +
                StateName(StateOf(m_spDtm)) + ")");
  Print("    online after %.1f s\n", (GetTickCount64() - start) / 1000.0);
  return true;
}

// The first channel of the DTM, or null when any call on the way fails; the steps find out through
// the interface they ask of it. The collection counts from 1.
CComPtr<IFdtChannel> CFrameSession::ChannelOf(IUnknown* pDtm) {
  CComPtr<IFdtChannel> spChannel;
  CComQIPtr<IDtmChannel> spDtmChannel(pDtm);
  CComPtr<IChannelCollection> spChannels;
  if (!spDtmChannel || FAILED(spDtmChannel->GetChannels(&spChannels)) || !spChannels) return spChannel;
  CComPtr<IDispatch> spItem;
  CComVariant vFirst;
  vFirst.vt = VT_I4;
  vFirst.lVal = 1;
  if (FAILED(spChannels->get_Item(vFirst, &spItem)) || !spItem) return spChannel;
  spItem->QueryInterface(__uuidof(IFdtChannel), reinterpret_cast<void**>(&spChannel));
  return spChannel;
}

bool CFrameSession::ReadLiveList() {
  CStep step(this, "read the live list");
  CComQIPtr<IFFH1Channel> spFF(ChannelOf(m_spDtm));
  if (!spFF) return Fail("the DTM's channel has no IFFH1Channel");
  // The stations are identified after the interface opened: the list is
  // taken once every station has its device id and none came for a while.
  std::vector<SStation> last;
  // When the number of stations last changed. The list is taken once it is complete and this lies
  // at least 1000 ms back; a station that comes after 900 ms starts the second anew.
  ULONGLONG stableSince = GetTickCount64();
  for (;;) {
    std::vector<SStation> live;
    LONG nCount = 0;
    spFF->GetNumberOfDevices(&nCount);
    bool bComplete = nCount > 0;
    for (LONG i = 0; i < nCount; ++i) {
      BYTE byNode = 0, byLink = 0;
      BOOL bInUse = FALSE;
      CComBSTR bsPdTag, bsDevId;
      // A station whose data cannot be read is left out of this round and marks it incomplete, so
      // the list is read again 50 ms later.
      if (FAILED(spFF->GetDeviceInfo(i, &byNode, &bInUse, &bsPdTag, &bsDevId, &byLink))) {
        bComplete = false;
        continue;
      }
      SStation s;
      s.address = byNode;
      s.pdTag = Trimmed(Narrow(bsPdTag));
      s.deviceId = Trimmed(Narrow(bsDevId));
      s.inUse = bInUse != FALSE;
      if (s.deviceId.empty()) bComplete = false;
      live.push_back(s);
    }
    // Only the number of stations is compared. A device id that is still missing is caught by
    // bComplete, which is worked out anew in each round.
    const bool bSame = live.size() == last.size();
    if (!bSame) stableSince = GetTickCount64();
    last = live;
    if (bComplete && GetTickCount64() - stableSince >= 1000) break;
    // Tested after the success condition, so a list that settles in the last round is still taken.
    if (GetTickCount64() >= m_stepDeadline.load())
      return Fail(live.empty() ? std::string("no station in the live list") : "the live list did not settle");
    Sleep(50);
  }
  m_live = last;
  Print("    %zu stations (IFFH1Channel::GetDeviceInfo)\n", m_live.size());
  Print("      address  PD tag        device id                         in use\n");
  for (const SStation& s : m_live)
    Print("      %7u  %-12s  %-32s  %s\n", s.address, s.pdTag.empty() ? "(none)" : s.pdTag.c_str(),
          s.deviceId.c_str(), s.inUse ? "yes" : "no");
  return true;
}

bool CFrameSession::ScanTopology() {
  CStep step(this, "scan the topology");
  CComQIPtr<IFdtChannelSubTopology> spTopology(ChannelOf(m_spDtm));
  if (!spTopology) return Fail("the DTM's channel has no IFdtChannelSubTopology");
  const std::string invokeId = NewInvokeId();
  // The watcher is stopped on both ways on from here, the refusal and the end of the wait, so its
  // thread never prints between the lines of the table.
  WatchProgress(true);
  VARIANT_BOOL vbQueued = VARIANT_FALSE;
  const HRESULT hr = spTopology->ScanRequest(CComBSTR(Wide(invokeId).c_str()), &vbQueued);
  if (hr != S_OK || vbQueued == VARIANT_FALSE) {
    WatchProgress(false);
    return Fail("ScanRequest was refused (" + HresultText(hr) + ")");
  }
  qxframe::SCallEntry response;
  const ULONGLONG now = GetTickCount64();
  // The deadline may have passed already. The difference of two unsigned values would then wrap to
  // a very long wait, so 0 is passed instead.
  const ULONGLONG deadline = m_stepDeadline.load();
  const bool bAnswered = m_log->WaitFor(
      [&](const qxframe::SCallEntry& e) {
        return e.what == "IDtmEvents::OnScanResponse" && e.args.rfind(invokeId + "|", 0) == 0;
      },
      static_cast<DWORD>(deadline > now ? deadline - now : 0), &response);
  WatchProgress(false);
  if (!bAnswered) return Fail("no scan response within " + std::to_string(m_options.stepTimeoutMs / 1000) + " s");
  const std::string doc = response.args.substr(invokeId.size() + 1);
  // A failed scan is answered through OnScanResponse too, with a document that holds no
  // TopologyScan element. The result of an earlier scan is dropped only after this test.
  if (doc.find("<TopologyScan") == std::string::npos) return Fail("the scan failed: " + ResponseSummary(doc));
  m_topology.clear();
  const CDocument scan(doc);
  for (const CComPtr<IXMLDOMNode>& spDevice : SelectAll(scan.Node(), "//ffdevice:FoundationFieldbusH1Device")) {
    SScanStation station;
    station.pdTag = Trimmed(OwnAttribute(spDevice, "fdt:tag"));
    station.deviceId = Trimmed(OwnAttribute(spDevice, "fftypes:devID"));
    // Searched below the device element as well, since the address may sit on a child; the tag and
    // the device id are read from the element itself.
    station.address = Number(Attribute(spDevice, "nodeId"));
    // The leading dot keeps the search below this device. A plain "//" would begin at the document
    // and give each station the VFDs of all.
    for (const CComPtr<IXMLDOMNode>& spVfd : SelectAll(spDevice, ".//fftypes:VfdIdentification")) {
      SVfd entry;
      entry.tag = OwnAttribute(spVfd, "vfdTag");
      entry.devType = Number(OwnAttribute(spVfd, "devType"));
      entry.deviceRevision = Number(OwnAttribute(spVfd, "deviceRevision"));
      entry.ddRevision = Number(OwnAttribute(spVfd, "ddRevision"));
      station.vfds.push_back(entry);
    }
    m_topology.push_back(station);
  }
  Print("    %zu stations (IFdtChannelSubTopology::ScanRequest)\n", m_topology.size());
  for (const SScanStation& s : m_topology) {
    Print("      %3u %-10s %s\n", s.address, s.pdTag.empty() ? "(none)" : s.pdTag.c_str(), s.deviceId.c_str());
    // Such a station stays in m_topology; TalkToDevice passes over it unless its tag was asked
    // for.
    if (s.vfds.empty()) Print("          no function-block VFD could be read\n");
    for (const SVfd& v : s.vfds)
      Print("          VFD \"%s\": device type 0x%04X, device revision %u, DD revision %u\n", v.tag.c_str(), v.devType,
            v.deviceRevision, v.ddRevision);
  }
  return true;
}

// The request's answer, or the OnAbort of the connection it runs on: the
// channel answers every request it took, or aborts its connection.
bool CFrameSession::Request(const std::string& what,
                            const std::function<qxframe::SRequestResult(const std::wstring&)>& send,
                            const std::string& response, std::string* pDocument, const std::string& commRef) {
  // Sends one request and waits for its answer in the log. The log text is "invoke id|document",
  // or "invoke id|parent information|document" for the second form. An abort is looked for only
  // when commRef is given, which the connect cannot do as it has no reference yet.
  const std::string invokeId = NewInvokeId();
  const qxframe::SRequestResult r = send(Wide(invokeId));
  if (r.hr != S_OK || r.vbResult == VARIANT_FALSE)
    return Fail(what + " was refused by the channel (" + HresultText(r.hr) + ")");
  const ULONGLONG now = GetTickCount64();
  const ULONGLONG deadline = m_stepDeadline.load();
  qxframe::SCallEntry entry;
  const std::string prefix = invokeId + "|";
  if (!m_log->WaitFor(
          [&](const qxframe::SCallEntry& e) {
            // OnAbort carries the communication reference and no invoke id, so it has to be
            // matched by the reference.
            if (!commRef.empty() && e.what == "IFdtCommunicationEvents::OnAbort" && e.args == commRef) return true;
            return (e.what == "IFdtCommunicationEvents::" + response ||
                    e.what == "IFdtCommunicationEvents2::" + response + "2") &&
                   e.args.rfind(prefix, 0) == 0;
          },
          static_cast<DWORD>(deadline > now ? deadline - now : 0), &entry))
    return Fail("no answer to the " + what + " within " + std::to_string(m_options.stepTimeoutMs / 1000) + " s");
  if (entry.what == "IFdtCommunicationEvents::OnAbort") {
    // Tells the cleanup in TalkToDevice that there is no connection left to disconnect.
    m_bAborted = true;
    return Fail("the channel aborted the connection during the " + what + " (OnAbort)");
  }
  *pDocument = entry.args.substr(prefix.size());
  // The second form puts the parent information before the response.
  const size_t bar = pDocument->find('|');
  // After the invoke id is cut off, the second form reads "parent|<FDT ...": everything up to and
  // including the bar goes. The first form is left as it is, since a bar in it would belong to the
  // document.
  if (entry.what.back() == '2' && bar != std::string::npos) pDocument->erase(0, bar + 1);
  return true;
}

// Connects as a device DTM would, opens an FMS association to the station's first VFD, reads a
// parameter, writes it, reads it back and disconnects. The topology scan must have run. The device
// keeps the written value: the old one is not put back.
bool CFrameSession::TalkToDevice() {
  CStep step(this, "read and write a block parameter");
  // Points into m_topology, so the vector must not change while this step runs.
  const SScanStation* pStation = nullptr;
  for (const SScanStation& s : m_topology) {
    // A tag that was asked for picks that station even if it has no VFD, which gets its own
    // message below. Without a tag the first station that has one is taken.
    if (m_options.pdTag.empty() ? !s.vfds.empty() : s.pdTag == m_options.pdTag) {
      pStation = &s;
      break;
    }
  }
  if (!pStation)
    return Fail(m_options.pdTag.empty() ? std::string("no station with a function-block VFD")
                                        : "no station \"" + m_options.pdTag + "\" in the topology");
  if (pStation->vfds.empty()) return Fail("station \"" + pStation->pdTag + "\" has no function-block VFD");
  const std::string vfdTag = pStation->vfds.front().tag;
  CComQIPtr<IFdtCommunication> spCommunication(ChannelOf(m_spDtm));
  if (!spCommunication) return Fail("the DTM's channel has no IFdtCommunication");
  Print("    device DTM for %s at %u, VFD \"%s\"\n", pStation->pdTag.c_str(), pStation->address, vfdTag.c_str());

  auto document = [](const std::string& body) { return std::wstring(kCommHead) + Wide(body) + L"\n</FDT>"; };
  std::string doc;
  if (!Request("connect",
               [&](const std::wstring& id) {
                 return m_device->Connect(spCommunication, id, QXFDT_PROTOCOL_FF_H1_TEXT,
                                          document(std::string("<ConnectRequest fdt:systemTag=\"") + kDeviceSystemTag + "\" />"));
               },
               "OnConnectResponse", &doc))
    return false;
  // The reference of the connection: the initiate and the disconnect name it, and an OnAbort is
  // recognised by it.
  const std::string commRef = Attribute(doc, "fftypes:communicationReference");
  if (doc.find("<ConnectResponse") == std::string::npos || commRef.empty())
    return Fail("the connect failed: " + ResponseSummary(doc));
  Print("      connect        communication reference %s\n", commRef.c_str());

  m_bAborted = false;
  auto transact = [&](const std::string& what, const std::string& body, std::string* pDoc) {
    return Request(what, [&](const std::wstring& id) { return m_device->Transact(spCommunication, id, document(body)); },
                   "OnTransactionResponse", pDoc, commRef);
  };
  auto disconnect = [&](std::string* pDoc) {
    return Request("disconnect",
                   [&](const std::wstring& id) {
                     return m_device->Disconnect(
                         spCommunication, id,
                         document("<DisconnectRequest fftypes:communicationReference=\"" + commRef + "\" />"));
                   },
                   "OnDisconnectResponse", pDoc, commRef);
  };
  // A failure past the connect leaves the device disconnected (an aborted
  // connection is gone already).
  auto fail = [&](const std::string& error) {
    // The argument is often m_error itself, by reference, and a failing disconnect would overwrite
    // it through Fail. The copy keeps the first reason, which is the one to report.
    const std::string kept = error;
    std::string ignored;
    if (!m_bAborted) disconnect(&ignored);
    return Fail(kept);
  };

  if (!transact("FMS initiate",
                "<fms:FmsInitiateRequest connectOption=\"FBAPConnect\" fftypes:communicationReference=\"" + commRef +
                    "\" fdt:tag=\"" + XmlEscape(pStation->pdTag) + "\"><fftypes:DataLinkAddress linkId=\"0\" nodeId=\"" +
                    std::to_string(pStation->address) + "\" selector=\"0\" /><fftypes:VfdTag vfdTag=\"" +
                    XmlEscape(vfdTag) + "\" /></fms:FmsInitiateRequest>",
                &doc))
    return fail(m_error);
  // The initiate's answer carries a reference of its own for the association. Reads and writes use
  // this one, while the disconnect and the watch for an abort stay with commRef.
  const std::string fmsRef = Attribute(doc, "fftypes:communicationReference");
  if (doc.find("<fms:FmsInitiateResponse") == std::string::npos || fmsRef.empty())
    return fail("the FMS initiate failed: " + ResponseSummary(doc));
  Print("      FMS initiate   VFD \"%s\", association %s\n", vfdTag.c_str(), fmsRef.c_str());

  // One piece of XML for the read, the write and the read back, so all three address the same
  // index.
  const std::string access = "<fms:AccessSpecificationVar><fftypes:Index fdt:index=\"" +
                             std::to_string(m_options.index) + "\" /></fms:AccessSpecificationVar>";
  // Only sets the error and returns false. The caller has to go through fail, which also
  // disconnects.
  auto read = [&](const char* what, std::string* pValue) {
    std::string response;
    if (!transact(what, "<fms:FmsReadRequest fftypes:communicationReference=\"" + fmsRef + "\">" + access +
                            "</fms:FmsReadRequest>",
                  &response))
      return false;
    if (response.find("<fms:FmsReadResponse") == std::string::npos)
      return Fail(std::string("the ") + what + " failed: " + ResponseSummary(response));
    *pValue = Attribute(response, "byteArray");
    return true;
  };
  if (!read("FMS read", &m_valueRead)) return fail(m_error);
  Print("      FMS read       index %u = %s\n", m_options.index, m_valueRead.c_str());
  // Without a value from the user the one just read is raised by one, so "0F" is written as "10"
  // and the read back cannot match by chance.
  m_valueWritten = m_options.writeHex.empty() ? HexPlusOne(m_valueRead) : m_options.writeHex;
  if (!transact("FMS write",
                "<fms:FmsWriteRequest fftypes:communicationReference=\"" + fmsRef + "\">" + access +
                    "<fdt:CommunicationData byteArray=\"" + m_valueWritten + "\" /></fms:FmsWriteRequest>",
                &doc))
    return fail(m_error);
  if (doc.find("<fms:FmsStandardResponse") == std::string::npos)
    return fail("the FMS write failed: " + ResponseSummary(doc));
  Print("      FMS write      index %u := %s\n", m_options.index, m_valueWritten.c_str());
  if (!read("FMS read back", &m_valueReadBack)) return fail(m_error);
  Print("      FMS read       index %u = %s%s\n", m_options.index, m_valueReadBack.c_str(),
        m_valueReadBack == m_valueWritten ? " (as written)" : "");
  if (m_valueReadBack != m_valueWritten)
    return fail("read back " + m_valueReadBack + " where " + m_valueWritten + " was written");
  // Not through fail, which would send a second disconnect for the same connection.
  if (!disconnect(&doc)) return false;
  if (doc.find("<DisconnectResponse") == std::string::npos) return Fail("the disconnect failed: " + ResponseSummary(doc));
  Print("      disconnect     done\n");
  return true;
}

// Collects what a data set is expected to carry: interface, bus parameters and channels. It is
// taken once from the saved DTM and once from the reloaded one, so that ReloadDataSet can compare
// them.
bool CFrameSession::ViewOf(IUnknown* pDtm, SDataSetView* pView) {
  CComQIPtr<IqxFdtParameterHandler4> spParameters(pDtm);
  if (!spParameters) return Fail("the DTM has no parameter handler");
  CComVariant vInterface, vBus;
  spParameters->GetParameterValue(CComVariant(QXFDT_PARID_SELECTED_DEVICE, VT_UI4), &vInterface);
  spParameters->GetParameterValue(CComVariant(QXFDT_PARID_BUS_PARAMETERS, VT_UI4), &vBus);
  pView->interfaceName = vInterface.vt == VT_BSTR ? Narrow(vInterface.bstrVal) : std::string();
  CqxFF_BusParameter bus;
  // The type is tested before unpacking; a DTM without bus parameters, or with some that do not
  // unpack, shows "(none)".
  pView->busParameters = vBus.vt == (VT_ARRAY | VT_VARIANT) && bus.FromVariant(vBus) ? BusText(bus) : "(none)";
  pView->channels.clear();
  CComQIPtr<IDtmChannel> spDtmChannel(pDtm);
  CComPtr<IChannelCollection> spChannels;
  LONG nCount = 0;
  if (spDtmChannel && SUCCEEDED(spDtmChannel->GetChannels(&spChannels)) && spChannels) spChannels->get_Count(&nCount);
  for (LONG i = 1; i <= nCount; ++i) {
    CComPtr<IDispatch> spItem;
    CComVariant vIndex;
    vIndex.vt = VT_I4;
    vIndex.lVal = i;
    if (FAILED(spChannels->get_Item(vIndex, &spItem)) || !spItem) continue;
    CComQIPtr<IFdtChannel> spChannel(spItem);
    CComQIPtr<IqxFdtParameterHandler4> spChannelParameters(spItem);
    CComBSTR bsPath;
    CComVariant vTag;
    if (spChannel) spChannel->GetChannelPath(&bsPath);
    if (spChannelParameters)
      spChannelParameters->GetParameterValue(CComVariant(QXFDT_PARID_CHANNEL_TAG, VT_UI4), &vTag);
    pView->channels.push_back(Narrow(bsPath) + ", tag \"" + (vTag.vt == VT_BSTR ? Narrow(vTag.bstrVal) : "") + "\"");
  }
  return true;
}

// Saves the DTM into a memory stream and writes that to the file, so a refused Save never touches
// the old file. The view is taken here, while the DTM is online, for ReloadDataSet to compare
// with.
bool CFrameSession::SaveDataSet() {
  CStep step(this, "save the data set");
  CComQIPtr<IPersistStreamInit> spPersist(m_spDtm);
  if (!spPersist) return Fail("the DTM has no IPersistStreamInit");
  CComPtr<IStream> spStream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &spStream))) return Fail("no memory stream");
  const HRESULT hr = spPersist->Save(spStream, TRUE);
  if (hr != S_OK) return Fail("IPersistStreamInit::Save was refused (" + HresultText(hr) + ")");
  STATSTG st = {};
  spStream->Stat(&st, STATFLAG_NONAME);
  std::vector<char> bytes(static_cast<size_t>(st.cbSize.QuadPart));
  LARGE_INTEGER zero = {};
  // Saving leaves the position at the end of the stream; without going back to the start the read
  // would give nothing.
  spStream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG nRead = 0;
  if (!bytes.empty()) spStream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &nRead);
  if (m_dataSetFile.empty()) return Fail(NoDataSetFolder(m_dataSetFolderError));
  std::string error;
  if (!WriteFileWhole(m_dataSetFile, bytes.data(), nRead, &error)) return Fail(error);
  if (!ViewOf(m_spDtm, &m_saved)) return false;
  Print("    %lu bytes into %s\n", static_cast<unsigned long>(nRead), m_dataSetFile.c_str());
  return true;
}

// Called by Run before the first step, so that a run whose data set has nowhere to go stops before
// the DTM exists. The wording differs by whether the user named the file or the default was taken.
bool CFrameSession::CheckDataSetFile() {
  if (m_dataSetFile.empty()) return Fail(NoDataSetFolder(m_dataSetFolderError));
  const std::string why = WhyNotWritable(m_dataSetFile);
  if (why.empty()) return true;
  return Fail(m_options.dataSetFile.empty()
                  ? "the data set cannot be saved as " + m_dataSetFile + ": " + why + "; name a file with --data-set"
                  : "--data-set \"" + m_dataSetFile + "\": " + why);
}

// Goes offline in two calls: the first asks the DTM to close its connections, which takes time,
// and ReleaseCommunication may follow only when the state is back at dsCOMMUNICATIONSET.
bool CFrameSession::GoOffline() {
  CStep step(this, "go offline");
  CComQIPtr<IDtm> spDtm(m_spDtm);
  if (!CallBool("PrepareToReleaseCommunication",
                [&](VARIANT_BOOL* pvb) { return spDtm->PrepareToReleaseCommunication(pvb); }))
    return false;
  if (!WaitForState(m_spDtm, dsCOMMUNICATIONSET, m_options.stepTimeoutMs))
    return Fail(std::string("the DTM did not go offline (it is ") + StateName(StateOf(m_spDtm)) + ")");
  if (!CallBool("ReleaseCommunication", [&](VARIANT_BOOL* pvb) { return spDtm->ReleaseCommunication(pvb); }))
    return false;
  Print("    PrepareToReleaseCommunication, ReleaseCommunication; the DTM is %s\n", StateName(StateOf(m_spDtm)));
  return true;
}

bool CFrameSession::ReleaseDtm() {
  CStep step(this, "release the DTM");
  return Release();
}

// Holds no CStep of its own, because ReloadDataSet calls it inside its step. If the DTM refuses,
// m_spDtm is kept and Shutdown tries again; after success it is empty and Shutdown has nothing to
// do.
bool CFrameSession::Release() {
  CComQIPtr<IDtm> spDtm(m_spDtm);
  if (!CallBool("PrepareToRelease", [&](VARIANT_BOOL* pvb) { return spDtm->PrepareToRelease(pvb); })) return false;
  spDtm.Release();
  m_spDtm.Release();
  Print("    PrepareToRelease; the DTM is let go\n");
  return true;
}

// Shows that the file alone is enough to bring back the configuration: a fresh DTM loads it, is
// started without either InitNew, and must show the same view as the saved one. SaveDataSet must
// have filled m_saved, and the first DTM must be gone.
bool CFrameSession::ReloadDataSet() {
  CStep step(this, "reload the data set into a second DTM");
  std::ifstream file(m_dataSetFile, std::ios::binary);
  if (!file) return Fail("cannot read " + m_dataSetFile);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  CComPtr<IStream> spStream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &spStream))) return Fail("no memory stream");
  ULONG nWritten = 0;
  if (!bytes.empty()) spStream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &nWritten);
  LARGE_INTEGER zero = {};
  // Load reads from the current position, which the write left at the end.
  spStream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (!MakeDtm(&m_spDtm)) return false;
  Print("    created        a second DTM\n");
  CComQIPtr<IPersistStreamInit> spPersist(m_spDtm);
  const HRESULT hr = spPersist ? spPersist->Load(spStream) : E_NOINTERFACE;
  if (hr != S_OK)
    return Fail("the DTM refused the data set in " + m_dataSetFile + " (" + HresultText(hr) + "); it stays " +
                StateName(StateOf(m_spDtm)));
  Print("    loaded         %zu bytes from %s\n", bytes.size(), m_dataSetFile.c_str());
  if (!StartDtm(m_spDtm, false)) return false;
  if (!ViewOf(m_spDtm, &m_reloaded)) return false;
  Print("    interface      %s\n", m_reloaded.interfaceName.c_str());
  Print("    bus parameters %s\n", m_reloaded.busParameters.c_str());
  for (const std::string& channel : m_reloaded.channels) Print("    channel        %s\n", channel.c_str());
  if (!(m_reloaded == m_saved)) {
    std::string saved = m_saved.interfaceName + "; " + m_saved.busParameters;
    for (const std::string& c : m_saved.channels) saved += "; " + c;
    return Fail("the reloaded data set differs from the saved one (" + saved + ")");
  }
  Print("    the same as the saved DTM's\n");
  return Release();
}

// Takes a DTM down from whatever state a failed step left it in, and does nothing when there is
// none. The state is read again after each call, so one that was online passes through all the
// blocks below in turn. Results are not reported, since the error that led here matters more.
void CFrameSession::Shutdown() {
  if (!m_spDtm) return;
  CComQIPtr<IDtm> spDtm(m_spDtm);
  VARIANT_BOOL vb = VARIANT_FALSE;
  int state = StateOf(m_spDtm);
  if (spDtm && (state == dsONLINE || state == dsGOINGONLINE)) {
    spDtm->PrepareToReleaseCommunication(&vb);
    // A limit of its own, as the step's deadline is 0 once the step has ended. A DTM that does not
    // get there in 10 s is let go all the same.
    WaitForState(m_spDtm, dsCOMMUNICATIONSET, 10000);
    state = StateOf(m_spDtm);
  }
  if (spDtm && state == dsCOMMUNICATIONSET) {
    spDtm->ReleaseCommunication(&vb);
    state = StateOf(m_spDtm);
  }
  if (spDtm && (state == dsCONFIGURED || state == dsNEWENABLED)) spDtm->PrepareToRelease(&vb);
  spDtm.Release();
  m_spDtm.Release();
}

// ---- progress ------------------------------------------------------------------------

void CFrameSession::WatchProgress(bool bOn) {
  if (bOn) {
    // exchange makes a second start harmless, and in the same way a second stop, so the destructor
    // can stop the watcher without knowing whether it runs.
    if (m_bWatch.exchange(true)) return;
    m_nProgressSeen = 0;
    // Skips progress from before this start, which an earlier step has shown. Set before the
    // thread begins, since the thread uses m_nProgressSeen without a lock.
    for (const qxframe::SCallEntry& e : m_log->Find("IDtmEvents::OnProgress")) m_nProgressSeen = e.nSeq;
    m_watcher = std::thread([this] {
      while (m_bWatch.load()) {
        PrintProgress();
        Sleep(50);
      }
    });
    return;
  }
  if (!m_bWatch.exchange(false)) return;
  // After the join only this thread touches the progress members. The call that follows prints
  // what came after the watcher's last look.
  if (m_watcher.joinable()) m_watcher.join();
  PrintProgress();
  if (m_bProgressOpen) Print("\n");
  m_bProgressOpen = false;
  m_progressTitle.clear();
  m_progressShown.clear();
}

// "tag|title|percent|show": a line that grows in place on a terminal, one
// line a title elsewhere; a value that comes again (the DTM says 100 % while
// it shows the bar and again as it hides it) is not printed again.
void CFrameSession::PrintProgress() {
  for (const qxframe::SCallEntry& e : m_log->Find("IDtmEvents::OnProgress")) {
    if (e.nSeq <= m_nProgressSeen) continue;
    m_nProgressSeen = e.nSeq;
    const std::string& a = e.args;
    const size_t p1 = a.find('|'), p3 = a.rfind('|');
    // The last two bars are sought from the right, so a title may hold bars itself. For
    // "dev|Connect|45|TRUE" the bars are at 3, 11 and 14, which gives the title "Connect" and 45
    // percent; an entry with fewer than three bars is skipped.
    const size_t p2 = a.rfind('|', p3 - 1);
    if (p1 == std::string::npos || p2 <= p1 || p3 <= p2) continue;
    const std::string title = a.substr(p1 + 1, p2 - p1 - 1);
    const int percent = std::atoi(a.substr(p2 + 1, p3 - p2 - 1).c_str());
    const bool bShow = a.substr(p3 + 1) != "FALSE";
    if (title != m_progressTitle && m_bProgressOpen) {
      Print("\n");
      m_bProgressOpen = false;
    }
    m_progressTitle = title;
    // One mark for each 5 percent: 45 gives 9 marks and 11 dots. The limits keep the second
    // string's length from going negative when the DTM reports less than 0 or more than 100.
    const int filled = std::max(0, std::min(20, percent / 5));
    const std::string bar = std::string(filled, '#') + std::string(20 - filled, '.');
    const std::string shown = title + "|" + std::to_string(percent);
    if (shown == m_progressShown) {
      // Printed already.
    } else if (m_bTty) {
      Print("\r    progress       %-12s [%s] %3d%%", title.c_str(), bar.c_str(), percent);
      m_bProgressOpen = true;
      m_progressShown = shown;
    } else if (!bShow || percent >= 100) {
      Print("    progress       %-12s [%s] %3d%%\n", title.c_str(), bar.c_str(), percent);
      m_progressShown = shown;
    }
    if (!bShow && m_bProgressOpen) {
      Print("\n");
      m_bProgressOpen = false;
    }
  }
}

// ---- what the DTM tells the user -----------------------------------------------------------

// Its error reports ("system tag|text") and its messages ("system tag|user
// message document"), in the order they came, each shown once.
void CFrameSession::ShowFrameMessages() {
  // Goes through the whole log each time and passes over what is numbered up to m_nMessagesSeen,
  // so it can be called after each step and once more at the end.
  for (const qxframe::SCallEntry& e : m_log->Entries()) {
    if (e.nSeq <= m_nMessagesSeen) continue;
    const bool bError = e.what == "IDtmEvents::OnErrorMessage";
    if (!bError && e.what != "IFdtDialog::UserDialog") continue;
    m_nMessagesSeen = e.nSeq;
    const size_t bar = e.args.find('|');
    std::string text = bar == std::string::npos ? e.args : e.args.substr(bar + 1);
    if (!bError) {
      const CDocument message(text);
      // Puts the title and the text lines together with colons: the title "Save" with the lines
      // "a" and "b" gives "Save: a: b". Without a title the first line stands alone at the front.
      text = Attribute(message.Node(), "title");
      for (const CComPtr<IXMLDOMNode>& spLine : SelectAll(message.Node(), "//TextLine/@fdt:string"))
        text += (text.empty() ? "" : ": ") + TextOf(spLine);
    }
    // Kept for Run, which ends with 3 instead of 0 when the DTM reported an error although each
    // step succeeded.
    if (bError) m_errorReports.push_back(text);
    std::string shown;
    for (char c : text) shown += c == '\n' ? std::string("\n                   ") : std::string(1, c);
    Print("    %s%s\n", bError ? "DTM error      " : "DTM message    ", shown.c_str());
  }
}

// ---- the whole run ---------------------------------------------------------------------

bool CFrameSession::RunWhileOnline() {
  std::string error;
  if (m_options.whileOnline(*this, &error)) return true;
  return Fail(error);
}

// Returns 0 when all went well, 1 when a step failed, 2 when the data set could not be saved and
// nothing was begun, and 3 when the steps succeeded but the DTM reported errors.
int CFrameSession::Run(FILE* err) {
  struct SStep {
    const char* name;
    bool (CFrameSession::*run)();
  };
  std::vector<SStep> steps;
  if (m_options.registerModule) steps.push_back({"register the module", &CFrameSession::RegisterModule});
  // The order is part of the contract: the scan fills m_topology for the block parameter, the save
  // fills the file and m_saved for the reload, and the release must empty m_spDtm before a second
  // DTM is made.
  const SStep rest[] = {
      {"create the DTM", &CFrameSession::CreateDtm},
      {"set the interface and bus parameters", &CFrameSession::SetInterface},
      {"go online", &CFrameSession::GoOnline},
      {"read the live list", &CFrameSession::ReadLiveList},
      {"scan the topology", &CFrameSession::ScanTopology},
      {"read and write a block parameter", &CFrameSession::TalkToDevice},
      {"save the data set", &CFrameSession::SaveDataSet},
      {"go offline", &CFrameSession::GoOffline},
      {"release the DTM", &CFrameSession::ReleaseDtm},
      {"reload the data set into a second DTM", &CFrameSession::ReloadDataSet},
  };
  steps.insert(steps.end(), std::begin(rest), std::end(rest));
  if (m_options.whileOnline) {
    // The caller's step goes right after the live list, so it finds m_live filled but runs before
    // the topology scan. ReadLiveList is in the list above, so the search finds it.
    auto after = std::find_if(steps.begin(), steps.end(),
                              [](const SStep& s) { return s.run == &CFrameSession::ReadLiveList; });
    steps.insert(after + 1, SStep{m_options.whileOnlineName.c_str(), &CFrameSession::RunWhileOnline});
  }
  // A data set that could never be saved ends the run before it goes online.
  if (!CheckDataSetFile()) {
    std::fprintf(err, "qxff-frame: %s\n", m_error.c_str());
    std::fflush(err);
    return 2;
  }
  int n = 0;
  for (const SStep& step : steps) {
    ++n;
    // The first letter is printed apart, in upper case, and the rest from the second on, so a
    // step's name must have at least one character.
    Print("%2d. %c%s\n", n, std::toupper(static_cast<unsigned char>(step.name[0])), step.name + 1);
    const bool bOk = (this->*step.run)();
    if (!bOk) {
      std::fprintf(err, "qxff-frame: step %d, \"%s\", failed: %s\n", n, step.name, m_error.c_str());
      std::fflush(err);
      // Only after the reason is out, since taking the DTM offline can last several seconds.
      Shutdown();
      return 1;
    }
  }
  // A report that came after the last step is shown too. The DTM tells of
  // what went wrong without failing the call (a translation it could not
  // read): the run did not do all that it should.
  ShowFrameMessages();
  if (!m_errorReports.empty()) {
    const size_t n = m_errorReports.size();
    std::fprintf(err, "qxff-frame: every step ran, but the DTM reported %s: %s\n",
                 n == 1 ? "an error" : (std::to_string(n) + " errors, the first").c_str(),
                 OneLine(m_errorReports.front()).c_str());
    std::fflush(err);
    return 3;
  }
  Print("Every step succeeded.\n");
  return 0;
}

}  // namespace qxffframe
