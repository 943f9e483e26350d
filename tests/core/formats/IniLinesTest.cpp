/*
 * Tests the helpers that read one INI line as a key, a value or a section name, and the form
 * resource lookups that collect caption and tool-tip texts for a form's controls from a resources
 * file opened through CIniFile.
 */
#include "core/formats/IniLines.h"

#include <string>

#include "core/TempFolder.h"
#include "core/formats/CIniFile.h"
#include "core/program/FormResources.h"

namespace {

using namespace MiscFuncs;
using namespace forms;

// The key and value are split at the first = and trimmed, and an empty key or a missing = yields
// both empty; a section needs [ as the first and ] as the last character and keeps its inner
// spaces, so [a=b] reads both ways.
TEST(IniLinesTest, KeyValueAndSectionOfALine) {
    struct Case { const char* line; const char* key; const char* value; const char* section; };
    const Case cases[] = {
        {"Name = Bob ", "Name", "Bob", ""},
        {"=value", "", "", ""},
        {"a=", "a", "", ""},
        {"k=v=w", "k", "v=w", ""},
        {"no equals", "", "", ""},
        {"[bob@x.com]", "", "", "bob@x.com"},
        {"[ spaced ]", "", "", " spaced "},
        {"[]", "", "", ""},
        {" [a]", "", "", ""},
        {"[a] ", "", "", ""},
        {"[a=b]", "[a", "b]", "a=b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyOfLine(c.line), c.key) << c.line;
        EXPECT_EQ(ValueOfLine(c.line), c.value) << c.line;
        EXPECT_EQ(SectionOfLine(c.line), c.section) << c.line;
    }
}

class FormResourcesTest : public testing_support::TempFolderTest {};

// The form's section is matched without case, and its keys are read in file order until the first
// key without a dot; only the properties kCaptionProperty and kToolTipProperty, matched with case,
// are taken, and a repeated key keeps its first text.
TEST_F(FormResourcesTest, CaptionsAndTipsInOrderUpToAKeyWithoutDot) {
    testing_support::WriteFile(dir() / "resources.ini",
                               "[AccountsOptionsDialog]\r\n"
                               "bOK.Caption=Save\r\n"
                               "bOK.Font=Arial\r\n"
                               "tName.ToolTipText=Your name\r\n"
                               "lTitle.caption=lower case is no caption\r\n"
                               "cbStart.Caption.Extra=odd\r\n"
                               "bOK.Caption=ignored duplicate\r\n"
                               "NoDot=stops here\r\n"
                               "lAfter.Caption=never applied\r\n");
    CIniFile resources((dir() / "resources.ini").string());
    const auto list = FormResources(resources, "accountsoptionsdialog");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].control, "bOK");
    EXPECT_EQ(list[0].property, kCaptionProperty);
    EXPECT_EQ(list[0].text, "Save");
    EXPECT_EQ(list[1].control, "tName");
    EXPECT_EQ(list[1].property, kToolTipProperty);
    EXPECT_EQ(list[1].text, "Your name");

    // The control name matches without case, and the lookup also stops at NoDot, so lAfter gets no
    // text.
    EXPECT_EQ(FormResourceText(resources, "AccountsOptionsDialog", "bok", kCaptionProperty), "Save");
    EXPECT_EQ(FormResourceText(resources, "AccountsOptionsDialog", "tName", kCaptionProperty), "");
    EXPECT_EQ(FormResourceText(resources, "AccountsOptionsDialog", "lAfter", kCaptionProperty), "");
    EXPECT_EQ(FormResourceText(resources, "OtherForm", "bOK", kCaptionProperty), "");
}

}  // namespace
