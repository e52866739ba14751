// The channel references of the DTM's documents: the plain references and
// those split into module slots, with every name and info text escaped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qxFDT_ChannelRefs.h"

namespace {

SChannelListEntry Entry(const wchar_t* name, const wchar_t* info = nullptr) {
  SChannelListEntry entry;
  entry.bsName = name;
  entry.bsInfoString = info;
  return entry;
}

std::wstring Refs(const std::vector<SChannelListEntry>& entries, bool bFdt121) {
  CComBSTR refs;
  EXPECT_EQ(S_OK, qxFDT_PrepareChannelRefs(entries, bFdt121, &refs));
  return refs.m_str ? std::wstring(refs.m_str) : L"<null>";
}

TEST(ChannelRefsTest, ReferencesAreEscapedAndCarryTheInfoOnlyForAnFdt121Frame) {
  struct SCase {
    std::vector<SChannelListEntry> entries;
    bool bFdt121;
    const wchar_t* expected;
  } cases[] = {
      {{}, false, L"<null>"},
      {{Entry(L"FFH1Channel")}, false,
       L"<fdt:ChannelReferences> <fdt:ChannelReference idref = \"FFH1Channel\" /> </fdt:ChannelReferences>"},
      {{Entry(L"a\"&<b>", L"info")}, false,
       L"<fdt:ChannelReferences> <fdt:ChannelReference idref = \"a&quot;&amp;&lt;b&gt;\" /> </fdt:ChannelReferences>"},
      {{Entry(L"C1", L"i<&>"), Entry(L"C2")}, true,
       L"<fdt:ChannelReferences> <fdt:ChannelReference idref = \"C1\" >i&lt;&amp;&gt;</fdt:ChannelReference>"
       L"<fdt:ChannelReference idref = \"C2\" /> </fdt:ChannelReferences>"},
  };
  for (const SCase& c : cases) EXPECT_EQ(c.expected, Refs(c.entries, c.bFdt121));
  EXPECT_EQ(E_POINTER, qxFDT_PrepareChannelRefs({}, false, nullptr));
}

TEST(ChannelRefsTest, ChannelsInModulesGoIntoTheirSlotsInIndexOrder) {
  const std::vector<SChannelListEntry> entries = {Entry(L"A"), Entry(L"B"), Entry(L"C"), Entry(L"D")};
  const LONG modules[] = {-1, 1, 0, 1};
  auto fnModule = [&](const SChannelListEntry& entry, LONG* plModule) {
    *plModule = modules[entry.bsName.m_str[0] - L'A'];
    return S_OK;
  };
  CComBSTR channels, slots;
  ASSERT_EQ(S_OK, qxFDT_PrepareChannelModuleRefs(entries, false, fnModule, &channels, &slots));
  EXPECT_STREQ(L"<fdt:ChannelReferences> <fdt:ChannelReference idref = \"A\" /> </fdt:ChannelReferences>", channels);
  auto slot = [](const wchar_t* index, const std::wstring& refs) {
    return std::wstring(L"\t<InternalChannel fdt:readAccess=\"1\" fdt:writeAccess=\"0\">\n\t\t<Module moduleId=\"") +
           index + L"\" moduleTypeId=\"0\" slot=\"" + index +
           L"\" configurationData=\"\">\n\t\t\t<fdt:VersionInformation\n\t\t\t  name=\"\"\n\t\t\t/>\n"
           L"\t\t\t\t<fdt:ChannelReferences>\n" +
           refs + L"\t\t\t\t</fdt:ChannelReferences>\n\t\t</Module>\n\t</InternalChannel>\n";
  };
  const std::wstring expected = L"\t<InternalTopology fdt:readAccess=\"1\" fdt:writeAccess=\"0\">\n" +
                                slot(L"0", L"<fdt:ChannelReference idref = \"C\" />\n") +
                                slot(L"1", L"<fdt:ChannelReference idref = \"B\" />\n"
                                           L"<fdt:ChannelReference idref = \"D\" />") +
                                L"\n\t</InternalTopology>\n";
  EXPECT_EQ(expected, std::wstring(slots.m_str));
}

TEST(ChannelRefsTest, ModuleReferencesWithoutChannelsOrWithAFailureAreNull) {
  auto none = [](const SChannelListEntry&, LONG* plModule) {
    *plModule = -1;
    return S_OK;
  };
  CComBSTR channels(L"x"), slots(L"y");
  channels.Empty();
  slots.Empty();
  ASSERT_EQ(S_OK, qxFDT_PrepareChannelModuleRefs({}, false, none, &channels, &slots));
  EXPECT_EQ(nullptr, channels.m_str);
  EXPECT_EQ(nullptr, slots.m_str);
  ASSERT_EQ(S_OK, qxFDT_PrepareChannelModuleRefs({Entry(L"A")}, false, none, &channels, &slots));
  EXPECT_STREQ(L"", slots);
  channels.Empty();
  slots.Empty();
  auto fails = [](const SChannelListEntry&, LONG*) { return E_NOINTERFACE; };
  EXPECT_EQ(E_NOINTERFACE, qxFDT_PrepareChannelModuleRefs({Entry(L"A")}, false, fails, &channels, &slots));
  EXPECT_EQ(nullptr, channels.m_str);
  EXPECT_EQ(nullptr, slots.m_str);
}

}  // namespace
