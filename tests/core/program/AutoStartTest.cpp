/*
 * Tests turning automatic start on and off. Turning it on writes a Run value into a registry file
 * and an autostart desktop entry; turning it off removes both. The fixture points Registry at
 * registry.reg in the temporary folder before each test and resets it afterwards, and the desktop
 * file path is passed in, so nothing outside the folder is written. DesktopEntryText builds the
 * entry's text and gives an empty string for input it refuses. DefaultDesktopFile derives its
 * location from XDG_CONFIG_HOME, or from HOME when that variable is not absolute.
 */
#include "core/program/AutoStart.h"

#include <cstdlib>
#include <string>

#include "core/TempFolder.h"
#include "core/formats/Registry.h"

namespace {

using testing_support::ReadFile;
namespace fs = std::filesystem;

class AutoStartTest : public testing_support::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // The registry file must be set before any AutoStart call so the Run value lands in the
        // temporary folder. TearDown clears it with an empty path.
        Registry::SetRegistryFile(dir() / "registry.reg");
    }
    void TearDown() override {
        Registry::SetRegistryFile({});
        TempFolderTest::TearDown();
    }
    fs::path desktopFile() const { return dir() / "config" / "autostart" / "glimmerpost.desktop"; }
};

TEST_F(AutoStartTest, OnSetsTheRunValueAndTheDesktopEntryOffRemovesBoth) {
    // Switching on stores the program path under "Glimmerpost" as a REG_SZ value. It also writes
    // the desktop entry, whose Exec line holds that path.
    ASSERT_TRUE(AutoStart::SetStartWithWindows(true, "/opt/glimmerpost/bin/glimmerpost", desktopFile()));
    EXPECT_EQ(AutoStart::RunValue(), "/opt/glimmerpost/bin/glimmerpost");
    const Registry::RegistryValues values = Registry::EnumRegistryValues(AutoStart::kRunKey);
    ASSERT_NE(values.Find("Glimmerpost"), nullptr);
    EXPECT_EQ(values.Find("Glimmerpost")->type, RegFile::kRegSz);
    EXPECT_EQ(ReadFile(desktopFile()),
              "[Desktop Entry]\nType=Application\nName=Glimmerpost\nExec=/opt/glimmerpost/bin/glimmerpost\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");

    // Switching off empties the Run value and deletes the desktop file, and needs no path.
    ASSERT_TRUE(AutoStart::SetStartWithWindows(false, "", desktopFile()));
    EXPECT_EQ(AutoStart::RunValue(), "");
    EXPECT_FALSE(fs::exists(desktopFile()));
    // Switching off what is already off succeeds.
    EXPECT_TRUE(AutoStart::SetStartWithWindows(false, "", desktopFile()));
}

TEST_F(AutoStartTest, ExecLineQuotesAndEscapesThePath) {
    struct Case { const char* path; const char* home; const char* exec; };
    // A path with a blank is quoted. Inside quotes, each $ and each double quote gets a doubled
    // backslash before it, and a percent sign is doubled even without quotes. A home folder adds
    // "--home", quoted only when it contains a blank.
    const Case cases[] = {
        {"/usr/bin/glimmerpost", "", "Exec=/usr/bin/glimmerpost\n"},
        {"/home/a b/glimmerpost", "", "Exec=\"/home/a b/glimmerpost\"\n"},
        {"/opt/$x/\"q\"", "", "Exec=\"/opt/\\\\$x/\\\\\"q\\\\\"\"\n"},
        {"/opt/100%/g", "", "Exec=/opt/100%%/g\n"},
        {"/usr/bin/glimmerpost", "/srv/mail data", "Exec=/usr/bin/glimmerpost --home \"/srv/mail data\"\n"},
        {"/usr/bin/glimmerpost", "/srv/m", "Exec=/usr/bin/glimmerpost --home /srv/m\n"},
    };
    for (const Case& c : cases)
        EXPECT_NE(AutoStart::DesktopEntryText(c.path, c.home).find(c.exec), std::string::npos) << c.path;
    // A line break in the path or the home folder would start another key in the entry, so the
    // text is empty. Switching on with such a path fails and writes no file.
    EXPECT_EQ(AutoStart::DesktopEntryText("/bin/x\nExec=/bin/evil"), "");
    EXPECT_EQ(AutoStart::DesktopEntryText("/bin/x", "/srv\nExec=/bin/evil"), "");
    EXPECT_EQ(AutoStart::DesktopEntryText(""), "");
    EXPECT_FALSE(AutoStart::SetStartWithWindows(true, "/bin/x\n", desktopFile()));
    EXPECT_FALSE(fs::exists(desktopFile()));
}

TEST_F(AutoStartTest, DefaultDesktopFileFollowsXdgConfigHome) {
    // An absolute XDG_CONFIG_HOME is used as given, while a relative one falls back to
    // HOME/.config. The environment belongs to the whole process, so the old value is restored or
    // removed at the end.
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(AutoStart::DefaultDesktopFile(), fs::path("/tmp/cfg/autostart/glimmerpost.desktop"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(AutoStart::DefaultDesktopFile(), fs::path(home) / ".config/autostart/glimmerpost.desktop");
    }
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
