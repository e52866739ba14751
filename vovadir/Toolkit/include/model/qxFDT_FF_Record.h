// What every record of the FF H1 communication documents shares: the two
// record bases with their virtual operations, and the templates that give a
// record described by its fields (qxFDT_FF_Layout.h) those operations. The
// packer of the records (CqxFDT_RecordPacker) is in qxFDT_Serialization.h,
// the escaper (XmlEscape) in qxFDT_XmlWriters.h.
//
// A record writes its element (Export), reads itself from a loaded document
// with XPath (Init) and packs itself into one VARIANT to cross from the
// caller's apartment to the channel's worker thread (Serialize).
#pragma once

#include <string>

#include "qxFDT_FF_Layout.h"

// ---- the two record bases ----

// A part of a transaction (FF and FMS data types, SM query and reply parts).
struct SqxFDT_BaseFF : public CqxFDT_RecordPacker, public SqxFDT_FF_Layout {
  // Writes the record's element into a new BSTR.
  virtual bool Export(BSTR* pbsReturn) = 0;
  // Reads the record from its element, a child of pParent; false without an
  // assertion line when the child is absent.
  virtual bool Init(IXMLDOMNode* pParent) = 0;
};

// A whole FF H1 transaction: a request, response, error or indication. The
// communication reference is not a member: Export takes it and Init returns it.
struct SqxFDT_TransactTypeFF : public CqxFDT_RecordPacker, public SqxFDT_FF_Layout {
  virtual bool Export(BSTR bsCommRef, BSTR* pbsReturn) = 0;
  virtual bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) = 0;
  // selectSingleNode on the document; true when the query ran, also when
  // it found nothing (the node is then null).
  virtual bool GetNode(IXMLDOMDocument* pDoc, BSTR bsPath, IXMLDOMNode** ppNode) {
    QXFDT_CHECK(0 != pDoc, false);
    QXFDT_CHECK(0 != ppNode, false);
    HRESULT hRes = pDoc->selectSingleNode(bsPath, ppNode);
    return QXFDT_ASSERT(SUCCEEDED(hRes));
  }

 protected:
  bool ExportFields(const SqxFDT_FF_Field* pFields, BSTR bsCommRef, BSTR* pbsReturn) {
    QXFDT_CHECK(0 != pbsReturn, false);
    QXFDT_CHECK(0 != bsCommRef, false);
    QXFDT_CHECK(0 < SysStringLen(bsCommRef), false);
    return WriteRecord(pFields, *this, bsCommRef, pbsReturn);
  }
  // Finds the element under the document root ("FDT/fms:FmsReadRequest")
  // and reads it; the reference goes to *pbsCommRef.
  bool InitFields(const SqxFDT_FF_Field* pFields, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) {
    QXFDT_CHECK(0 != pbsCommRef, false);
    QXFDT_CHECK(0 != pDoc, false);
    CComPtr<IXMLDOMNode> spNode;
    if (!GetNode(pDoc, CComBSTR((L"FDT/" + std::wstring(pFields->pszName)).c_str()), &spNode)) return false;
    QXFDT_CHECK(spNode, false);
    return ReadFields(pFields, *this, spNode, pbsCommRef);
  }
};

// ---- records described by their fields (TRecord::kFields) ----

template <class TRecord, class TBase = SqxFDT_BaseFF>
struct SqxFDT_FF_PartT : public TBase {
  using Self = TRecord;
  bool Serialize() override { return PackRecord(TRecord::kFields, *this); }
  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    return WriteRecord(TRecord::kFields, *this, nullptr, pbsReturn);
  }
  bool Init(IXMLDOMNode* pParent) override { return qxff_layout::ReadChild(TRecord::kFields, *this, pParent, 0, 0); }
  // Reads the record from its own element (a list's entry).
  bool InitFromOwnNode(IXMLDOMNode* pNode) { return ReadFields(TRecord::kFields, *this, pNode, nullptr); }
};

template <class TRecord, class TBase = SqxFDT_TransactTypeFF>
struct SqxFDT_FF_TransactionT : public TBase {
  using Self = TRecord;
  bool Serialize() override { return PackRecord(TRecord::kFields, *this); }
  bool Export(BSTR bsRef, BSTR* pbsReturn) override { return this->ExportFields(TRecord::kFields, bsRef, pbsReturn); }
  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsRef) override { return this->InitFields(TRecord::kFields, pDoc, pbsRef); }
};

// A transaction that carries nothing but its communication reference; the
// element's traits give its name (kName).
template <class TElement>
struct SqxFDT_BareTransactionT : public SqxFDT_FF_TransactionT<SqxFDT_BareTransactionT<TElement>> {
  static constexpr SqxFDT_FF_Field kFields[] = {SqxFDT_FF_Layout::Element(L"", TElement::kName),
                                                SqxFDT_FF_Layout::Ref(L" "), SqxFDT_FF_Layout::End(L" />")};
};
