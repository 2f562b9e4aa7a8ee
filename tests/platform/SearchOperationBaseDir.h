// An installation base directory of one test's own, with a copy of a built search-operation
// fixture library under the name the engine loads ("libZtSearchOperation.so"), and the
// base-directory setting pointed at it. What the library answers and which index is locked is
// kept by SearchOperationService, which a reset of the call points brings back to its defaults,
// so a copy loaded by an earlier test carries nothing over.
#pragma once

#include <filesystem>
#include <string>

#include "platform/core/ZTConfigStore.h"
#include "platform/management/ZTPI_PlatformBase.h"
#include "platform/search/SearchOperation.h"
#include "tests/FixtureLibrary.h"
#include "tests/TempDir.h"

class SearchOperationBaseDir {
public:
    // ContentOnly: a library that exports the content query alone.
    enum Content { WithFixture, ContentOnly, Empty };

    explicit SearchOperationBaseDir(Content content = WithFixture)
    {
        if (content != Empty) {
            CopyFixtureLibrary(
                BuiltFixture(content == WithFixture ? ZT_SEARCH_LIBRARY_NAME : "libZtSearchOperationContentOnly.so"),
                LibraryPath());
        }
        ZTConfigStore::Instance().SetString(ZTPI_PlatformBase::kSection, ZTPI_PlatformBase::kBaseHomeDirectory,
                                            m_Dir.Path());
    }

    const std::string& Path() const { return m_Dir.Path(); }
    std::string LibraryPath() const { return m_Dir.Path() + "/" ZT_SEARCH_LIBRARY_NAME; }

    static std::string BuiltFixture(const std::string& name = ZT_SEARCH_LIBRARY_NAME)
    {
        return std::string(ZT_BUILD_DIR) + "/fixtures/searchoperation/" + name;
    }

private:
    TempDir m_Dir;
};
