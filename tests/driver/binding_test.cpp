#include <gtest/gtest.h>

#include <cstring>

#include "qxFFdrvBinding.h"

namespace {

using DriverExport = void (*)();

struct NamedDriverExport {
  const char* name;
  DriverExport address;
};

const NamedDriverExport kDriverExports[] = {
    {"qxFF_OpenDevice", reinterpret_cast<DriverExport>(&qxFF_OpenDevice)},
    {"qxFF_CloseDevice", reinterpret_cast<DriverExport>(&qxFF_CloseDevice)},
    {"qxFF_WriteCommand", reinterpret_cast<DriverExport>(&qxFF_WriteCommand)},
    {"qxFF_ReadReport", reinterpret_cast<DriverExport>(&qxFF_ReadReport)},
    {"qxFF_EnumerateDevices", reinterpret_cast<DriverExport>(&qxFF_EnumerateDevices)},
};

// A library that has every export but `missing` (none when null).
auto DriverLibraryWithout(const char* missing) {
  return [missing](const char* name) -> DriverExport {
    if (missing && std::strcmp(name, missing) == 0) return nullptr;
    for (const NamedDriverExport& e : kDriverExports)
      if (std::strcmp(name, e.name) == 0) return e.address;
    return nullptr;
  };
}

struct BoundDriverExports {
  PFN_qxFF_OpenDevice open = nullptr;
  PFN_qxFF_CloseDevice close = nullptr;
  PFN_qxFF_WriteCommand write = nullptr;
  PFN_qxFF_ReadReport read = nullptr;
  PFN_qxFF_EnumerateDevices enumerate = nullptr;

  template <class TLookup>
  bool Bind(const TLookup& lookup) {
    return qxff::BindDriverExports(lookup, open, close, write, read, enumerate);
  }
};

}  // namespace

TEST(DriverBindingHelper, EachPointerIsTheExportOfItsOwnName) {
  BoundDriverExports b;
  ASSERT_TRUE(b.Bind(DriverLibraryWithout(nullptr)));
  EXPECT_EQ(&qxFF_OpenDevice, b.open);
  EXPECT_EQ(&qxFF_CloseDevice, b.close);
  EXPECT_EQ(&qxFF_WriteCommand, b.write);
  EXPECT_EQ(&qxFF_ReadReport, b.read);
  EXPECT_EQ(&qxFF_EnumerateDevices, b.enumerate);
}

TEST(DriverBindingHelper, AnyExportMissingLeavesAllFiveNull) {
  for (const NamedDriverExport& missing : kDriverExports) {
    SCOPED_TRACE(missing.name);
    BoundDriverExports b;
    ASSERT_TRUE(b.Bind(DriverLibraryWithout(nullptr)));  // bound before: a failed bind clears it
    EXPECT_FALSE(b.Bind(DriverLibraryWithout(missing.name)));
    EXPECT_FALSE(b.open || b.close || b.write || b.read || b.enumerate);
  }
}
