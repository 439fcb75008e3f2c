// A settings file load at whose every allocation memory runs out, one at a time and from
// there on: it never ends the program, gives 0 or 1, and leaves no working copy and no open
// descriptor behind, wherever the allocation fails (opening, copying, reading, converting,
// parsing, building the document, or removing the working copy).
#define KORTEST_DEFINE_FAILING_NEW
#include "support/FailingAllocations.h"

#include "foundation/xml/KorXML.h"

#include "XmlTestFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class KorXMLAllocationTest : public XmlTestFolder {};

TEST_F(KorXMLAllocationTest, LoadThatAnyAllocationFailsForEndsCleanly)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<config>\r\n"
                       "  <!-- written by the product -->\r\n"
                       "  <Common>\r\n    <SaveEachVantel>0</SaveEachVantel>\r\n"
                       "    <Title>Pell &amp; Tamber &lt;14&gt; \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</Title>\r\n  </Common>\r\n";
    for (int s = 0; s < 3; ++s) {
        text += "  <Section" + std::to_string(s) + ">\r\n";
        for (int k = 0; k < 3; ++k)
            text += "    <KeyWithALongerName" + std::to_string(k) + ">a value long enough to need memory of its own " +
                    std::to_string(k) + "</KeyWithALongerName" + std::to_string(k) + ">\r\n";
        text += "  </Section" + std::to_string(s) + ">\r\n";
    }
    text += "</config>\r\n";
    const std::wstring path = WriteFile("settings file with a long name dizovez2025.xml", text);

    struct Outcome {
        int result;
        int loaded;
        bool empty;              // no section is left of what was read
        int saveEachVantel;
        std::size_t workingCopies;
    };
    kortest::SweepAllocationFailures(
        [&](kortest::AllocationFailurePlan& plan) {
            Outcome out{};
            CKorXML doc(L"config");
            plan.Arm();
            out.result = doc.Load(path.c_str());
            plan.Disarm();
            out.loaded = doc.m_bLoaded;
            out.empty = doc.FindSection(L"Common") == nullptr && doc.FindSection(L"Section0") == nullptr;
            out.saveEachVantel = doc.GetSaveEachVantel();
            out.workingCopies = FilesInTmp();
            return out;
        },
        [](const Outcome& out, bool failed) {
            // A failure may also be met by a way round it (a load straight from the file).
            if (!failed || out.result == 1) {
                EXPECT_EQ(out.result, 1);
                EXPECT_EQ(out.loaded, 1);
                EXPECT_EQ(out.saveEachVantel, 0);
            } else {
                EXPECT_EQ(out.result, 0);
                EXPECT_EQ(out.loaded, 0);
                EXPECT_TRUE(out.empty);
            }
            EXPECT_EQ(out.workingCopies, 0u);
        });
}

} // namespace
