#include <gtest/gtest.h>

#include <thread>

#include "com/combase.h"
#include "test_interfaces.h"

namespace {

struct InitStep {
  DWORD model;
  HRESULT expected;
};

struct InitCase {
  const char* name;
  std::vector<InitStep> steps;
};

class ApartmentInit : public ::testing::TestWithParam<InitCase> {};

// Each case runs on a fresh thread, which starts outside any apartment.
TEST_P(ApartmentInit, RecordsTheModelPerThread) {
  std::thread worker([] {
    int balanced = 0;
    for (const InitStep& step : GetParam().steps) {
      EXPECT_EQ(step.expected, CoInitializeEx(nullptr, step.model));
      if (SUCCEEDED(step.expected)) ++balanced;
    }
    for (int i = 0; i < balanced; ++i) CoUninitialize();
    // Balanced: the thread is outside again and may choose another model.
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CoUninitialize();
  });
  worker.join();
}

constexpr DWORD kSta = COINIT_APARTMENTTHREADED;
constexpr DWORD kMta = COINIT_MULTITHREADED;

INSTANTIATE_TEST_SUITE_P(
    Table, ApartmentInit,
    ::testing::Values(InitCase{"sta", {{kSta, S_OK}}}, InitCase{"mta", {{kMta, S_OK}}},
                      InitCase{"sta_twice", {{kSta, S_OK}, {kSta, S_FALSE}}},
                      InitCase{"mta_then_sta", {{kMta, S_OK}, {kSta, RPC_E_CHANGED_MODE}, {kMta, S_FALSE}}},
                      InitCase{"sta_then_mta", {{kSta, S_OK}, {kMta, RPC_E_CHANGED_MODE}}},
                      InitCase{"flags_beside_model",
                               {{kSta | COINIT_DISABLE_OLE1DDE, S_OK}, {kSta | COINIT_SPEED_OVER_MEMORY, S_FALSE}}}),
    [](const ::testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

TEST(Apartment, CoInitializeIsSingleThreadedAndRefusesAReservedPointer) {
  std::thread worker([] {
    int reserved = 0;
    EXPECT_EQ(E_INVALIDARG, CoInitializeEx(&reserved, COINIT_MULTITHREADED));
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CoUninitialize();
    CoUninitialize();  // one too many: harmless
  });
  worker.join();
}

TEST(Apartment, ThreadsOutsideAnyApartmentJoinTheProcessMtaWhenOneExists) {
  IUnknown* object = nullptr;
  CLSID unknown = CLSID_TestCounter;
  EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                  reinterpret_cast<void**>(&object)));
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  std::thread outsider([&] {
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                    reinterpret_cast<void**>(&object)));
  });
  outsider.join();
  CoUninitialize();
  EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                  reinterpret_cast<void**>(&object)));
}

TEST(Apartment, AnStaAloneDoesNotMakeOtherThreadsReady) {
  ASSERT_EQ(S_OK, CoInitialize(nullptr));
  std::thread outsider([] {
    IUnknown* object = nullptr;
    EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                    reinterpret_cast<void**>(&object)));
  });
  outsider.join();
  CoUninitialize();
}

}  // namespace

namespace {

TEST(Apartment, ThreadEndingInsideItsApartmentLeavesIt) {
  std::thread forgetful([] { ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED)); });
  forgetful.join();
  IUnknown* object = nullptr;
  EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                  reinterpret_cast<void**>(&object)));
}

}  // namespace

namespace {

TEST(Apartment, TheApartmentTypeOfAThreadIncludesTheImplicitMta) {
  std::thread worker([] {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    EXPECT_EQ(CO_E_NOTINITIALIZED, CoGetApartmentType(&type, &qualifier));
    EXPECT_EQ(E_INVALIDARG, CoGetApartmentType(nullptr, &qualifier));
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    ASSERT_EQ(S_OK, CoGetApartmentType(&type, &qualifier));
    EXPECT_EQ(APTTYPE_STA, type);
    std::thread outsider([] {
      APTTYPE innerType;
      APTTYPEQUALIFIER innerQualifier;
      EXPECT_EQ(CO_E_NOTINITIALIZED, CoGetApartmentType(&innerType, &innerQualifier));  // an STA makes no MTA
      ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
      std::thread joiner([] {
        APTTYPE t;
        APTTYPEQUALIFIER q;
        ASSERT_EQ(S_OK, CoGetApartmentType(&t, &q));
        EXPECT_EQ(APTTYPE_MTA, t);
        EXPECT_EQ(APTTYPEQUALIFIER_IMPLICIT_MTA, q);
      });
      joiner.join();
      ASSERT_EQ(S_OK, CoGetApartmentType(&innerType, &innerQualifier));
      EXPECT_EQ(APTTYPE_MTA, innerType);
      EXPECT_EQ(APTTYPEQUALIFIER_NONE, innerQualifier);
      CoUninitialize();
    });
    outsider.join();
    CoUninitialize();
  });
  worker.join();
}

}  // namespace
