/*
 * Checks the installation settings against ZTConfigStore's "Installation" section: the base home
 * directory and the platform type are read from there and fall back to a default when unset. The
 * focus is one process-wide name that Calls().Reset() puts back to its starting value. Each test
 * makes one call fail with Calls().FailNth and checks what that call yields instead: an empty
 * string, zero, or the focus left unchanged. The last test checks that the two bases of ZTPI_Base
 * keep separate focus names.
 */
#include "platform/core/ZTConfigStore.h"
#include "platform/management/ZTPI_Base.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/management/ZTPI_PlatformBase.h"
#include "tests/StandInTest.h"

namespace {

class InstallationStandInTest : public StandInTest {};

TEST_F(InstallationStandInTest, BaseHomeDirectoryIsASettingWithADefault)
{
    ZTPI_PlatformBase platform;
    EXPECT_EQ("/opt/ZtPYMSnap/Base", platform.getBaseHomeDirectory());
    ZTConfigStore::Instance().SetString("Installation", "sBaseHomeDirectory", "/tmp/base");
    EXPECT_EQ("/tmp/base", platform.getBaseHomeDirectory());
    // The count covers every call since the last reset. getBaseHomeDirectory already ran twice
    // above, so the third call, the next one, fails and yields an empty string.
    Calls().FailNth("ZTPI_PlatformBase::getBaseHomeDirectory", 3);
    EXPECT_EQ("", platform.getBaseHomeDirectory());
    Calls().Reset();
    // Reset also drops the setting made above, so a fresh object reports the default again.
    EXPECT_EQ("/opt/ZtPYMSnap/Base", ZTPI_Base().getBaseHomeDirectory());
}

TEST_F(InstallationStandInTest, PlatformTypeIsASettingAndZeroWhenUnknown)
{
    ZTPI_Base platform;
    EXPECT_EQ(0UL, platform.getPlatformType());
    ZTConfigStore::Instance().SetNumber("Installation", "nPlatformType", 0x6);
    EXPECT_EQ(0x6UL, platform.getPlatformType());
    // Two earlier calls make the next one the third, and a failed read gives 0, the same as an
    // unknown type.
    Calls().FailNth("ZTPI_Base::getPlatformType", 3);
    EXPECT_EQ(0UL, platform.getPlatformType());
}

TEST_F(InstallationStandInTest, FocusIsProcessWideAndResetRestoresIt)
{
    EXPECT_EQ("Instance001", ZTPI_Focus::getFocus());
    EXPECT_EQ(0, ZTPI_Focus::setFocus("Instance002"));
    EXPECT_EQ("Instance002", ZTPI_Focus::getFocus());
    // An empty name and a null name are both refused with a nonzero result, and the focus stays as
    // it was.
    EXPECT_NE(0, ZTPI_Focus::setFocus(""));
    EXPECT_NE(0, ZTPI_Focus::setFocus(nullptr));
    // Three setFocus calls ran above, so the fourth, on the next line, fails and leaves
    // "Instance002" in place.
    Calls().FailNth("ZTPI_Focus::setFocus", 4);
    EXPECT_NE(0, ZTPI_Focus::setFocus("Instance003"));
    EXPECT_EQ("Instance002", ZTPI_Focus::getFocus());
    Calls().Reset();
    EXPECT_EQ("Instance001", ZTPI_Focus::getFocus());
}

TEST_F(InstallationStandInTest, EachBaseOfThePlatformObjectKeepsItsOwnFocus)
{
    ZTPI_Base platform;
    // The qualified calls pick each base's own member, so setting one base's focus leaves the
    // other base's name empty.
    EXPECT_EQ(0, platform.ZTPI_EventManager::setFocus("Instance002"));
    EXPECT_EQ("Instance002", platform.ZTPI_EventManager::getFocusName());
    EXPECT_EQ("", platform.ZTPI_PlatformBase::getFocusName());
    Calls().FailNth("ZTPI_EventManager::setFocus", 2);
    EXPECT_NE(0, platform.ZTPI_EventManager::setFocus("Instance003"));
    EXPECT_EQ("Instance002", platform.ZTPI_EventManager::getFocusName());
}

}  // namespace
