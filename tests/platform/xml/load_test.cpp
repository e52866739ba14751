// load() of files: encodings, missing files, and what a failed load leaves.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "support/named_pipe.h"
#include "support/temp_folder.h"
#include "xml_test_util.h"

using namespace xmltest;

namespace {

class LoadFile : public ::testing::Test {
 protected:

  std::wstring Write(const char* name, const std::vector<unsigned char>& bytes) {
    std::string path = m_dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      ADD_FAILURE() << "cannot write " << path;
    } else {
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return std::wstring(path.begin(), path.end());
  }

  // Loads the file; the text of the root element, or the error code.
  std::wstring LoadRootText(const std::wstring& path, LONG* code) {
    auto doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_TRUE;
    Var source(path.c_str());
    HRESULT hr = doc->load(source.v, &ok);
    Ptr<IXMLDOMParseError> error;
    doc->get_parseError(error.Out());
    error->get_errorCode(code);
    EXPECT_EQ(ok ? S_OK : S_FALSE, hr);
    Ptr<IXMLDOMElement> root;
    if (doc->get_documentElement(root.Out()) != S_OK) return L"<none>";
    return TextOf(root.get());
  }

  qxtest::TempFolder m_folder{"qx_xml_load"};
  const std::string m_dir = m_folder.Path();
};

std::vector<unsigned char> Bytes(const char* text) {
  return std::vector<unsigned char>(text, text + std::char_traits<char>::length(text));
}

std::vector<unsigned char> Utf16(const std::wstring& text, bool bigEndian, bool bom) {
  std::vector<unsigned char> out;
  auto put = [&](unsigned unit) {
    out.push_back(static_cast<unsigned char>(bigEndian ? unit >> 8 : unit & 0xFF));
    out.push_back(static_cast<unsigned char>(bigEndian ? unit & 0xFF : unit >> 8));
  };
  if (bom) put(0xFEFF);
  for (wchar_t c : text) {
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(static_cast<unsigned>(c));
    }
  }
  return out;
}

TEST_F(LoadFile, DetectsTheEncoding) {
  const std::wstring kText = L"<?xml version=\"1.0\"?><a>\x00e9\x20ac\x1F600</a>";
  const std::wstring kExpected = L"\x00e9\x20ac\x1F600";
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  std::vector<unsigned char> bom = {0xEF, 0xBB, 0xBF};
  std::vector<unsigned char> utf8 = Bytes("<?xml version=\"1.0\"?><a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>");
  bom.insert(bom.end(), utf8.begin(), utf8.end());
  const Case cases[] = {
      {"utf8.xml", utf8},
      {"utf8bom.xml", bom},
      {"utf16le.xml", Utf16(kText, false, true)},
      {"utf16be.xml", Utf16(kText, true, true)},
      {"utf16le_nobom.xml", Utf16(kText, false, false)},
  };
  for (const Case& c : cases) {
    LONG code = -1;
    EXPECT_EQ(kExpected, LoadRootText(Write(c.name, c.bytes), &code)) << c.name;
    EXPECT_EQ(0, code) << c.name;
  }
  LONG code = -1;
  EXPECT_EQ(L"\x00e9", LoadRootText(Write("latin1.xml", Bytes("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>")),
                                     &code));
}

TEST_F(LoadFile, BadBytesAndUnknownEncodings) {
  LONG code = 0;
  EXPECT_EQ(L"<none>", LoadRootText(Write("bad.xml", Bytes("<a>\n ok \xC3\x28</a>")), &code));
  EXPECT_EQ(Code(0xC00CE508), code);
  EXPECT_EQ(L"<none>", LoadRootText(Write("enc.xml", Bytes("<?xml version='1.0' encoding='EBCDIC-X'?><a/>")), &code));
  EXPECT_EQ(Code(0xC00CE56E), code);
  EXPECT_EQ(L"<none>", LoadRootText(Write("odd.xml", {0xFF, 0xFE, '<', 0, 'a', 0, '/', 0, '>'}), &code));
  EXPECT_EQ(Code(0xC00CE508), code);
  EXPECT_EQ(L"<none>", LoadRootText(Write("empty.xml", {}), &code));
  EXPECT_EQ(Code(0xC00CE558), code);
}

TEST_F(LoadFile, BadBytePositionIsReported) {
  auto doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, doc->load(Var(Write("pos.xml", Bytes("<a>\n ok \xC3\x28</a>")).c_str()).v, &ok));
  Ptr<IXMLDOMParseError> error;
  doc->get_parseError(error.Out());
  LONG line = 0, linepos = 0;
  error->get_line(&line);
  error->get_linepos(&linepos);
  EXPECT_EQ(2, line);
  EXPECT_EQ(5, linepos);
}

// A file that cannot be read fails the load with MSXML's code and reason
// and the URL as given, and leaves the previous document; a pipe is
// refused at once, not waited on, and it and a folder are named for what
// they are.
TEST_F(LoadFile, AFileThatCannotBeReadGivesTheCodeTheReasonAndTheUrl) {
  const std::wstring dir(m_dir.begin(), m_dir.end());
  ASSERT_TRUE(qxtest::MakeNamedPipe(m_dir + "/pipe.xml"));
  const std::wstring unreadable = Write("unreadable.xml", Bytes("<a/>"));
  ASSERT_EQ(0, chmod((m_dir + "/unreadable.xml").c_str(), 0));
  struct {
    const char* what;
    std::wstring path;
    unsigned code;
    const wchar_t* reason;
  } const cases[] = {
      {"missing", L"/nonexistent/dir/x.xml", 0x800C0006, L"The system cannot locate the object specified.\r\n"},
      {"a folder", dir, 0x800C0006, L"The system cannot read the object specified: it is a folder, not a file.\r\n"},
      {"no path", L"", 0x800C0006, L"The system cannot locate the object specified.\r\n"},
      {"a pipe", dir + L"/pipe.xml", 0x800C0006,
       L"The system cannot read the object specified: it is a named pipe, not a file.\r\n"},
      {"unreadable", unreadable, 0x80070005, L"Access is denied.\r\n"},
  };
  auto doc = Loaded(L"<previous/>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Root reads any file, whatever its mode.
    if (c.code == 0x80070005 && geteuid() == 0) continue;
    VARIANT_BOOL ok = VARIANT_TRUE;
    HRESULT hr = S_OK;
    ASSERT_TRUE(qxtest::EndsWithoutWaiting(m_dir + "/pipe.xml", [&] { hr = doc->load(Var(c.path.c_str()).v, &ok); }));
    EXPECT_EQ(S_FALSE, hr);
    EXPECT_EQ(VARIANT_FALSE, ok);
    Ptr<IXMLDOMParseError> error;
    doc->get_parseError(error.Out());
    LONG code = 0;
    error->get_errorCode(&code);
    EXPECT_EQ(Code(c.code), code);
    Bstr reason, url;
    error->get_reason(reason.Out());
    EXPECT_EQ(c.reason, reason.str());
    error->get_url(url.Out());
    EXPECT_EQ(c.path, url.str());
  }
  Ptr<IXMLDOMElement> root;
  ASSERT_EQ(S_OK, doc->get_documentElement(root.Out()));
  EXPECT_EQ(L"previous", NameOf(root.get()));
}

TEST_F(LoadFile, BackslashesSeparateAndTheUrlIsKept) {
  std::wstring path = Write("a.xml", Bytes("<a>x</a>"));
  std::wstring windows = path;
  for (wchar_t& c : windows)
    if (c == L'/') c = L'\\';
  auto doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, doc->load(Var(windows.c_str()).v, &ok));
  Bstr url;
  ASSERT_EQ(S_OK, doc->get_url(url.Out()));
  EXPECT_EQ(windows, url.str());
}

// Writers turn async off before they load; either way loading is done when
// load returns.
TEST_F(LoadFile, AsyncOffOrOnTheDocumentIsCompleteWhenLoadReturns) {
  const std::wstring path = Write("async.xml", Bytes("<a><b/></a>"));
  for (VARIANT_BOOL async : {VARIANT_FALSE, VARIANT_TRUE}) {
    auto doc = NewDocument();
    VARIANT_BOOL flag = VARIANT_FALSE;
    ASSERT_EQ(S_OK, doc->get_async(&flag));
    EXPECT_EQ(VARIANT_TRUE, flag) << "on until turned off";
    ASSERT_EQ(S_OK, doc->put_async(async));
    ASSERT_EQ(S_OK, doc->get_async(&flag));
    EXPECT_EQ(async, flag);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, doc->load(Var(path.c_str()).v, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    LONG state = 0;
    ASSERT_EQ(S_OK, doc->get_readyState(&state));
    EXPECT_EQ(4, state);
    EXPECT_EQ(1, Count(doc.get(), L"a/b"));
  }
}

TEST_F(LoadFile, SaveWritesTheDocument) {
  auto doc = Loaded(L"<?xml version='1.0'?><a b='&amp;'>\x00e9</a>");
  std::wstring path = Write("out.xml", {});
  ASSERT_EQ(S_OK, doc->save(Var(path.c_str()).v));
  LONG code = -1;
  EXPECT_EQ(L"\x00e9", LoadRootText(path, &code));
}

}  // namespace
