// An installation base directory of one test's own, with a copy of a built data-classifier
// fixture library under the name the engine loads ("libudcclient.so"), and the base-directory
// setting pointed at it. What the library freezes and opens is kept by UdcService, which a reset
// of the call points empties, so a copy loaded by an earlier test carries nothing over.
#pragma once

#include <filesystem>
#include <string>

#include "platform/core/ZTConfigStore.h"
#include "platform/dataclassifier/UdcClient.h"
#include "platform/management/ZTPI_PlatformBase.h"
#include "tests/FixtureLibrary.h"
#include "tests/TempDir.h"

class UdcFreezeBaseDir {
public:
    // WithoutDB: a library that exports the freeze entries only.
    enum Content { WithFixture, WithoutDB, Empty };

    explicit UdcFreezeBaseDir(Content content = WithFixture)
    {
        if (content != Empty) {
            CopyFixtureLibrary(BuiltFixture(content == WithFixture ? "libudcclient.so" : "libudcclientNoDB.so"),
                               LibraryPath());
        }
        ZTConfigStore::Instance().SetString(ZTPI_PlatformBase::kSection, ZTPI_PlatformBase::kBaseHomeDirectory,
                                            m_Dir.Path());
    }

    const std::string& Path() const { return m_Dir.Path(); }
    std::string LibraryPath() const { return m_Dir.Path() + "/" ZT_UDC_LIBRARY_NAME; }

    static std::string BuiltFixture(const std::string& name)
    {
        return std::string(ZT_BUILD_DIR) + "/fixtures/udcclient/" + name;
    }

private:
    TempDir m_Dir;
};
