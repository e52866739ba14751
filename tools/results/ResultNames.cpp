#include "ResultNames.h"

#include <cstdio>

#include "kernel/errors.h"
#include "qxFFdrv.h"

namespace qxtools {
namespace {

struct SDriverResult {
  int32_t code;
  const char* meaning;
};

// The results qxFFdrv.h declares.
constexpr SDriverResult kDriverResults[] = {
    {QXFF_OK, "success"},
    {QXFF_OPEN_FAILED, "the interface could not be opened"},
    {QXFF_NOT_FOUND, "no interface of that name is attached"},
    {QXFF_FAILURE, "the interface failed, did not answer in time or was lost"},
    {QXFF_BAD_ARGUMENT, "a bad interface name, handle or frame"},
    {QXFF_COMMAND_REJECTED, "the interface rejected the command"},
    {QXFF_NO_REPORT, "no report is waiting"},
    {QXFF_NO_FREE_HANDLE, "no free handle is left"},
    {QXFF_IN_USE, "the interface is in use by another program"},
    {QXFF_NETWORK_FAILURE, "the network connection to the gateway failed"},
    {QXFF_CHANNEL_NOT_SUPPORTED, "the gateway module has no such channel"},
};

// The XML layer's and the parameter handler's own, as MSXML and the toolkit give them.
constexpr HRESULT kObjectNotFound = static_cast<HRESULT>(0x800C0006);
constexpr HRESULT kNotWellFormed = static_cast<HRESULT>(0xC00CE223);
constexpr HRESULT kNotValid = static_cast<HRESULT>(0xC00CE225);
constexpr HRESULT kRelationChain = static_cast<HRESULT>(0x80070423);

struct SHresult {
  HRESULT hr;
  const char* name;
  const char* meaning;
};

// The HRESULTs the platform, the DTM and the frame give.
const SHresult kHresults[] = {
    {S_OK, "S_OK", "success"},
    {S_FALSE, "S_FALSE", "refused"},
    {E_FAIL, "E_FAIL", "failed"},
    {E_INVALIDARG, "E_INVALIDARG", "an argument is not valid"},
    {E_NOTIMPL, "E_NOTIMPL", "not implemented"},
    {E_POINTER, "E_POINTER", "a pointer is null"},
    {E_NOINTERFACE, "E_NOINTERFACE", "the object has no such interface"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
    {E_UNEXPECTED, "E_UNEXPECTED", "unexpected in this state"},
    {E_ACCESSDENIED, "E_ACCESSDENIED", "access denied"},
    {E_ABORT, "E_ABORT", "aborted"},
    {E_HANDLE, "E_HANDLE", "a handle is not valid"},
    {E_PENDING, "E_PENDING", "not finished yet"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG", "the class is not registered"},
    {REGDB_E_READREGDB, "REGDB_E_READREGDB", "the registry could not be read"},
    {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB", "the registry could not be written"},
    {REGDB_E_KEYMISSING, "REGDB_E_KEYMISSING", "a registry key is missing"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE", "the module does not serve the class"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION", "the class cannot be aggregated"},
    {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED", "COM is not initialised on this thread"},
    {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND", "the class's module was not found"},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL", "the class's module could not be loaded"},
    {CO_E_CLASSSTRING, "CO_E_CLASSSTRING", "not a class id"},
    {SELFREG_E_CLASS, "SELFREG_E_CLASS", "the module could not register its classes"},
    {SELFREG_E_TYPELIB, "SELFREG_E_TYPELIB", "the module could not register its type library"},
    {RPC_E_TIMEOUT, "RPC_E_TIMEOUT", "the call did not return in time"},
    {RPC_E_DISCONNECTED, "RPC_E_DISCONNECTED", "the object's thread is gone"},
    {RPC_E_WRONG_THREAD, "RPC_E_WRONG_THREAD", "called on the wrong thread"},
    {RPC_E_CHANGED_MODE, "RPC_E_CHANGED_MODE", "the thread's COM apartment is of the other kind"},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH", "a value of the wrong type"},
    {DISP_E_OVERFLOW, "DISP_E_OVERFLOW", "a value out of range"},
    {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE", "a value type that is not valid"},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND", "no such member"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND", "the file was not found"},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "ERROR_PATH_NOT_FOUND", "the path was not found"},
    // The FDT documents' and the parameter handler's.
    {kObjectNotFound, "INET_E_OBJECT_NOT_FOUND", "an FDT schema file was not found"},
    {kNotWellFormed, "XML_E_NOTWF", "an XML document is not well-formed"},
    {kNotValid, "XML_E_INVALID", "an XML document does not match its schema"},
    {kRelationChain, "QXFDT_E_RELATION_CHAIN", "parameter relations lead on too deep"},
};

}  // namespace

std::string DriverResultText(int32_t code) {
  for (const SDriverResult& r : kDriverResults)
    if (r.code == code) return std::string(r.meaning) + " (" + std::to_string(code) + ")";
  return "driver result " + std::to_string(code);
}

std::string HresultText(HRESULT hr) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
  for (const SHresult& r : kHresults)
    if (r.hr == hr) return std::string(r.meaning) + " (" + r.name + ", " + hex + ")";
  return std::string("result ") + hex;
}

}  // namespace qxtools
