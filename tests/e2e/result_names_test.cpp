// The tools name every result by its meaning, with the code beside it.
#include <gtest/gtest.h>

#include "ResultNames.h"
#include "qxFFdrv.h"

namespace {

// The rows hold named codes plus two that have no meaning of their own: 5, which lies in the gap
// between the named 4 and 7, and -1. Both fall back to the bare number, printed as signed decimal.
TEST(ResultNames, EachDriverResultIsNamedByItsMeaning) {
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {
      {QXFF_OK, "success (0)"},
      {QXFF_OPEN_FAILED, "the interface could not be opened (1)"},
      {QXFF_NOT_FOUND, "no interface of that name is attached (2)"},
      {QXFF_FAILURE, "the interface failed, did not answer in time or was lost (3)"},
      {QXFF_BAD_ARGUMENT, "a bad interface name, handle or frame (4)"},
      {QXFF_COMMAND_REJECTED, "the interface rejected the command (7)"},
      {QXFF_NO_REPORT, "no report is waiting (8)"},
      {QXFF_NO_FREE_HANDLE, "no free handle is left (9)"},
      {QXFF_IN_USE, "the interface is in use by another program (15)"},
      {QXFF_NETWORK_FAILURE, "the network connection to the gateway failed (16)"},
      {QXFF_CHANNEL_NOT_SUPPORTED, "the gateway module has no such channel (17)"},
      {5, "driver result 5"},
      {-1, "driver result -1"},
  };
  // The code is streamed because a mismatch otherwise shows just the two texts.
  for (const auto& c : cases) EXPECT_EQ(c.text, qxtools::DriverResultText(c.code)) << c.code;
}

// A known result gives its meaning, then its symbol and eight hex digits in capitals. A wrapped
// Win32 error goes by its Win32 name: HRESULT_FROM_WIN32(2) is 0x80070002 and reads
// ERROR_FILE_NOT_FOUND. S_FALSE reads as refused although SUCCEEDED accepts it. An unlisted value
// such as 0x8004ABCD keeps just its number.
TEST(ResultNames, EachHresultIsNamedByItsMeaningItsNameAndItsCode) {
  const struct {
    HRESULT hr;
    const char* text;
  } cases[] = {
      {S_OK, "success (S_OK, 0x00000000)"},
      {S_FALSE, "refused (S_FALSE, 0x00000001)"},
      {E_FAIL, "failed (E_FAIL, 0x80004005)"},
      {E_INVALIDARG, "an argument is not valid (E_INVALIDARG, 0x80070057)"},
      {E_NOTIMPL, "not implemented (E_NOTIMPL, 0x80004001)"},
      {REGDB_E_CLASSNOTREG, "the class is not registered (REGDB_E_CLASSNOTREG, 0x80040154)"},
      {RPC_E_TIMEOUT, "the call did not return in time (RPC_E_TIMEOUT, 0x8001011F)"},
      {RPC_E_DISCONNECTED, "the object's thread is gone (RPC_E_DISCONNECTED, 0x80010108)"},
      {HRESULT_FROM_WIN32(2), "the file was not found (ERROR_FILE_NOT_FOUND, 0x80070002)"},
      {static_cast<HRESULT>(0x800C0006), "an FDT schema file was not found (INET_E_OBJECT_NOT_FOUND, 0x800C0006)"},
      {static_cast<HRESULT>(0xC00CE223), "an XML document is not well-formed (XML_E_NOTWF, 0xC00CE223)"},
      {static_cast<HRESULT>(0x80070423),
       "parameter relations lead on too deep (QXFDT_E_RELATION_CHAIN, 0x80070423)"},
      {static_cast<HRESULT>(0x8004ABCD), "result 0x8004ABCD"},
  };
  // No extra message is needed here, since the expected texts carry the hex code that tells the
  // rows apart.
  for (const auto& c : cases) EXPECT_EQ(c.text, qxtools::HresultText(c.hr));
}

}  // namespace
