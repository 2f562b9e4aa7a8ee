// An installation base directory of one test's own, with a copy of a built block-level fixture
// library under the name the engine loads ("libZtBlkLvl.so"), and the base-directory setting
// pointed at it. A copy, not a link: each test loads a file of its own, so what one test loads
// or unloads never shows in another.
#pragma once

#include <filesystem>
#include <string>

#include "tests/FixtureLibrary.h"
#include "tests/TempDir.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/management/ZTPI_PlatformBase.h"

class BlkLvlBaseDir {
public:
    enum Content { WithFixture, WithoutEntry, Empty };

    explicit BlkLvlBaseDir(Content content = WithFixture)
    {
        if (content != Empty) {
            CopyFixtureLibrary(content == WithFixture ? BuiltFixture() : BuiltNoEntryFixture(), LibraryPath());
        }
        ZTConfigStore::Instance().SetString(ZTPI_PlatformBase::kSection, ZTPI_PlatformBase::kBaseHomeDirectory,
                                            m_Dir.Path());
    }

    const std::string& Path() const { return m_Dir.Path(); }
    std::string LibraryPath() const { return m_Dir.Path() + "/libZtBlkLvl.so"; }

    static std::string BuiltFixture() { return std::string(ZT_BUILD_DIR) + "/fixtures/blklvl/libZtBlkLvl.so"; }
    static std::string BuiltNoEntryFixture()
    {
        return std::string(ZT_BUILD_DIR) + "/fixtures/blklvl/libZtBlkLvlNoEntry.so";
    }

private:
    TempDir m_Dir;
};
