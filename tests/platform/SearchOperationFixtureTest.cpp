/*
 * Loads the search-operation library copied into a per-test base directory, resolves its three
 * entry points and checks each call against SearchOperationService. Load opens the copy through
 * the member CYqLibrary, and Lookup turns each exported symbol into a typed function pointer, or
 * null when the symbol is not exported. Each test scripts the service's answers before calling
 * through those pointers. It then reads back the service's lock map and the per-call journal kept
 * by Calls(). Failures injected with FailNth reach the library's caller as a status of 0 or false
 * together with the failure text, and leave the lock state as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/CYqLibrary.h"
#include "platform/search/SearchOperation.h"
#include "platform/search/SearchOperationService.h"
#include "tests/StandInTest.h"
#include "tests/platform/SearchOperationBaseDir.h"

namespace {

class SearchOperationFixtureTest : public StandInTest {
protected:
    // A null member means the library did not load or does not export that symbol, so each test
    // asserts the members it needs before calling through them.
    struct Entries {
        SearchGetBackupContent_t content = nullptr;
        SearchQuiesceAndLockIndex_t lock = nullptr;
        SearchUnlockAndResumeIndex_t unlock = nullptr;
    };

    template <typename T>
    static T Lookup(const CYqLibrary& library, const char* symbol)
    {
        void* address = nullptr;
        // GetAddress reports failure through its returned status. On error the result is null
        // instead of whatever the out-parameter might hold.
        return library.GetAddress(symbol, address).IsError() ? nullptr : reinterpret_cast<T>(address);
    }

    Entries Load(const std::string& path)
    {
        Entries entries;
        // When the load fails, all three entries stay null, and the ASSERT_TRUE in each test stops
        // it before any call through a null pointer.
        if (!m_Library.Load(path, false).IsError()) {
            entries.content = Lookup<SearchGetBackupContent_t>(m_Library, ZT_SEARCH_GET_BACKUP_CONTENT_SYMBOL);
            entries.lock = Lookup<SearchQuiesceAndLockIndex_t>(m_Library, ZT_SEARCH_QUIESCE_SYMBOL);
            entries.unlock = Lookup<SearchUnlockAndResumeIndex_t>(m_Library, ZT_SEARCH_UNQUIESCE_SYMBOL);
        }
        return entries;
    }

    static SearchOperationService& Service() { return SearchOperationService::Instance(); }

    // Being a fixture member, the library stays loaded for the whole test body, so the pointers
    // that Load resolves stay usable until the test ends.
    CYqLibrary m_Library{true};
};

TEST_F(SearchOperationFixtureTest, AnswersTheContentItWasGivenInOrder)
{
    SearchOperationBaseDir base;
    Entries search = Load(base.LibraryPath());
    ASSERT_TRUE(search.content && search.lock && search.unlock);

    std::vector<std::string> paths{"/kept"};
    std::string error;
    // With the default answer the call succeeds and adds nothing, so "/kept" survives; this shows
    // that the query appends to paths rather than replacing them.
    EXPECT_TRUE(search.content(7, "client1", "%AUTOINDEX%core1", paths, error));
    EXPECT_EQ(std::vector<std::string>{"/kept"}, paths) << "by default the service answers with no path";

    // The answer's paths are appended in the order given, not sorted: "/solr/b" lands before
    // "/solr/a".
    Service().SetContentAnswer({true, {"/solr/b", "/solr/a"}, ""});
    EXPECT_TRUE(search.content(7, "client1", "%AUTOINDEX%core1", paths, error));
    EXPECT_EQ((std::vector<std::string>{"/kept", "/solr/b", "/solr/a"}), paths);

    // A failing answer appends none of its paths, so the size stays 3, and its text becomes the
    // error.
    Service().SetContentAnswer({false, {"/ignored"}, "core not found"});
    EXPECT_FALSE(search.content(7, "client1", "%AUTOINDEX%core2", paths, error));
    EXPECT_EQ("core not found", error);
    EXPECT_EQ(3u, paths.size());

    std::vector<std::string> details;
    // The journal has one entry per call, the failed third call included, with the job and the
    // bracketed client and index.
    for (const CallRecord& call : Calls().Journal("SearchOperationService::GetBackupContent")) {
        details.push_back(call.detail);
    }
    EXPECT_EQ((std::vector<std::string>{"job=7 [client1] [%AUTOINDEX%core1]", "job=7 [client1] [%AUTOINDEX%core1]",
                                        "job=7 [client1] [%AUTOINDEX%core2]"}),
              details);
}

// The lock state after each status the service may answer: 1 and 2 hold the index (a partial
// lock holds part of it), 0 and an unknown status hold nothing; only an unlock answered 1
// releases it.
TEST_F(SearchOperationFixtureTest, KeepsTheLockByTheStatusItAnswers)
{
    SearchOperationBaseDir base;
    Entries search = Load(base.LibraryPath());
    ASSERT_TRUE(search.lock && search.unlock);

    // Statuses 1 and 2 lock and 0 and 7 do not. The error text is left empty only for status 1,
    // because error is a fresh string on each pass.
    const struct {
        int status;
        bool locked;
    } cases[] = {{1, true}, {2, true}, {0, false}, {7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Service().Clear();
        Service().SetQuiesceAnswer({c.status, "lock text"});
        std::string error;
        EXPECT_EQ(c.status, search.lock(7, "client1", error));
        EXPECT_EQ(c.status == 1 ? "" : "lock text", error);
        EXPECT_EQ(c.locked, Service().IsLocked());
        if (c.locked) {
            // at() throws when client1 has no entry, so a missing lock fails the test here rather
            // than reading a default.
            EXPECT_EQ(7, Service().Locked().at("client1"));
        }
    }

    // The ASSERT_EQ below expects Clear to drop the scripted status 7, so that a plain lock
    // answers 1 again.
    Service().Clear();
    std::string error;
    ASSERT_EQ(1, search.lock(7, "client1", error));
    // A second job on the same client is refused with 0, and the text names job 7 as the holder.
    EXPECT_EQ(0, search.lock(8, "client1", error)) << "a locked index is not locked again";
    EXPECT_EQ("index of client [client1] already locked by job 7", error);
    EXPECT_EQ(1, search.lock(8, "client2", error)) << "each client has an index of its own";

    // An unlock answered 2 is passed through with its text, but the lock map keeps client1.
    Service().SetUnlockAnswer({2, "resumed in part"});
    EXPECT_EQ(2, search.unlock(7, "client1", true, 0, error));
    EXPECT_EQ("resumed in part", error);
    EXPECT_TRUE(Service().Locked().count("client1")) << "only status 1 releases the lock";
    Service().SetUnlockAnswer({1, ""});
    EXPECT_EQ(1, search.unlock(7, "client1", false, 0, error));
    EXPECT_EQ(0u, Service().Locked().count("client1"));
    EXPECT_EQ(0, search.unlock(7, "client1", true, 0, error)) << "a second unlock is seen";
    EXPECT_EQ("index of client [client1] not locked", error);

    // All three unlocks are journaled, including the refused one, and the bool snapshotMade is
    // written as 1 or 0.
    std::vector<CallRecord> unlocks = Calls().Journal("SearchOperationService::UnlockAndResumeIndex");
    ASSERT_EQ(3u, unlocks.size());
    EXPECT_EQ("job=7 [client1] snapshotMade=1 flags=0", unlocks[0].detail);
    EXPECT_EQ("job=7 [client1] snapshotMade=0 flags=0", unlocks[1].detail);
}

TEST_F(SearchOperationFixtureTest, RefusesAnEmptyClientAndInjectedFailuresChangeNothing)
{
    SearchOperationBaseDir base;
    Entries search = Load(base.LibraryPath());
    ASSERT_TRUE(search.content && search.lock && search.unlock);

    std::vector<std::string> paths;
    std::string error;
    // An empty client name is refused before any lock state changes, and a null client makes the
    // lock answer 0.
    EXPECT_FALSE(search.content(7, "", "%AUTOINDEX%core1", paths, error));
    EXPECT_EQ("no client name", error);
    EXPECT_EQ(0, search.lock(7, nullptr, error));
    EXPECT_FALSE(Service().IsLocked());

    // The null-client lock above was the first QuiesceAndLockIndex call, so failing the 2nd hits
    // the next one. Its code 5 is not returned: the lock answers 0 with the failure text and locks
    // nothing.
    Calls().FailNth("SearchOperationService::QuiesceAndLockIndex", 2, CallFailure{5, "service down"});
    EXPECT_EQ(0, search.lock(7, "client1", error));
    EXPECT_EQ("service down", error);
    EXPECT_FALSE(Service().IsLocked());

    ASSERT_EQ(1, search.lock(7, "client1", error));
    // Only the first unlock fails, leaving the lock held; the retry then answers 1 and releases
    // it.
    Calls().FailNth("SearchOperationService::UnlockAndResumeIndex", 1, CallFailure{5, "service down"});
    EXPECT_EQ(0, search.unlock(7, "client1", true, 0, error));
    EXPECT_TRUE(Service().IsLocked());
    EXPECT_EQ(1, search.unlock(7, "client1", true, 0, error));
    EXPECT_FALSE(Service().IsLocked());
}

TEST_F(SearchOperationFixtureTest, TheContentOnlyLibraryLacksTheIndexEntries)
{
    // The content-only library loads fine, so content resolves while Lookup leaves lock and unlock
    // null.
    SearchOperationBaseDir base(SearchOperationBaseDir::ContentOnly);
    Entries search = Load(base.LibraryPath());
    EXPECT_NE(nullptr, search.content);
    EXPECT_EQ(nullptr, search.lock);
    EXPECT_EQ(nullptr, search.unlock);
}

}  // namespace
