// Loading a document: the text is checked (xml_checker.h), parsed by
// pugixml, validated against the XDR schemas of its "x-schema:" namespaces
// when asked, and turned into model nodes. pugixml's tree is kept as the
// document's selection view, so the first selection costs no copy.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xml_mirror.h"
#include "xml_tree.h"

namespace qx::xml {

struct LoadOptions {
  bool preserveWhiteSpace = false;
  bool validate = false;
  SchemaLookup lookup;  // the schemas for validation and typed values
};

struct LoadedDocument {
  std::vector<Node*> nodes;  // the document's children, detached until committed
  std::unique_ptr<Mirror> mirror;
  uint64_t validationStamp = 0;  // the stamp of the types the nodes carry; 0: not validated
};

// Parses `text` into new nodes of `doc`. False with *error on a fault; the
// document itself is not touched either way.
bool ParseDocument(std::wstring_view text, DocState* doc, const LoadOptions& options, LoadedDocument* loaded,
                   ParseErrorInfo* error);
// Makes the parsed nodes the document's content.
void CommitDocument(DocState* doc, LoadedDocument* loaded);

// Largest document file or text accepted.
inline constexpr size_t kMaxDocumentChars = 64u * 1024 * 1024;

// Reads and decodes a document file. A file that cannot be read fails with
// 0x800C0006 ("The system cannot locate the object specified.").
bool ReadDocumentFile(std::wstring_view path, std::wstring* text, ParseErrorInfo* error);

}  // namespace qx::xml
