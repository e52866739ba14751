// Files of the source tree that tests, fuzz targets and benchmarks read: our
// schemas, the documents validated against them, the simulator's segments.
// The build names the tree (QX_SOURCE_DIR); __FILE__ would not do, since a
// compiler cache may give it relative to the build folder.
#pragma once

#include <filesystem>

namespace qxtest {

inline std::filesystem::path SourceTree() { return QX_SOURCE_DIR; }
inline std::filesystem::path SchemaFolder() { return SourceTree() / "tests" / "schemas"; }
inline std::filesystem::path XdrDocumentFolder() { return SourceTree() / "tests" / "platform" / "xdr" / "documents"; }
inline std::filesystem::path SegmentFolder() { return SourceTree() / "sim" / "segments"; }

}  // namespace qxtest
