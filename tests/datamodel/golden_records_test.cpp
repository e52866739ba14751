// Golden records: for a table of filled records and for every document of
// the request and response corpora (the fuzz corpora and the golden
// elements), each record's written text, its packed form and what reads back
// are recorded in golden/ and must come out byte for byte the same. Run the
// program with QXFF_GOLDEN_WRITE=1 to record them anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "FdtDtmDeviceListData.h"
#include "FdtTopologyScanRequestData.h"
#include "golden_elements.h"
#include "golden_records.h"
#include "kernel/utf.h"
#include "qxFF_BusParameter.h"
#include "support/source_path.h"

namespace goldenrec {

using dmtest::CGoldenLines;
using dmtest::Envelope;
using dmtest::Escaped;
using dmtest::Text;

namespace fs = std::filesystem;

// One text that carries the troublesome characters together: the five XML markup characters, tab,
// line feed and carriage return (which XML parsing may normalise in attributes), a leading and
// trailing blank around a letter, two characters outside ASCII, and U+0001, which XML 1.0 does not
// allow even as a character reference. A record holding it may therefore write a text that does
// not parse, and that outcome is recorded as well.
const wchar_t kOddText[] = L"A\"&<>'\t\n\r B \u00FC\u20AC\x01";
// Markup characters without control characters, so a correctly escaped reference can still be
// parsed. RecordTransaction writes it, reads it back and records what arrives.
const wchar_t kOddRef[] = L"R \"1\" & <2>";

// A named way to fill a record. The recorders default-construct a fresh record and hand it to the
// filler, so a filler sets just what differs from the defaults, and one case cannot leak values
// into the next.
template <class R>
struct Case {
  // Printed in the heading of the case, so changing it changes the stored file.
  std::string name;
  std::function<void(R&)> fill;
};

std::string Yes(bool b) { return b ? "true" : "false"; }

// The element read back from a document holding the text alone.
CComPtr<IXMLDOMDocument2> Reparsed(const CComBSTR& bsText) {
  // The returned pointer holds its own reference, so the document outlives the temporary parse
  // result. It is null when the text could not be parsed, and both callers test for that.
  return dmtest::ParsePlain(Envelope(Text(bsText))).spDoc;
}

// Takes each case through the same steps: export, pack, export again, unpack and export, then
// parse the first text and read, export and pack that. Results go into the lines and are not
// asserted, so a refusal is as much a recorded fact as a text. R needs Export, ToVariant,
// FromVariant and an Init that takes a node.
template <class R>
void RecordPart(CGoldenLines& out, const char* pszRecord, const std::vector<Case<R>>& cases) {
  for (const Case<R>& c : cases) {
    out.Head(pszRecord, c.name);
    R record;
    c.fill(record);
    CComBSTR bsText;
    // The result is kept because it decides later whether there is a text to read back. A failed
    // export does not stop the packing steps, as a record can pack although it cannot be written.
    const bool bWritten = record.Export(&bsText);
    out.Written("export", bWritten, bsText);
    CComVariant vPacked;
    const bool bPacked = record.ToVariant(&vPacked);
    out.Packed("packed", bPacked, vPacked);
    CComBSTR bsAfter;
    // The second export shows whether ToVariant changed the record it packed.
    const bool bAfter = record.Export(&bsAfter);
    // Written just when the two exports differ, so a record that packing leaves alone adds no
    // line. A line with this label appearing in a comparison means that packing has begun to alter
    // the record.
    if (bAfter != bWritten || Text(bsAfter) != Text(bsText)) out.Written("export after packing", bAfter, bsAfter);
    if (bPacked) {
      R unpacked;
      // The result is recorded but does not end the case. The export below then shows the state
      // that a failed unpacking leaves behind.
      out.Line("unpacked: " + Yes(unpacked.FromVariant(vPacked)));
      CComBSTR bsUnpacked;
      // The text is passed by reference, so Written sees what Export stored whichever argument is
      // evaluated first. The same holds for the other calls here that export or pack inside the
      // argument list.
      out.Written("unpacked export", unpacked.Export(&bsUnpacked), bsUnpacked);
    }
    // Without a written text there is nothing to parse. The check stands after the packing steps
    // so that they are recorded for refused records too.
    if (!bWritten) continue;
    CComPtr<IXMLDOMDocument2> spDoc = Reparsed(bsText);
    CComPtr<IXMLDOMElement> spRoot;
    // The null test must come first, since a text that did not parse gives no document to ask for
    // its root.
    if (!spDoc || FAILED(spDoc->get_documentElement(&spRoot))) {
      out.Line("read back: not well-formed");
      continue;
    }
    R back;
    // Init gets the root of the envelope, not the record's own element. ReadPart keeps to the same
    // rule by passing the parent of the element it found.
    const bool bRead = back.Init(spRoot);
    out.Line("read back: " + Yes(bRead));
    if (!bRead) continue;
    CComBSTR bsBack;
    // Comparing this line with the case's "export" line in the stored file shows what a write and
    // a read lose, for instance white space that parsing has normalised.
    out.Written("read back export", back.Export(&bsBack), bsBack);
    CComVariant vBack;
    out.Packed("read back packed", back.ToVariant(&vBack), vBack);
  }
}

// The counterpart of RecordPart for records that stand as a whole transaction. Their Export takes
// a communication reference, and their Init takes the document and hands the reference back, so
// the reference itself is tested along with the record.
template <class R>
void RecordTransaction(CGoldenLines& out, const char* pszRecord, const std::vector<Case<R>>& cases) {
  for (const Case<R>& c : cases) {
    out.Head(pszRecord, c.name);
    R record;
    c.fill(record);
    CComBSTR bsOdd, bsEmpty;
    // Exported first and kept, because this text is preferred below for reading back.
    out.Written("export odd reference", record.Export(CComBSTR(kOddRef), &bsOdd), bsOdd);
    // For an empty reference just the yes or no is recorded, so a change in the text written for
    // it would go unnoticed here.
    out.Line("export empty reference: " + Yes(record.Export(CComBSTR(L""), &bsEmpty)));
    CComBSTR bsText;
    // The export under the ordinary reference is the one the later exports are compared with, and
    // its result decides whether the case goes on to reading.
    const bool bWritten = record.Export(CComBSTR(dmtest::kCommRef), &bsText);
    out.Written("export", bWritten, bsText);
    CComVariant vPacked;
    const bool bPacked = record.ToVariant(&vPacked);
    out.Packed("packed", bPacked, vPacked);
    CComBSTR bsAfter;
    const bool bAfter = record.Export(CComBSTR(dmtest::kCommRef), &bsAfter);
    if (bAfter != bWritten || Text(bsAfter) != Text(bsText)) out.Written("export after packing", bAfter, bsAfter);
    if (bPacked) {
      R unpacked;
      out.Line("unpacked: " + Yes(unpacked.FromVariant(vPacked)));
      CComBSTR bsUnpacked;
      out.Written("unpacked export", unpacked.Export(CComBSTR(dmtest::kCommRef), &bsUnpacked), bsUnpacked);
    }
    if (!bWritten) continue;
    // Reading the text with the odd reference sends the reference through escaping and parsing
    // too. If that export left no text, the one with the ordinary reference is parsed, so the
    // record itself is still read back.
    CComPtr<IXMLDOMDocument2> spDoc = Reparsed(bsOdd.Length() ? bsOdd : bsText);
    if (!spDoc) {
      out.Line("read back: not well-formed");
      continue;
    }
    R back;
    CComBSTR bsRef;
    const bool bRead = back.Init(spDoc, &bsRef);
    // The reference is escaped so that quotes, line breaks or other characters in it cannot break
    // up the line.
    out.Line("read back: " + Yes(bRead) + " " + Escaped(Text(bsRef)));
    if (!bRead) continue;
    CComBSTR bsBack;
    // Written with the ordinary reference again, not with the one just read, so that this line can
    // be compared directly with the "export" line of the case.
    out.Written("read back export", back.Export(CComBSTR(dmtest::kCommRef), &bsBack), bsBack);
    CComVariant vBack;
    out.Packed("read back packed", back.ToVariant(&vBack), vBack);
  }
}

// ---- fillers ----

void SetIndex(SqxFDT_FF_Index& r, DWORD dwIndex, int nAccess) {
  // The access flags come packed in nAccess: 1 marks the read access as present and 2 is its
  // value, 4 marks the write access as present and 8 is its value. For example 9 is 1 + 8: read
  // access present and false, write access absent although its value is set.
  r.m_dwIndex = dwIndex;
  r.m_bValidReadAccess = nAccess & 1;
  r.m_bReadAccess = nAccess & 2;
  r.m_bValidWriteAccess = nAccess & 4;
  r.m_bWriteAccess = nAccess & 8;
}
void SetAddress(SqxFDT_FF_DataLinkAddress& r, WORD wLink, WORD wNode, WORD wSelector) {
  r.m_wLinkId = wLink;
  r.m_wNodeId = wNode;
  r.m_wSelector = wSelector;
}
// The stated count and the number of entries are separate arguments, so a case can make them
// disagree. The vector count, m_dwVectorCount, is not touched; a case that needs it sets it
// itself.
void SetList(SqxFDT_FF_IndexList& r, DWORD dwStated, size_t nEntries) {
  r.m_dwListCount = dwStated;
  r.m_vIndexList.resize(nEntries);
  // Gives neighbouring entries different numbers and flags, so a swapped or repeated entry shows.
  // Three entries get indexes 100, 101 and 102 with access 0, 5 and 10: nothing, both present and
  // false, then both values true with neither marked present.
  for (size_t i = 0; i < nEntries; ++i) SetIndex(r.m_vIndexList[i], 100 + static_cast<DWORD>(i), static_cast<int>(i) * 5);
}
void SetEntry(FDT::SqxFDT_FDT_EnumeratorEntry& r, DWORD dwIndex, const wchar_t* pszName, const wchar_t* pszDescriptor) {
  r.m_dwIndex = dwIndex;
  r.m_bsName = pszName;
  // Presence follows the pointer, not the length: a null pointer means no descriptor, while an
  // empty string would count as one that is present.
  r.m_bValidDescriptor = pszDescriptor != nullptr;
  r.m_bsDescriptor = pszDescriptor;
}
// The bits of nParts choose the optional parts: 1 the additional code, 2 the additional
// description, 4 the error description. The values are stored whatever the bits say, so the
// recorded output also shows what becomes of a value whose flag is off.
void SetErrorInfo(SqxFDT_FF_FmsErrorInfo& r, int nParts) {
  // As an unsigned byte, -56 is 256 - 56 = 200, the index given to the class entry below. A mix-up
  // of signed and unsigned in writing or packing would change the recorded line.
  r.m_cErrorClass = static_cast<signed char>(-56);
  r.m_cErrorCode = 127;
  r.m_bValidAdditionalCode = nParts & 1;
  // The largest value of 16 bits, which would come out as -1 if it were treated as signed.
  r.m_wAdditionalCode = 65535;
  r.m_bValidAdditionalDescription = nParts & 2;
  r.m_bsAdditionalDescription = kOddText;
  r.m_bValidErrorDescription = nParts & 4;
  SetEntry(r.m_sErrorDescription.m_sEnumEntryErrorClass, 200, L"class", kOddText);
  // This entry has no descriptor while the class entry has one, so a record with the error
  // description covers both forms.
  SetEntry(r.m_sErrorDescription.m_sEnumEntryErrorCode, 3, kOddText, nullptr);
}
// Works for any record with an m_bsName. Whether that name is present in its owner is a flag of
// the owner, which the caller sets.
template <class TName>
void SetName(TName& r, const wchar_t* pszName) {
  r.m_bsName = pszName;
}

// Seven of the sixteen flag combinations, all with the largest 32-bit index. It would print as -1
// if it were handled as signed.
std::vector<Case<SqxFDT_FF_Index>> IndexCases() {
  std::vector<Case<SqxFDT_FF_Index>> cases;
  for (int nAccess : {0, 1, 3, 4, 12, 15, 5})
    cases.push_back({"", [nAccess](SqxFDT_FF_Index& r) { SetIndex(r, 4294967295u, nAccess); }});
  // Matched to the access values above by position, so both lists must keep the same length and
  // order. The fifth value, 12, is 4 + 8: write access present and true, with nothing about read
  // access, hence "unset" in its name.
  static const char* const kNames[] = {"no access", "read 0", "read 1", "write 0", "write 1 unset", "both 1", "both 0"};
  for (size_t i = 0; i < cases.size(); ++i) cases[i].name = kNames[i];
  return cases;
}

// Shared by the records that hold no more than a name here. "empty" leaves the record as
// constructed, which records the defaults too.
template <class TName>
std::vector<Case<TName>> NameCases() {
  return {{"empty", [](TName&) {}}, {"odd", [](TName& r) { SetName(r, kOddText); }}};
}

// The two cases that the specification records and the list item have in common. It returns a new
// vector, to which the callers add the cases for names, because the name members differ from
// record to record.
template <class TSpec>
std::vector<Case<TSpec>> IndexOrNameCases() {
  return {{"none", [](TSpec&) {}},
          {"index", [](TSpec& r) {
             // An alternative counts as chosen through its flag, so filling the index alone would
             // not select it. Access 15 sets all four flags of the index.
             r.m_bValidIndex = true;
             SetIndex(r.m_sIndex, 7, 15);
           }}};
}

// ---- documents ----

// Every document a test or fuzz target of the documents loads.
struct SDocument {
  // Becomes the heading of the document in the stored file, so renaming a corpus file changes the
  // expected output.
  std::string name;
  std::wstring text;
};

// The order of the result is the order of the stored file: the corpora as listed, their files
// sorted by path, then the golden elements. Adding, removing or renaming a document makes a new
// recording necessary.
std::vector<SDocument> Documents() {
  std::vector<SDocument> docs;
  // Starts from this source file and goes two directories up, from tests/datamodel to the root
  // that holds fuzz.
  const fs::path root = qxtest::SourcePath(__FILE__).parent_path() / ".." / ".." / "fuzz" / "corpus";
  for (const char* pszCorpus : {"transact_request", "channel_requests", "scan_request", "device_list"}) {
    std::vector<fs::path> files;
    // The iteration throws if the directory does not exist, so a missing corpus ends the test
    // instead of silently recording fewer documents.
    for (const fs::directory_entry& entry : fs::directory_iterator(root / pszCorpus)) files.push_back(entry.path());
    // The order in which a directory is iterated is unspecified. Without sorting, the output could
    // differ between machines with the same files.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      // Binary mode keeps the bytes as they are, without any translation of line ends.
      std::ifstream in(file, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      // The channel's requests begin with a byte that picks the entry point.
      const size_t nSkip = std::string(pszCorpus) == "channel_requests" ? 1 : 0;
      // For a channel request the text starts at the second byte, so a file of ten bytes gives
      // nine bytes of document. Such a file must hold at least the leading byte, because substr
      // throws when its start lies beyond the end.
      docs.push_back({std::string(pszCorpus) + "/" + file.filename().string(), qx::Utf8ToWide(bytes.str().substr(nSkip))});
    }
  }
  // Counts on through all four lists, so the number is a position in the joined sequence. An
  // element inserted in an earlier list renumbers the ones after it and changes their headings.
  int n = 0;
  // Iterates over addresses so that the lists are not copied. They must have the same type, as the
  // pointers share one initializer list.
  for (const auto* pList : {&dmtest::kRequests, &dmtest::kRequestVariants, &dmtest::kResponses, &dmtest::kResponseVariants})
    for (const dmtest::GoldenTransaction& golden : *pList)
      docs.push_back({"golden element " + std::to_string(n++), Envelope(golden.pszElement)});
  return docs;
}

// Tries one transaction type on a document that may hold quite another. Running every type over
// every document records which of them accept it, not just that the right one does.
template <class R>
void ReadTransaction(CGoldenLines& out, const char* pszRecord, IXMLDOMDocument* pDoc) {
  R record;
  CComBSTR bsRef;
  // A refusal leaves no line, which keeps the output small: most types are expected to turn a
  // document down. A type that starts or stops accepting a document still shows, as lines that
  // appear or vanish.
  if (!record.Init(pDoc, &bsRef)) return;
  out.Line(std::string(pszRecord) + " reads " + Escaped(Text(bsRef)));
  CComBSTR bsText;
  out.Written("  export", record.Export(CComBSTR(dmtest::kCommRef), &bsText), bsText);
  CComVariant vPacked;
  out.Packed("  packed", record.ToVariant(&vPacked), vPacked);
}

// Each element of the record's name, read by its parent's reader.
template <class R>
void ReadPart(CGoldenLines& out, const char* pszRecord, const wchar_t* pszElement, IXMLDOMDocument* pDoc) {
  CComPtr<IXMLDOMNodeList> spList;
  // The search finds the element at any depth. If the query fails or gives no list, the function
  // returns without a line, the same outcome as for a document without such elements.
  if (FAILED(pDoc->selectNodes(CComBSTR((std::wstring(L"//") + pszElement).c_str()), &spList)) || !spList) return;
  LONG nLength = 0;
  spList->get_length(&nLength);
  for (LONG i = 0; i < nLength; ++i) {
    CComPtr<IXMLDOMNode> spNode, spParent;
    spList->get_item(i, &spNode);
    // Init looks for the element beneath the node it is given, hence the parent. With two such
    // elements under one parent, #0 and #1 are both read from that same node.
    spNode->get_parentNode(&spParent);
    R record;
    const bool bRead = record.Init(spParent);
    // Here a refusal is recorded, unlike in ReadTransaction, because an element of that name is
    // known to exist in the document.
    out.Line(std::string(pszRecord) + " #" + std::to_string(i) + " reads: " + Yes(bRead));
    if (!bRead) continue;
    CComBSTR bsText;
    out.Written("  export", record.Export(&bsText), bsText);
    CComVariant vPacked;
    out.Packed("  packed", record.ToVariant(&vPacked), vPacked);
  }
}

// The transaction types that RecordDocument tries on each document, in the order in which their
// lines appear. Adding or moving a type changes documents.txt wherever the type accepts a
// document. The filled cases do not use this list, so a new type needs its own RecordTransaction
// call as well.
#define GOLDEN_TRANSACTIONS(X)                                                                                      \
  X(SqxFDT_FF_FmsInitiateRequest) X(SqxFDT_FF_FmsReadRequest) X(SqxFDT_FF_FmsWriteRequest)                         \
  X(SqxFDT_FF_FmsAbortRequest) X(SqxFDT_FF_FmsStatusRequest) X(SqxFDT_FF_FmsIdentifyRequest)                        \
  X(SqxFDT_FF_FmsDefineVariableListRequest) X(SqxFDT_FF_FmsDeleteVariableListRequest) X(SqxFDT_FF_FmsGetOdRequest) \
  X(SqxFDT_FF_FmsGenInitDloadSequenceReq) X(SqxFDT_FF_FmsGenDloadSegmentReq)                                      \
  X(SqxFDT_FF_FmsGenTerminateDloadSequenceReq) X(SqxFDT_FFH1_SmSetPDTagRequest) X(SqxFDT_FFH1_SmSetAddressRequest) \
  X(SqxFDT_FFH1_SmClearAddressRequest) X(SqxFDT_FFH1_SmIdentifyRequest) X(SqxFDT_FFH1_SmFindTagQuery)             \
  X(SqxFDT_FFH1_SequenceBegin) X(SqxFDT_FFH1_SequenceEnd) X(SqxFDT_FFH1_SequenceStart) X(SqxFDT_FFH1_Abort)       \
  X(SqxFDT_FF_FmsInitiateResponse) X(SqxFDT_FF_FmsInitiateError) X(SqxFDT_FF_FmsAbortIndication)                  \
  X(SqxFDT_FF_FmsStandardResponse) X(SqxFDT_FF_FmsStatusResponse) X(SqxFDT_FF_FmsServiceError)                     \
  X(SqxFDT_FF_FmsIdentifyResponse) X(SqxFDT_FF_FmsReadResponse) X(SqxFDT_FF_FmsDefineVariableListResponse)         \
  X(SqxFDT_FF_FmsGetOdResponse) X(SqxFDT_FF_FmsGenTerminateDloadSequenceResp) X(SqxFDT_FFH1_SmStandardResponse)   \
  X(SqxFDT_FFH1_SmIdentifyResponse) X(SqxFDT_FFH1_SmFindTagReply)

// Pairs a part type with the name of the element to search for, prefix included where it has one.
// The name must match the documents exactly: a misspelt one finds nothing and adds no line, so the
// mistake would not fail by itself.
#define GOLDEN_PARTS(X)                                                                                            \
  X(SqxFDT_FF_DataLinkAddress, L"fftypes:DataLinkAddress") X(SqxFDT_FF_Index, L"fftypes:Index")                   \
  X(SqxFDT_FF_IndexList, L"fftypes:IndexList") X(SqxFDT_FF_SubIndex, L"fftypes:SubIndex")                          \
  X(SqxFDT_FF_VfdTag, L"fftypes:VfdTag") X(SqxFDT_FF_FmsVariableName, L"fms:VariableName")                        \
  X(SqxFDT_FF_FmsVariableListName, L"fms:VariableListName") X(SqxFDT_FF_FmsDomainName, L"fms:DomainName")         \
  X(SqxFDT_FF_FmsEventName, L"fms:EventName") X(SqxFDT_FF_FmsPiName, L"fms:PiName")                               \
  X(SqxFDT_FF_FmsStartIndex, L"fms:StartIndex") X(SqxFDT_FF_FmsAccessSpecificationVar, L"fms:AccessSpecificationVar") \
  X(SqxFDT_FF_FmsAccessSpecificationVL, L"fms:AccessSpecificationVL")                                              \
  X(SqxFDT_FF_FmsAccessSpecificationDomain, L"fms:AccessSpecificationDomain")                                      \
  X(SqxFDT_FF_FmsAccessSpecificationOd, L"fms:AccessSpecificationOd")                                              \
  X(SqxFDT_FF_FmsErrorDescription, L"fms:ErrorDescription") X(SqxFDT_FF_FmsErrorInfo, L"fms:ErrorInfo")            \
  X(SqxFDT_FF_FmsCommonErrorType, L"fms:CommonErrorType") X(SqxFDT_FF_FmsOdErrorType, L"fms:OdErrorType")          \
  X(SqxFDT_FF_FmsVariableListItem, L"fms:VariableListItem")                                                         \
  X(SqxFDT_FFH1_SmIdentifyResponseEntry, L"SmIdentifyResponseEntry")                                                \
  X(SqxFDT_FFH1_SmQueryPhysicalDevice, L"SmQueryPhysicalDevice") X(SqxFDT_FFH1_SmQueryVFD, L"SmQueryVFD")          \
  X(SqxFDT_FFH1_SmQueryFB, L"SmQueryFB") X(SqxFDT_FFH1_SmReplyPhysicalDevice, L"SmReplyPhysicalDevice")            \
  X(SqxFDT_FFH1_SmReplyVFD, L"SmReplyVFD") X(SqxFDT_FFH1_SmReplyFB, L"SmReplyFB")

// Offers one document to all the readers in turn: the request reader, the transaction types, the
// parts, the enumerator entries, the scan request and the device list. They read the same parsed
// document, and none of them depends on the result of another.
void RecordDocument(CGoldenLines& out, const SDocument& doc) {
  out.Line("[document] " + doc.name);
  CComPtr<IXMLDOMDocument2> spDoc = dmtest::ParsePlain(doc.text).spDoc;
  // That a corpus document does not parse is recorded too, so a parser that became more lenient or
  // more strict would show as a difference.
  if (!spDoc) {
    out.Line("not well-formed");
    return;
  }
  FFH1TransactRequestInfo request;
  CComBSTR bsRef;
  // The first argument is the same for each document, so it cannot make the results vary.
  const HRESULT hRes = request.ReadRequestDoc(CComBSTR(L"key"), spDoc, &bsRef);
  out.WrittenHr("request", hRes, bsRef);
  if (SUCCEEDED(hRes)) {
    // The kind is recorded as a number, so renumbering the transaction types changes the output
    // even when the names stay the same.
    out.Line("  kind " + std::to_string(request.m_dwTransactType));
    CComVariant vPacked;
    out.Packed("  packed", request.ToVariant(&vPacked), vPacked);
  }
// A macro is needed because the type name serves twice, as the template argument and, through #R,
// as the text in the output. Renaming a type therefore changes the stored lines.
#define GOLDEN_READ_TRANSACTION(R) ReadTransaction<R>(out, #R, spDoc);
  GOLDEN_TRANSACTIONS(GOLDEN_READ_TRANSACTION)
#undef GOLDEN_READ_TRANSACTION
#define GOLDEN_READ_PART(R, NAME) ReadPart<R>(out, #R, NAME, spDoc);
  GOLDEN_PARTS(GOLDEN_READ_PART)
#undef GOLDEN_READ_PART
  CComPtr<IXMLDOMNodeList> spEntries;
  // Stays zero when the query fails, which skips the loop below without a separate check.
  LONG nEntries = 0;
  if (SUCCEEDED(spDoc->selectNodes(CComBSTR(L"//fdt:EnumeratorEntry"), &spEntries)) && spEntries)
    spEntries->get_length(&nEntries);
  for (LONG i = 0; i < nEntries; ++i) {
    CComPtr<IXMLDOMNode> spNode;
    spEntries->get_item(i, &spNode);
    FDT::SqxFDT_FDT_EnumeratorEntry entry;
    // This reader takes the entry's own node instead of the parent, and the record's Export
    // returns an HRESULT, so entries do not fit ReadPart and are handled here.
    const bool bRead = entry.InitFromOwnNode(spNode);
    CComBSTR bsText;
    // An entry that could not be read is recorded with E_FAIL and an empty text, so its line still
    // appears and the numbering has no gaps. The label is a temporary that lives until the call
    // has returned.
    out.WrittenHr(("EnumeratorEntry #" + std::to_string(i) + " reads " + Yes(bRead) + ", export").c_str(),
                  bRead ? entry.Export(&bsText) : E_FAIL, bsText);
  }
  SqxFdtScanRequest scan;
  const HRESULT hScan = scan.Init(spDoc);
  // The scan request has no text to show at this point, so an empty one is passed and the line
  // stands for the result alone.
  out.WrittenHr("scan request", hScan, CComBSTR(L""));
  if (SUCCEEDED(hScan)) {
    CComVariant vPacked;
    out.Packed("  packed", scan.ToVariant(&vPacked), vPacked);
  }
  FdtDtmDeviceListData list;
  // For the device list the export is recorded and no packed form.
  const HRESULT hList = list.Init(spDoc);
  out.WrittenHr("device list", hList, CComBSTR(L""));
  if (SUCCEEDED(hList)) {
    CComBSTR bsText;
    out.WrittenHr("  export", list.Export(&bsText), bsText);
  }
}

std::string RecordDocuments() {
  CGoldenLines out;
  for (const SDocument& doc : Documents()) RecordDocument(out, doc);
  return out.Text();
}

// ---- the filled records ----

void RecordFilledParts(CGoldenLines& out) {
  // The record type is given explicitly because a braced list of cases does not let the compiler
  // deduce it. The fillers can then be generic lambdas, as the case's function type supplies the
  // parameter type.
  RecordPart<SqxFDT_FF_DataLinkAddress>(out, "DataLinkAddress", {{"empty", [](auto&) {}},
                                                                 {"full", [](auto& r) { SetAddress(r, 65535, 248, 1); }}});
  RecordPart<SqxFDT_FF_Index>(out, "Index", IndexCases());
  RecordPart<SqxFDT_FF_IndexList>(out, "IndexList",
                                  {{"empty", [](auto&) {}},
                                   {"stated as held", [](auto& r) { SetList(r, 2, 2); }},
                                   {"stated more", [](auto& r) { SetList(r, 9, 3); }},
                                   {"vector count set", [](auto& r) {
                                      // One index is stated and three are held, while the vector
                                      // count is set to 1 below. The other cases leave the vector
                                      // count as constructed, so this one shows what it changes.
                                      SetList(r, 1, 3);
                                      r.m_dwVectorCount = 1;
                                    }}});
  RecordPart<SqxFDT_FF_SubIndex>(out, "SubIndex", {{"zero", [](auto&) {}}, {"max", [](auto& r) { r.m_dwSubIndex = 4294967295u; }}});
  RecordPart<SqxFDT_FF_VfdTag>(out, "VfdTag",
                               {{"empty", [](auto&) {}},
                                {"read", [](auto& r) {
                                   // Presence flag and value are both set, giving a read access of
                                   // true. The write access stays absent.
                                   r.m_bValidReadAccess = r.m_bReadAccess = true;
                                   r.m_bsVfdTag = kOddText;
                                 }},
                                {"both", [](auto& r) {
                                   // Read access is marked present but its value is left as
                                   // constructed, while write access is present and true, so the
                                   // two attributes can be told apart.
                                   r.m_bValidReadAccess = r.m_bValidWriteAccess = r.m_bWriteAccess = true;
                                   r.m_bsVfdTag = L"VFD";
                                 }}});
  RecordPart<SqxFDT_FF_FmsVariableName>(out, "VariableName", NameCases<SqxFDT_FF_FmsVariableName>());
  RecordPart<SqxFDT_FF_FmsVariableListName>(out, "VariableListName", NameCases<SqxFDT_FF_FmsVariableListName>());
  RecordPart<SqxFDT_FF_FmsDomainName>(out, "DomainName", NameCases<SqxFDT_FF_FmsDomainName>());
  RecordPart<SqxFDT_FF_FmsEventName>(out, "EventName", NameCases<SqxFDT_FF_FmsEventName>());
  RecordPart<SqxFDT_FF_FmsPiName>(out, "PiName", NameCases<SqxFDT_FF_FmsPiName>());
  RecordPart<SqxFDT_FF_FmsStartIndex>(out, "StartIndex", {{"index", [](auto& r) { r.m_dwIndex = 1000; }}});
  RecordPart<SqxFDT_FF_FmsAccessSpecificationVar>(
      out, "AccessSpecificationVar",
      {{"default", [](auto&) {}}, {"index", [](auto& r) { SetIndex(r.m_sIndex, 1200, 9); }}});
  // The shared cases cover no alternative and the index. The name member belongs to this type, so
  // its cases are added here.
  auto vl = IndexOrNameCases<SqxFDT_FF_FmsAccessSpecificationVL>();
  vl.push_back({"name", [](auto& r) {
                  r.m_bValidVariableListName = true;
                  SetName(r.m_sVariableListName, kOddText);
                }});
  vl.push_back({"both", [](auto& r) {
                  // Two alternatives are marked at once, although the record is written with a
                  // choice between them. The output records what the writer makes of it: one of
                  // the two, both, or a refusal.
                  r.m_bValidIndex = r.m_bValidVariableListName = true;
                  SetName(r.m_sVariableListName, L"L");
                }});
  RecordPart<SqxFDT_FF_FmsAccessSpecificationVL>(out, "AccessSpecificationVL", vl);
  auto domain = IndexOrNameCases<SqxFDT_FF_FmsAccessSpecificationDomain>();
  domain.push_back({"name", [](auto& r) {
                      r.m_bValidDomainName = true;
                      SetName(r.m_sDomainName, kOddText);
                    }});
  RecordPart<SqxFDT_FF_FmsAccessSpecificationDomain>(out, "AccessSpecificationDomain", domain);
  auto od = IndexOrNameCases<SqxFDT_FF_FmsAccessSpecificationOd>();
  od.push_back({"variable and list name", [](auto& r) {
                  // Again two alternatives at once, this time both names. The short names V and L
                  // show which of them reached the text.
                  r.m_bValidVariableName = r.m_bValidVariableListName = true;
                  SetName(r.m_sVariableName, L"V");
                  SetName(r.m_sVariableListName, L"L");
                }});
  od.push_back({"domain", [](auto& r) {
                  r.m_bValidDomainName = true;
                  SetName(r.m_sDomainName, L"D");
                }});
  od.push_back({"event", [](auto& r) {
                  r.m_bValidEventName = true;
                  SetName(r.m_sEventName, kOddText);
                }});
  od.push_back({"pi and start", [](auto& r) {
                  // A third pair of alternatives, where one is a name and the other a number.
                  r.m_bValidPiName = r.m_bValidStartIndex = true;
                  SetName(r.m_sPiName, L"P");
                  r.m_sStartIndex.m_dwIndex = 5;
                }});
  od.push_back({"start", [](auto& r) {
                  r.m_bValidStartIndex = true;
                  // The largest 32-bit index, here as the sole alternative.
                  r.m_sStartIndex.m_dwIndex = 4294967295u;
                }});
  RecordPart<SqxFDT_FF_FmsAccessSpecificationOd>(out, "AccessSpecificationOd", od);
  RecordPart<SqxFDT_FF_FmsErrorDescription>(out, "ErrorDescription",
                                            {{"empty", [](auto&) {}},
                                             {"entries", [](auto& r) {
                                                SetEntry(r.m_sEnumEntryErrorClass, 1, kOddText, L"d");
                                                SetEntry(r.m_sEnumEntryErrorCode, 2, L"code", nullptr);
                                              }}});
  // Runs through all eight combinations of the three optional parts. For example 5 is 4 + 1: the
  // error description and the additional code, without the additional description.
  std::vector<Case<SqxFDT_FF_FmsErrorInfo>> info;
  for (int nParts = 0; nParts < 8; ++nParts)
    info.push_back({"parts " + std::to_string(nParts), [nParts](auto& r) { SetErrorInfo(r, nParts); }});
  RecordPart<SqxFDT_FF_FmsErrorInfo>(out, "ErrorInfo", info);
  RecordPart<SqxFDT_FF_FmsCommonErrorType>(out, "CommonErrorType",
                                           {{"empty", [](auto&) {}}, {"full", [](auto& r) { SetErrorInfo(r.m_sErrorInfo, 7); }}});
  RecordPart<SqxFDT_FF_FmsOdErrorType>(out, "OdErrorType", {{"empty", [](auto&) {}},
                                                           {"full", [](auto& r) {
                                                              // Parts 5 leaves out the additional description,
                                                              // whereas the common error type above is filled with
                                                              // all parts.
                                                              SetErrorInfo(r.m_sErrorInfo, 5);
                                                              SetIndex(r.m_sIndex, 33, 3);
                                                            }}});
  auto item = IndexOrNameCases<SqxFDT_FF_FmsVariableListItem>();
  item.push_back({"name", [](auto& r) {
                    r.m_bValidVariableName = true;
                    SetName(r.m_sVariableName, kOddText);
                  }});
  item.push_back({"both", [](auto& r) {
                    // The index is marked present but keeps its constructed value, so the text
                    // shows whether the index, the name or both were written.
                    r.m_bValidIndex = r.m_bValidVariableName = true;
                    SetName(r.m_sVariableName, L"V");
                  }});
  RecordPart<SqxFDT_FF_FmsVariableListItem>(out, "VariableListItem", item);
  RecordPart<SqxFDT_FFH1_SmIdentifyResponseEntry>(out, "SmIdentifyResponseEntry",
                                                  {{"empty", [](auto&) {}}, {"odd", [](auto& r) {
                                                                               // Free text in the tag and plain digits in the
                                                                               // device ID. The leading zeros of "0011" would be
                                                                               // lost if it were ever handled as a number.
                                                                               r.m_bsTag = kOddText;
                                                                               r.m_bsDevID = L"0011";
                                                                             }}});
  RecordPart<SqxFDT_FFH1_SmQueryPhysicalDevice>(out, "SmQueryPhysicalDevice", {{"odd", [](auto& r) { r.m_bsTag = kOddText; }}});
  RecordPart<SqxFDT_FFH1_SmQueryVFD>(out, "SmQueryVFD", {{"empty", [](auto&) {}}, {"odd", [](auto& r) {
                                                                                  r.m_bsTag = L"T";
                                                                                  r.m_bsVfdTag = kOddText;
                                                                                }}});
  RecordPart<SqxFDT_FFH1_SmQueryFB>(out, "SmQueryFB", {{"no element", [](auto& r) { r.m_bsTag = L"AI"; }},
                                                      {"element", [](auto& r) {
                                                         // The tag stays empty here and the element ID is
                                                         // left out in the other case, so the two cases do
                                                         // not share a filled member.
                                                         r.m_bValidElementID = true;
                                                         r.m_dwElementID = 4294967295u;
                                                       }}});
  RecordPart<SqxFDT_FFH1_SmReplyPhysicalDevice>(out, "SmReplyPhysicalDevice", {{"odd", [](auto& r) { r.m_bsDevID = kOddText; }}});
  RecordPart<SqxFDT_FFH1_SmReplyVFD>(out, "SmReplyVFD", {{"empty", [](auto&) {}},
                                                        {"more 0", [](auto& r) {
                                                           r.m_dwVfdRef = 3;
                                                           // Marks the attribute as present without setting its
                                                           // value, which distinguishes a false that is written
                                                           // from an attribute that is absent.
                                                           r.m_bValidMoreVCRL = true;
                                                           // The lowest value of a signed 16-bit number; the
                                                           // function block reply below uses the highest,
                                                           // 32767.
                                                           r.m_nVersionOd = -32768;
                                                           SetList(r.m_sIndexList, 1, 1);
                                                         }},
                                                        {"more 1", [](auto& r) {
                                                           r.m_bValidMoreVCRL = r.m_bMoreVCRL = true;
                                                           // Three indexes are stated and two are held, so a
                                                           // mismatch is also recorded for a list nested in
                                                           // another record.
                                                           SetList(r.m_sIndexList, 3, 2);
                                                         }}});
  RecordPart<SqxFDT_FFH1_SmReplyFB>(out, "SmReplyFB", {{"empty", [](auto&) {}},
                                                      {"full", [](auto& r) {
                                                         r.m_dwVfdRef = 4294967295u;
                                                         r.m_nVersionOd = 32767;
                                                         r.m_bValidMoreVCRL = true;
                                                         SetIndex(r.m_sIndex, 8, 15);
                                                         SetList(r.m_sIndexList, 2, 2);
                                                       }}});
}

void RecordFilledRequests(CGoldenLines& out) {
  RecordTransaction<SqxFDT_FF_FmsInitiateRequest>(
      out, "FmsInitiateRequest",
      {{"required only", [](auto& r) { r.m_bsTag = L"PT-101"; }},
       {"all parts", [](auto& r) {
          // Sets the optional attributes together. The access protection is marked present with
          // its value as constructed, and the password mixes lower and upper case, so the output
          // shows whether the case of hex digits is kept.
          r.m_connectOption = coFBAP_CONNECT;
          r.m_bsTag = kOddText;
          r.m_bValidVersionOdCalling = r.m_bValidProfileNumberCalling = true;
          // A negative version shows whether the sign survives writing and packing.
          r.m_nVersionOdCalling = -2;
          r.m_wProfileNumberCalling = 65535;
          r.m_bValidAccessProtectionSupportedCalling = r.m_bValidPasswordAndAccessGroupsCalling = true;
          r.m_bsPasswordAndAccessGroupsCalling = L"0aFF";
          SetAddress(r.m_sDataLinkAddress, 1, 2, 3);
          r.m_sVfdTag.m_bsVfdTag = L"FBAP";
        }},
       {"access 1 only", [](auto& r) {
          r.m_connectOption = coNMA_ACCESS;
          r.m_bValidAccessProtectionSupportedCalling = r.m_bAccessProtectionSupportedCalling = true;
          // The version gets a value but no presence flag, so the text shows that the flag decides
          // and not the value, or that it does not.
          r.m_nVersionOdCalling = 5;
        }},
       {"password not hex", [](auto& r) {
          r.m_bValidPasswordAndAccessGroupsCalling = true;
          // The right length for one byte, but G is not a hex digit, so a refusal here comes from
          // the character and not from the length.
          r.m_bsPasswordAndAccessGroupsCalling = L"0G";
        }},
       {"option outside table", [](auto& r) { r.m_connectOption = static_cast<EqxFms_ConnectOption>(3); }}});
  // The first case has no subindex and no access flags, the second has all of them with a subindex
  // of 255.
  auto read = std::vector<Case<SqxFDT_FF_FmsReadRequest>>{
      {"no subindex", [](auto& r) { SetIndex(r.m_sAccessSpecificationVar.m_sIndex, 1200, 0); }},
      {"subindex", [](auto& r) {
         SetIndex(r.m_sAccessSpecificationVar.m_sIndex, 1, 15);
         r.m_bValidSubIndex = true;
         r.m_sSubIndex.m_dwSubIndex = 255;
       }}};
  RecordTransaction<SqxFDT_FF_FmsReadRequest>(out, "FmsReadRequest", read);
  RecordTransaction<SqxFDT_FF_FmsWriteRequest>(out, "FmsWriteRequest",
                                               {{"empty data", [](auto&) {}},
                                                {"subindex and data", [](auto& r) {
                                                   r.m_bValidSubIndex = true;
                                                   r.m_sSubIndex.m_dwSubIndex = 2;
                                                   // Two bytes with digits in both cases. The "data not
                                                   // hex" case below uses three valid digits, so there
                                                   // it is the odd length that is wrong.
                                                   r.m_bsCommunicationData = L"0A0b";
                                                 }},
                                                {"data not hex", [](auto& r) { r.m_bsCommunicationData = L"ABC"; }}});
  RecordTransaction<SqxFDT_FF_FmsAbortRequest>(out, "FmsAbortRequest",
                                               {{"no detail", [](auto& r) { r.m_byAbortReason = 3; }},
                                                {"detail", [](auto& r) {
                                                   r.m_eAbortIdentifier = aiDLL;
                                                   // The largest byte value, combined with the odd text
                                                   // as detail, so number and escaping are covered in
                                                   // one record.
                                                   r.m_byAbortReason = 255;
                                                   r.m_bValidAbortDetail = true;
                                                   r.m_bsAbortDetail = kOddText;
                                                 }},
                                                {"identifier outside table", [](auto& r) {
                                                   // A value forced into the enumeration that the case
                                                   // takes to lie outside the writer's table. What an
                                                   // unknown value leads to in writing and in packing
                                                   // is recorded separately.
                                                   r.m_eAbortIdentifier = static_cast<EqxFms_AbortIdentifier>(4);
                                                 }}});
  // This request has no members to fill here, so the lines depend on the element itself and on the
  // reference.
  RecordTransaction<SqxFDT_FF_FmsStatusRequest>(out, "FmsStatusRequest", {{"bare", [](auto&) {}}});
  RecordTransaction<SqxFDT_FF_FmsIdentifyRequest>(out, "FmsIdentifyRequest", {{"bare", [](auto&) {}}});
  // Fills the items but sets neither count, so the cases decide how the counts relate to what is
  // held.
  auto items = [](SqxFDT_FF_FmsDefineVariableListRequest& r, size_t nItems) {
    r.m_vVariableListItems.resize(nItems);
    for (size_t i = 0; i < nItems; ++i) {
      // Items with an even position offer an index, those with an odd position a name. With three
      // items these are index 0, a name, then index 2. The name is stored in all of them, so a
      // writer that ignored the flags would show.
      r.m_vVariableListItems[i].m_bValidIndex = i % 2 == 0;
      r.m_vVariableListItems[i].m_sIndex.m_dwIndex = static_cast<DWORD>(i);
      r.m_vVariableListItems[i].m_bValidVariableName = i % 2 == 1;
      SetName(r.m_vVariableListItems[i].m_sVariableName, kOddText);
    }
  };
  RecordTransaction<SqxFDT_FF_FmsDefineVariableListRequest>(
      out, "FmsDefineVariableListRequest",
      {{"no items", [](auto&) {}},
       {"items counted", [items](auto& r) {
          items(r, 2);
          // Both counts agree with the two items held, the regular form.
          r.m_dwVectorCount = r.m_dwListCount = 2;
          r.m_bsAccessProtection = kOddText;
        }},
       {"all parts", [items](auto& r) {
          items(r, 3);
          r.m_dwVectorCount = 3;
          // The list count states 9 while 3 items are held and counted, so the text shows which of
          // the two numbers goes into which place.
          r.m_dwListCount = 9;
          r.m_bValidByteArray = true;
          r.m_bsByteArray = L"0102";
          r.m_bValidVariableListName = true;
          SetName(r.m_sVariableListName, L"List1");
        }},
       {"fewer counted than held", [items](auto& r) {
          items(r, 3);
          // One item counted, three held: the output records whether the count or the size of the
          // vector governs what is written and packed.
          r.m_dwVectorCount = 1;
        }},
       {"byte array not hex", [items](auto& r) {
          items(r, 1);
          r.m_dwVectorCount = 1;
          r.m_bValidByteArray = true;
          // A single character that is not a hex digit, with the rest of the record valid, so that
          // the byte array alone can be the cause of a refusal.
          r.m_bsByteArray = L"x";
        }},
       {"item without alternative", [](auto& r) {
          // The item is left as constructed, with neither the index nor the name chosen by this
          // case.
          r.m_vVariableListItems.resize(1);
          r.m_dwVectorCount = 1;
        }}});
  RecordTransaction<SqxFDT_FF_FmsDeleteVariableListRequest>(
      out, "FmsDeleteVariableListRequest",
      {{"none", [](auto&) {}}, {"name", [](auto& r) {
                                  // The choice sits in the nested specification, so its flag is
                                  // set there and not on the request.
                                  r.m_sAccessSpecificationVL.m_bValidVariableListName = true;
                                  SetName(r.m_sAccessSpecificationVL.m_sVariableListName, L"L");
                                }}});
  RecordTransaction<SqxFDT_FF_FmsGetOdRequest>(out, "FmsGetOdRequest",
                                               {{"none", [](auto&) {}},
                                                {"start", [](auto& r) {
                                                   r.m_bAllAttributes = true;
                                                   // The start index is one of the alternatives of the
                                                   // nested specification. The "index" case below marks
                                                   // the index alternative and sets the other boolean,
                                                   // so the two flags of the request are seen
                                                   // separately.
                                                   r.m_sAccessSpecificationOd.m_bValidStartIndex = true;
                                                   r.m_sAccessSpecificationOd.m_sStartIndex.m_dwIndex = 1000;
                                                 }},
                                                {"index", [](auto& r) {
                                                   r.m_bStartFlag = true;
                                                   r.m_sAccessSpecificationOd.m_bValidIndex = true;
                                                 }}});
  RecordTransaction<SqxFDT_FF_FmsGenInitDloadSequenceReq>(
      out, "FmsGenInitDloadSequenceReq",
      {{"none", [](auto&) {}}, {"domain", [](auto& r) {
                                  r.m_sAccessSpecificationDomain.m_bValidDomainName = true;
                                  SetName(r.m_sAccessSpecificationDomain.m_sDomainName, L"Firmware");
                                }}});
  RecordTransaction<SqxFDT_FF_FmsGenDloadSegmentReq>(out, "FmsGenDloadSegmentReq",
                                                     {{"none", [](auto&) {}},
                                                      {"segment", [](auto& r) {
                                                         // Four bytes of data and a further segment
                                                         // announced. The case below drops the last digit,
                                                         // which leaves seven and so half a byte at the end.
                                                         r.m_bMoreFollows = true;
                                                         r.m_sAccessSpecificationDomain.m_bValidIndex = true;
                                                         r.m_bsCommunicationData = L"DEADBEEF";
                                                       }},
                                                      {"data not hex", [](auto& r) {
                                                         r.m_sAccessSpecificationDomain.m_bValidIndex = true;
                                                         r.m_bsCommunicationData = L"DEADBEE";
                                                       }}});
  RecordTransaction<SqxFDT_FF_FmsGenTerminateDloadSequenceReq>(
      out, "FmsGenTerminateDloadSequenceReq", {{"index", [](auto& r) {
                                                  r.m_sAccessSpecificationDomain.m_bValidIndex = true;
                                                  SetIndex(r.m_sAccessSpecificationDomain.m_sIndex, 99, 1);
                                                }}});
  // Three states of an optional boolean: absent, present with its constructed value, and present
  // and true. The last case also fills tag and device ID with the odd text and takes the largest
  // node number.
  RecordTransaction<SqxFDT_FFH1_SmSetPDTagRequest>(out, "SmSetPDTagRequest",
                                                   {{"no clear", [](auto& r) { r.m_bsTag = L"FT"; }},
                                                    {"clear 0", [](auto& r) { r.m_bValidClearPDTag = true; }},
                                                    {"clear 1", [](auto& r) {
                                                       r.m_bsTag = kOddText;
                                                       r.m_wNodeId = 65535;
                                                       r.m_bsDevID = kOddText;
                                                       r.m_bValidClearPDTag = r.m_bClearPDTag = true;
                                                     }}});
  RecordTransaction<SqxFDT_FFH1_SmSetAddressRequest>(out, "SmSetAddressRequest",
                                                     {{"full", [](auto& r) {
                                                        r.m_bsTag = kOddText;
                                                        r.m_wNodeId = 21;
                                                        // The top of the byte range next to an ordinary
                                                        // value of 16, so that exchanging these two
                                                        // neighbouring members would show.
                                                        r.m_bySmAPClockSyncInterval = 255;
                                                        r.m_bySmPrimaryAPTimePublisher = 16;
                                                      }}});
  RecordTransaction<SqxFDT_FFH1_SmClearAddressRequest>(out, "SmClearAddressRequest",
                                                       {{"full", [](auto& r) {
                                                          r.m_bsTag = L"T";
                                                          r.m_wNodeId = 1;
                                                          r.m_bsDevID = kOddText;
                                                        }}});
  RecordTransaction<SqxFDT_FFH1_SmIdentifyRequest>(out, "SmIdentifyRequest",
                                                   {{"address", [](auto& r) { SetAddress(r.m_sDataLinkAddress, 0, 35, 0); }}});
  // The target of the query is a choice between device, VFD and function block. The cases cover
  // none, one, and two at once; in the last form the output shows which of the two was taken.
  RecordTransaction<SqxFDT_FFH1_SmFindTagQuery>(out, "SmFindTagQuery",
                                                {{"none", [](auto&) {}},
                                                 {"device", [](auto& r) {
                                                    r.m_bValidSmQueryPhysicalDevice = true;
                                                    r.m_sSmQueryPhysicalDevice.m_bsTag = kOddText;
                                                  }},
                                                 {"vfd and fb", [](auto& r) {
                                                    SetAddress(r.m_sDataLinkAddress, 0, 16, 0);
                                                    r.m_bValidSmQueryVFD = r.m_bValidSmQueryFB = true;
                                                    r.m_sSmQueryVFD.m_bsVfdTag = L"V";
                                                  }},
                                                 {"fb", [](auto& r) {
                                                    r.m_bValidSmQueryFB = true;
                                                    r.m_sSmQueryFB.m_bValidElementID = true;
                                                    r.m_sSmQueryFB.m_dwElementID = 7;
                                                  }}});
  // The four combinations of two optional times: bit 1 marks the sequence time and bit 2 the delay
  // time. Both values are stored even when their flag is off, so case 0 shows what happens to
  // values not marked as present.
  std::vector<Case<SqxFDT_FFH1_SequenceBegin>> begin;
  for (int nParts = 0; nParts < 4; ++nParts)
    begin.push_back({"times " + std::to_string(nParts), [nParts](auto& r) {
                       r.m_bValidSequenceTime = nParts & 1;
                       r.m_dwSequenceTime = 500;
                       r.m_bValidDelayTime = nParts & 2;
                       r.m_dwDelayTime = 4294967295u;
                     }});
  RecordTransaction<SqxFDT_FFH1_SequenceBegin>(out, "SequenceBegin", begin);
  RecordTransaction<SqxFDT_FFH1_SequenceEnd>(out, "SequenceEnd", {{"bare", [](auto&) {}}});
  RecordTransaction<SqxFDT_FFH1_SequenceStart>(out, "SequenceStart", {{"bare", [](auto&) {}}});
  RecordTransaction<SqxFDT_FFH1_Abort>(out, "Abort", {{"bare", [](auto&) {}}});
}

void RecordFilledResponses(CGoldenLines& out) {
  std::vector<Case<SqxFDT_FF_FmsInitiateResponse>> initiate;
  // Four selected combinations instead of all sixteen: nothing, everything, and two that
  // complement each other. 5 is 1 + 4: version and access protection present, the latter false. 10
  // is 2 + 8: profile number and password present, with the access value true but not marked
  // present.
  for (int nParts : {0, 15, 5, 10})
    initiate.push_back({"parts " + std::to_string(nParts), [nParts](auto& r) {
                          r.m_bValidVersionOd = nParts & 1;
                          r.m_nVersionOd = -1;
                          r.m_bValidProfileNumberCalled = nParts & 2;
                          // 4660 is 0x1234, two different bytes, so exchanging them would change
                          // the number.
                          r.m_wProfileNumberCalled = 4660;
                          r.m_bValidAccessProtectionSupportedCalled = nParts & 4;
                          r.m_bAccessProtectionSupportedCalled = nParts & 8;
                          r.m_bValidPasswordAndAccessGroupsCalled = nParts & 8;
                          r.m_wPasswordAndAccessGroupsCalled = 7;
                          // The record has a reference of its own that differs from the one given
                          // to Export, so the text shows which of the two is written.
                          r.m_bsFmsCommRef = L"stored";
                        }});
  RecordTransaction<SqxFDT_FF_FmsInitiateResponse>(out, "FmsInitiateResponse", initiate);
  std::vector<Case<SqxFDT_FF_FmsInitiateError>> error;
  // Each optional part alone, none, and all three. The same bits are passed on to the error info,
  // so parts 1 has the sending size together with the additional code.
  for (int nParts : {0, 1, 2, 4, 7})
    error.push_back({"parts " + std::to_string(nParts), [nParts](auto& r) {
                       r.m_bValidMaxFmsPduSendingCalled = nParts & 1;
                       r.m_byMaxFmsPduSendingCalled = 64;
                       r.m_bValidMaxFmsPduReceivingCalled = nParts & 2;
                       r.m_byMaxFmsPduReceivingCalled = 255;
                       r.m_bValidFmsFeaturesSupported = nParts & 4;
                       r.m_bsFmsFeaturesSupported = L"0102";
                       SetErrorInfo(r.m_sCommonErrorType.m_sErrorInfo, nParts);
                     }});
  error.push_back({"features not hex", [](auto& r) {
                     r.m_bValidFmsFeaturesSupported = true;
                     // One digit is half a byte. The other members stay as constructed, without
                     // the error info that the cases above fill in.
                     r.m_bsFmsFeaturesSupported = L"0";
                   }});
  RecordTransaction<SqxFDT_FF_FmsInitiateError>(out, "FmsInitiateError", error);
  RecordTransaction<SqxFDT_FF_FmsAbortIndication>(out, "FmsAbortIndication",
                                                  {{"no detail", [](auto& r) { r.m_bLocallyGenerated = true; }},
                                                   {"detail", [](auto& r) {
                                                      // Uses another identifier than the abort request
                                                      // does, and leaves the locally generated flag, which
                                                      // the first case sets, as constructed.
                                                      r.m_eAbortIdentifier = aiFAS;
                                                      r.m_byAbortReason = 9;
                                                      r.m_bValidAbortDetail = true;
                                                      r.m_bsAbortDetail = kOddText;
                                                    }},
                                                   {"outside table", [](auto& r) {
                                                      r.m_eAbortIdentifier = static_cast<EqxFms_AbortIdentifier>(9);
                                                    }}});
  // The first case relies on the constructed response type, the second sets one explicitly, and
  // the third forces in a number that the case treats as outside the table.
  RecordTransaction<SqxFDT_FF_FmsStandardResponse>(
      out, "FmsStandardResponse",
      {{"write", [](auto&) {}},
       {"abort", [](auto& r) { r.m_eResponseType = rtFMS_ABORT; }},
       {"outside table", [](auto& r) { r.m_eResponseType = static_cast<EqxFms_ResponseType>(5); }}});
  RecordTransaction<SqxFDT_FF_FmsStatusResponse>(out, "FmsStatusResponse",
                                                 {{"no detail", [](auto&) {}},
                                                  {"detail", [](auto& r) {
                                                     r.m_eLogicalStatus = lsOD_LOADING_INTERACTING;
                                                     r.m_ePhysicalStatus = psNEEDS_COMMISSIONING;
                                                     r.m_bValidLocalDetail = true;
                                                     r.m_bsLocalDetail = kOddText;
                                                   }},
                                                  {"physical outside table", [](auto& r) {
                                                     // Just the physical status is outside its table. The
                                                     // logical status keeps its constructed value, so an
                                                     // effect seen here belongs to the physical one.
                                                     r.m_ePhysicalStatus = static_cast<EqxFms_PhysicalStatus>(4);
                                                   }}});
  RecordTransaction<SqxFDT_FF_FmsServiceError>(out, "FmsServiceError",
                                               {{"none", [](auto&) {}},
                                                {"common", [](auto& r) {
                                                   r.m_bValidCommonErrorType = true;
                                                   // Parts 6 is 2 + 4: the additional description and
                                                   // the error description, without the additional
                                                   // code. The "od" case below takes the remaining
                                                   // part, 1, so the two error types are not filled
                                                   // alike.
                                                   SetErrorInfo(r.m_sCommonErrorType.m_sErrorInfo, 6);
                                                 }},
                                                {"od", [](auto& r) {
                                                   r.m_bValidOdErrorType = true;
                                                   SetErrorInfo(r.m_sOdErrorType.m_sErrorInfo, 1);
                                                   SetIndex(r.m_sOdErrorType.m_sIndex, 1200, 0);
                                                 }},
                                                {"both", [](auto& r) {
                                                   // Both error types are marked present with their
                                                   // contents as constructed, which records how the
                                                   // writer treats two alternatives at once.
                                                   r.m_bValidCommonErrorType = r.m_bValidOdErrorType = true;
                                                 }}});
  RecordTransaction<SqxFDT_FF_FmsIdentifyResponse>(out, "FmsIdentifyResponse",
                                                   {{"empty", [](auto&) {}}, {"full", [](auto& r) {
                                                                                r.m_bsVendor = kOddText;
                                                                                r.m_bsModelName = L"TT-300";
                                                                                r.m_bsRevision = L"2.1";
                                                                              }}});
  // The valid case mixes the case of the digits over three bytes. The refused form "0x" has an
  // even length, so the character x is what is wrong with it.
  RecordTransaction<SqxFDT_FF_FmsReadResponse>(out, "FmsReadResponse",
                                               {{"empty", [](auto&) {}},
                                                {"bytes", [](auto& r) { r.m_bsByteArray = L"0a0B0c"; }},
                                                {"not hex", [](auto& r) { r.m_bsByteArray = L"0x"; }}});
  // Access 13 is 1 + 4 + 8: read access present and false, write access present and true.
  RecordTransaction<SqxFDT_FF_FmsDefineVariableListResponse>(
      out, "FmsDefineVariableListResponse", {{"index", [](auto& r) { SetIndex(r.m_sIndex, 2000, 13); }}});
  RecordTransaction<SqxFDT_FF_FmsGetOdResponse>(out, "FmsGetOdResponse",
                                                {{"empty", [](auto&) {}},
                                                 {"full", [](auto& r) {
                                                    r.m_bMoreFollows = true;
                                                    r.m_byNumberOfObjectDescriptions = 255;
                                                    r.m_bsCommunicationData = L"0102030405";
                                                  }},
                                                 {"not hex", [](auto& r) { r.m_bsCommunicationData = L"-"; }}});
  // Covers an optional result in its three states: absent, present with the constructed value, and
  // present and true.
  RecordTransaction<SqxFDT_FF_FmsGenTerminateDloadSequenceResp>(
      out, "FmsGenTerminateDloadSequenceResp",
      {{"no result", [](auto&) {}},
       {"result 0", [](auto& r) { r.m_bValidFinalResult = true; }},
       {"result 1", [](auto& r) { r.m_bValidFinalResult = r.m_bFinalResult = true; }}});
  RecordTransaction<SqxFDT_FFH1_SmStandardResponse>(
      out, "SmStandardResponse",
      {{"success", [](auto&) {}},
       {"last words", [](auto& r) {
          // Taken from the end of the tables according to the case's name, so a table that lost or
          // shifted an entry would show here. The two cases after it force in one unknown value
          // each, to keep reason and service apart.
          r.m_eReasonCode = rcREMOTE_STARTING_SM_OPERATIONAL;
          r.m_eSmServiceID = smsSET_ASSIGNMENT_INFO;
        }},
       {"reason outside table", [](auto& r) { r.m_eReasonCode = static_cast<EqxFFH1_ReasonCode>(22); }},
       {"service outside table", [](auto& r) { r.m_eSmServiceID = static_cast<EqxFF_SmServiceID>(7); }}});
  RecordTransaction<SqxFDT_FFH1_SmIdentifyResponse>(out, "SmIdentifyResponse",
                                                    {{"none", [](auto&) {}},
                                                     {"counted", [](auto& r) {
                                                        r.m_vRespEntries.resize(2);
                                                        r.m_vRespEntries[0].m_bsTag = kOddText;
                                                        r.m_vRespEntries[1].m_bsDevID = L"D";
                                                        // The count has to be set by hand, since resizing
                                                        // the vector does not touch it.
                                                        r.m_dwEntryCount = 2;
                                                      }},
                                                     {"fewer counted", [](auto& r) {
                                                        r.m_vRespEntries.resize(3);
                                                        // Three entries held and one counted: the output
                                                        // shows whether the two surplus entries are written
                                                        // and packed.
                                                        r.m_dwEntryCount = 1;
                                                      }},
                                                     {"more counted", [](auto& r) {
                                                        r.m_vRespEntries.resize(1);
                                                        // The opposite mismatch: one entry is held while the
                                                        // count claims four.
                                                        r.m_dwEntryCount = 4;
                                                      }}});
  RecordTransaction<SqxFDT_FFH1_SmFindTagReply>(out, "SmFindTagReply",
                                                {{"none", [](auto&) {}},
                                                 {"device", [](auto& r) {
                                                    // The two addresses share no value in any field, 1,
                                                    // 20, 2 against 3, 16, 4, so taking one for the
                                                    // other, or exchanging fields between them, changes
                                                    // the output.
                                                    SetAddress(r.m_sDestAddr, 1, 20, 2);
                                                    SetAddress(r.m_sSrcAddr, 3, 16, 4);
                                                    r.m_wNodeId = 20;
                                                    r.m_bValidSmReplyPhysicalDevice = true;
                                                    r.m_sSmReplyPhysicalDevice.m_bsDevID = kOddText;
                                                  }},
                                                 {"vfd", [](auto& r) {
                                                    r.m_bValidSmReplyVFD = true;
                                                    SetList(r.m_sSmReplyVFD.m_sIndexList, 1, 1);
                                                  }},
                                                 {"fb and vfd", [](auto& r) {
                                                    // Two replies are marked at once, and just the
                                                    // function block's index list is filled.
                                                    r.m_bValidSmReplyFB = r.m_bValidSmReplyVFD = true;
                                                    SetList(r.m_sSmReplyFB.m_sIndexList, 2, 2);
                                                  }},
                                                 {"fb", [](auto& r) {
                                                    r.m_bValidSmReplyFB = true;
                                                    SetIndex(r.m_sSmReplyFB.m_sIndex, 7, 3);
                                                    SetList(r.m_sSmReplyFB.m_sIndexList, 2, 2);
                                                  }}});
}

// The FDT records, the request and response records of the channel and the
// bus parameters.
void RecordFilledOthers(CGoldenLines& out) {
  // 0 to 3 are the combinations of error code, bit 1, and descriptor, bit 2. For 4 both bits are
  // clear, so it repeats case 0 with an empty error text as the one difference.
  for (int nParts = 0; nParts < 5; ++nParts) {
    out.Head("CommunicationError", "parts " + std::to_string(nParts));
    FDT::SqxFDT_FDT_CommunicationError error;
    error.m_bsCommunicationError = nParts == 4 ? L"" : L"busy";
    error.m_bsTag = kOddText;
    error.m_bValidErrorCode = nParts & 1;
    error.m_bsErrorCode = L"0000002A";
    error.m_bValidDescriptor = nParts & 2;
    error.m_bsDescriptor = kOddText;
    CComBSTR bsText;
    // Export of the FDT records returns an HRESULT, so the result goes through WrittenHr, and
    // these records cannot use RecordPart.
    out.WrittenHr("export", error.Export(&bsText), bsText);
    CComVariant vPacked;
    out.Packed("packed", error.ToVariant(&vPacked), vPacked);
  }
  for (int nParts = 0; nParts < 2; ++nParts) {
    out.Head("EnumeratorEntry", "parts " + std::to_string(nParts));
    FDT::SqxFDT_FDT_EnumeratorEntry entry;
    // Case 0 passes no descriptor, case 1 the odd text, both with the largest 32-bit index.
    SetEntry(entry, 4294967295u, kOddText, nParts ? kOddText : nullptr);
    CComBSTR bsText;
    out.WrittenHr("export", entry.Export(&bsText), bsText);
    CComVariant vPacked;
    out.Packed("packed", entry.ToVariant(&vPacked), vPacked);
  }
  {
    out.Head("ProgressEvent", "full");
    SProgressEvent progress;
    progress.m_bsText = kOddText;
    // A negative percentage shows whether the packed form keeps the number signed.
    progress.m_nPercent = -1;
    progress.m_bRunning = true;
    CComVariant vPacked;
    out.Packed("packed", progress.ToVariant(&vPacked), vPacked);
  }
  {
    out.Head("BusParameter", "defaults");
    // Recorded as constructed, so a changed default of any packed bus parameter shows up as a
    // difference.
    CqxFF_BusParameter bus;
    CComVariant vPacked;
    out.Packed("packed", bus.ToVariant(&vPacked), vPacked);
  }
  // Takes each golden response along the whole way: read from a document, packed, unpacked into a
  // second object and written as a document from there. Loss at any of these steps changes a
  // recorded line.
  for (const dmtest::GoldenTransaction& golden : dmtest::kResponses) {
    out.Head("TransactResponseInfo", "kind " + std::to_string(golden.dwKind));
    FFH1TransactResponseInfo response;
    // The kind must be set before InitRspStructForType, which takes no argument and prepares the
    // structure for it. The read below goes through m_pRespStruct and so needs both steps done.
    response.m_dwTransactType = golden.dwKind;
    response.InitRspStructForType();
    CComPtr<IXMLDOMDocument2> spDoc = dmtest::ParsePlain(Envelope(golden.pszElement)).spDoc;
    // The reference is stored in the response itself, so it is part of what the following lines
    // pack.
    out.Line("read: " + Yes(response.m_pRespStruct->Init(spDoc, &response.m_bsCommReference)));
    CComVariant vPacked;
    out.Packed("packed", response.ToVariant(&vPacked), vPacked);
    // A fresh object that is given neither kind nor structure, so what the document below contains
    // can come from the packed form alone.
    FFH1TransactResponseInfo unpacked;
    out.Line("unpacked: " + Yes(unpacked.FromVariant(vPacked)));
    CComBSTR bsDoc;
    out.WrittenHr("document", unpacked.CreateResponseDoc(&bsDoc), bsDoc);
  }
  {
    // Handled apart from the loop because the error is held in m_FdtCommError and no response
    // structure is set up for it. The document is written from the filled object directly, without
    // unpacking first.
    out.Head("TransactResponseInfo", "communication error");
    FFH1TransactResponseInfo response;
    response.m_dwTransactType = ttFDT_COMMUNICATION_ERROR;
    response.m_FdtCommError.m_bsCommunicationError = L"timeout";
    // The odd reference has to be escaped in the document but kept unchanged in the packed form.
    response.m_bsCommReference = kOddRef;
    CComVariant vPacked;
    out.Packed("packed", response.ToVariant(&vPacked), vPacked);
    CComBSTR bsDoc;
    out.WrittenHr("document", response.CreateResponseDoc(&bsDoc), bsDoc);
  }
}

// The order of these calls fixes the order of records.txt. Moving one produces differences
// although no record has changed.
std::string RecordFilled() {
  CGoldenLines out;
  RecordFilledParts(out);
  RecordFilledRequests(out);
  RecordFilledResponses(out);
  RecordFilledOthers(out);
  return out.Text();
}

// Compares with the stored file, or stores it under QXFF_GOLDEN_WRITE.
void Compare(const std::string& actual, const char* pszFile) {
  // The stored files lie in golden beside this source file, so a recording goes straight into the
  // source tree.
  const fs::path path = qxtest::SourcePath(__FILE__).parent_path() / "golden" / pszFile;
  // It is the presence of the variable that counts, not its value: "0" records as well. In that
  // mode nothing is compared and the test passes, so differences have to be judged from the
  // changed files.
  if (std::getenv("QXFF_GOLDEN_WRITE")) {
    fs::create_directories(path.parent_path());
    // Binary mode here and in the read below keeps line ends as they are; a text mode that
    // translated them would break the comparison byte for byte. The temporary stream closes the
    // file at the end of the statement.
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // A missing file fails the test and leaves this function at once, so it is not mistaken for an
  // empty expectation.
  ASSERT_TRUE(in) << path;
  std::stringstream expected;
  expected << in.rdbuf();
  // This comparison of the complete texts decides the outcome. What follows serves the report of a
  // failure.
  if (expected.str() == actual) return;
  std::istringstream a(actual), e(expected.str());
  std::string lineA, lineE;
  // Walks both texts in step up to the first line that differs. Later lines are not reported,
  // since one inserted line would make all the following ones differ.
  for (int nLine = 1;; ++nLine) {
    const bool bA = static_cast<bool>(std::getline(a, lineA));
    const bool bE = static_cast<bool>(std::getline(e, lineE));
    // Both can end without a differing line, for example when just the last line end is missing
    // from the stored file. The failure at the end of the function is still raised then.
    if (!bA && !bE) break;
    // Comparing the two flags catches a text that is a prefix of the other. For a text that ended
    // with a line feed, the side that has run out is reported as an empty line.
    if (bA != bE || lineA != lineE) {
      ADD_FAILURE() << pszFile << " line " << nLine << "\nexpected: " << lineE << "\nactual:   " << lineA;
      break;
    }
  }
  // The full output is kept outside the source tree, so it can be compared with the stored file
  // without recording anew. The name is fixed, so the next failure overwrites it.
  const fs::path actualPath = fs::temp_directory_path() / (std::string("actual_") + pszFile);
  std::ofstream(actualPath, std::ios::binary) << actual;
  ADD_FAILURE() << "the whole output is in " << actualPath;
}

// The two tests use separate files and share no state, so either can be run or recorded on its
// own. This one depends on the cases above and on the golden responses, not on the corpora.
TEST(GoldenRecords, FilledRecordsWriteAndPackAsRecorded) { Compare(RecordFilled(), "records.txt"); }

// Depends on the corpus directories as well as on the code: a document added for fuzzing makes
// this test fail until the output is recorded again.
TEST(GoldenRecords, DocumentsReadWriteAndPackAsRecorded) { Compare(RecordDocuments(), "documents.txt"); }

}  // namespace goldenrec
