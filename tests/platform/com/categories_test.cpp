#include <gtest/gtest.h>

#include "com/combase.h"
#include "registry_dir.h"

namespace {

QX_DEFINE_GUID(kCatA, "036D1490-387B-11D4-86E1-00E0987270B9");
QX_DEFINE_GUID(kCatB, "036D1691-387B-11D4-86E1-00E0987270B9");
QX_DEFINE_GUID(kClass, "49F7D11F-E475-4C5D-91D3-4BA172B1E9F1");
const std::wstring kClassKey = L"CLSID\\{49F7D11F-E475-4C5D-91D3-4BA172B1E9F1}";

class Categories : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, CoInitialize(nullptr));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                                     reinterpret_cast<void**>(&cats)));
  }
  void TearDown() override {
    cats->Release();
    CoUninitialize();
  }
  qxtest::TempRegistry registry;
  ICatRegister* cats = nullptr;
};

TEST_F(Categories, CategoryDescriptionsByLocale) {
  CATEGORYINFO info[2] = {{kCatA, 0x409, L"FDT DTM"}, {kCatB, 0x407, L"FF H1"}};
  ASSERT_EQ(S_OK, cats->RegisterCategories(2, info));
  EXPECT_EQ(L"FDT DTM",
            StringValue(HKEY_CLASSES_ROOT, L"Component Categories\\{036D1490-387B-11D4-86E1-00E0987270B9}", L"409"));
  EXPECT_EQ(L"FF H1",
            StringValue(HKEY_CLASSES_ROOT, L"Component Categories\\{036D1691-387B-11D4-86E1-00E0987270B9}", L"407"));
  CATID one[1] = {kCatA};
  ASSERT_EQ(S_OK, cats->UnRegisterCategories(1, one));
  EXPECT_EQ(std::vector<std::wstring>{L"{036D1691-387B-11D4-86E1-00E0987270B9}"},
            KeysBelow(HKEY_CLASSES_ROOT, L"Component Categories"));
  CATID other[1] = {kCatB};
  ASSERT_EQ(S_OK, cats->UnRegisterCategories(1, other));
  EXPECT_TRUE(KeysBelow(HKEY_CLASSES_ROOT).empty());  // the parent it made went too
}

TEST_F(Categories, ClassCategoriesComeAndGoLeavingTheClassKey) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, kClassKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
  const wchar_t name[] = L"DTM";
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof(name));
  RegCloseKey(key);
  CATID both[2] = {kCatA, kCatB};
  ASSERT_EQ(S_OK, cats->RegisterClassImplCategories(kClass, 2, both));
  ASSERT_EQ(S_OK, cats->RegisterClassReqCategories(kClass, 1, both));
  EXPECT_EQ((std::vector<std::wstring>{L"Implemented Categories",
                                       L"Implemented Categories\\{036D1490-387B-11D4-86E1-00E0987270B9}",
                                       L"Implemented Categories\\{036D1691-387B-11D4-86E1-00E0987270B9}",
                                       L"Required Categories",
                                       L"Required Categories\\{036D1490-387B-11D4-86E1-00E0987270B9}"}),
            KeysBelow(HKEY_CLASSES_ROOT, kClassKey));
  ASSERT_EQ(S_OK, cats->UnRegisterClassImplCategories(kClass, 1, both));
  EXPECT_EQ(4u, KeysBelow(HKEY_CLASSES_ROOT, kClassKey).size());
  ASSERT_EQ(S_OK, cats->UnRegisterClassImplCategories(kClass, 2, both));  // a missing one is no error
  ASSERT_EQ(S_OK, cats->UnRegisterClassReqCategories(kClass, 1, both));
  EXPECT_TRUE(KeysBelow(HKEY_CLASSES_ROOT, kClassKey).empty());
  EXPECT_EQ(L"DTM", StringValue(HKEY_CLASSES_ROOT, kClassKey));  // the class itself stays
}

TEST_F(Categories, ClassKeyMadeOnlyForCategoriesIsRemovedWithThem) {
  CATID one[1] = {kCatB};
  ASSERT_EQ(S_OK, cats->RegisterClassImplCategories(kClass, 1, one));
  ASSERT_EQ(S_OK, cats->UnRegisterClassImplCategories(kClass, 1, one));
  EXPECT_EQ(std::vector<std::wstring>{L"CLSID"}, KeysBelow(HKEY_CLASSES_ROOT));
  EXPECT_EQ(E_INVALIDARG, cats->RegisterClassImplCategories(kClass, 1, nullptr));
  EXPECT_EQ(E_INVALIDARG, cats->RegisterCategories(1, nullptr));
}

// The description read back: in the locale asked for (0 is the user's,
// English here), else in any locale the category has.
TEST_F(Categories, DescriptionsReadBackByLocaleWithFallback) {
  ICatInformation* info = nullptr;
  ASSERT_EQ(S_OK, cats->QueryInterface(IID_ICatInformation, reinterpret_cast<void**>(&info)));
  CATEGORYINFO infos[3] = {{kCatA, 0x409, L"FDT DTM"}, {kCatA, 0x407, L"FDT DTM de"}, {kCatB, 0x407, L"FF H1"}};
  ASSERT_EQ(S_OK, cats->RegisterCategories(3, infos));
  struct Case {
    GUID catid;
    LCID lcid;
    HRESULT hr;
    const wchar_t* text;
  } cases[] = {
      {kCatA, 0, S_OK, L"FDT DTM"},       {kCatA, 0x407, S_OK, L"FDT DTM de"},
      {kCatB, 0, S_OK, L"FF H1"},         {kCatB, 0x409, S_OK, L"FF H1"},
      {kClass, 0, CAT_E_CATIDNOEXIST, nullptr},
  };
  for (const Case& c : cases) {
    LPWSTR desc = nullptr;
    EXPECT_EQ(c.hr, info->GetCategoryDesc(c.catid, c.lcid, &desc));
    if (c.text) {
      ASSERT_NE(nullptr, desc);
      EXPECT_STREQ(c.text, desc);
    } else {
      EXPECT_EQ(nullptr, desc);
    }
    CoTaskMemFree(desc);
  }
  EXPECT_EQ(E_POINTER, info->GetCategoryDesc(kCatA, 0, nullptr));
  info->Release();
}

}  // namespace
