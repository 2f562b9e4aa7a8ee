// The order in which resources are quiesced, snapshotted and released; what is still held when a
// step fails; and the timing counters a horizontal run leaves in the job bag.
#include <gtest/gtest.h>

#include "platform/core/CallPoints.h"
#include "tests/engine/EngineTest.h"

namespace {

typedef std::vector<std::string> Strings;

class SnapResourcesTest : public EngineTest {
protected:
    // Resources quiesced and not released since the run began, by the probe's calls: each quiesce
    // (of the whole job or of one item) holds until the matching release.
    int StillHeld() const
    {
        // Counts quiesces minus releases over every probe call, whole-job and per-item alike:
        // {"QuiesceResources(0)", "CreateShadow(0x7ff)"} gives 1, and a following
        // "UnquiesceResources(0)" brings it to 0. A zero does not prove each quiesce met its own
        // release.
        int held = 0;
        for (const std::string& call : m_Probe->calls) {
            // rfind from position 0 only matches at the start, so this is a starts-with test;
            // "UnquiesceResources(" does not start with "QuiesceResources(", so releases fall
            // through to the second branch.
            if (call.rfind("QuiesceResources(", 0) == 0) {
                ++held;
            } else if (call.rfind("UnquiesceResources(", 0) == 0) {
                --held;
            }
        }
        return held;
    }

    // The snapshot manager's operations, in order.
    static Strings SnapCalls()
    {
        Strings calls;
        // Only call points under the snapshot manager's prefix are taken.
        for (const std::string& point : CallPoints::Instance().Points("ZTSnapClientAPI::")) {
            // Strips the prefix, so "ZTSnapClientAPI::prepareVolumeSnaps" becomes
            // "prepareVolumeSnaps".
            calls.push_back(point.substr(std::string("ZTSnapClientAPI::").size()));
        }
        return calls;
    }

    // The names of the job bag's counters, in order.
    Strings CounterNames() const
    {
        Strings names;
        // Kept in the bag's own order, since tests compare the names as a sequence.
        for (const auto& counter : m_Probe->Bag().m_PerfCounters) {
            names.push_back(counter->Name());
        }
        return names;
    }
};

// The probe steps of a vertical run: one whole-job quiesce, one shadow creation with every phase
// bit the probe prints as 0x7ff, one whole-job release.
const Strings kVertical = {"QuiesceResources(0)", "CreateShadow(0x7ff)", "UnquiesceResources(0)"};

// Sequences 0, 1 and 3 give the vertical steps; only 2 gives the pre- and post-snapshot shadow
// phases with no group steps between them.
TEST_F(SnapResourcesTest, OnlySequenceTwoRunsTheHorizontalOrder)
{
    struct Case {
        long long sequence;
        Strings calls;
    };
    const Case cases[] = {
        {0, kVertical},
        {1, kVertical},
        {2, {"CreateShadow(0xc)", "CreateShadow(0xa0)"}},
        {3, kVertical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        // Each case starts on a fresh job, because the probe's call list is compared whole and
        // would otherwise carry the previous case's steps.
        FreshJob();
        // With no content groups, the horizontal case records only its two phase steps.
        SetContent({"/data"}, {});
        m_Probe->SnapBag().SetSnapCreationSequence(c.sequence);

        CYqError result = m_Probe->SnapResources();

        EXPECT_FALSE(result.IsError()) << result.AsString();
        EXPECT_EQ(c.calls, m_Probe->calls);
    }
}

TEST_F(SnapResourcesTest, VerticalOrderReleasesWhatItQuiescedBeforeReturningAFailure)
{
    struct Case {
        const char* failing;
        const char* quitting;
        Strings calls;
        const char* error;
    };
    // Empty strings mean no failing or no quitting step, and an empty error text means the run
    // must succeed; a failing or interrupted quiesce is still followed by the release.
    const Case cases[] = {
        {"", "", kVertical, ""},
        // A quiesce that fails may hold part of the resources.
        {"QuiesceResources(0)", "", {"QuiesceResources(0)", "UnquiesceResources(0)"}, "QuiesceResources(0) failed"},
        {"", "QuiesceResources(0)", {"QuiesceResources(0)", "UnquiesceResources(0)"}, "Snap backup interrupted"},
        {"CreateShadow(0x7ff)", "", kVertical, "CreateShadow(0x7ff) failed"},
        {"", "CreateShadow(0x7ff)", kVertical, "Snap backup interrupted"},
        {"UnquiesceResources(0)", "", kVertical, "UnquiesceResources(0) failed"},
        {"", "UnquiesceResources(0)", kVertical, "Snap backup interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("failing ") + c.failing + " quitting " + c.quitting);
        FreshJob(c.failing, c.quitting);

        CYqError result = m_Probe->SnapResources();

        EXPECT_EQ(c.calls, m_Probe->calls);
        // An empty error text marks a case expected to succeed.
        if (*c.error) {
            ASSERT_TRUE(result.IsError());
            EXPECT_TRUE(Says(result, c.error)) << result.AsString();
        } else {
            EXPECT_FALSE(result.IsError()) << result.AsString();
        }
        // The held count is not checked for the case whose release itself fails.
        if (std::string(c.failing) != "UnquiesceResources(0)") {
            EXPECT_EQ(0, StillHeld());
        }
    }
}

TEST_F(SnapResourcesTest, AnAbortAfterAnInterruptedSnapshotFindsNothingHeld)
{
    // A stop during shadow creation must still release the whole-job quiesce, so nothing remains
    // held for an abort that follows.
    m_Probe->QuitAfter("CreateShadow(0x7ff)");

    ASSERT_TRUE(m_Probe->SnapResources().IsError());
    EXPECT_EQ(0, StillHeld());
}

// ---------------------------------------------------------------------------------------------
// Horizontal order

class HorizontalTest : public SnapResourcesTest {
protected:
    void SetUp() override
    {
        SnapResourcesTest::SetUp();
        // Every HorizontalTest starts in the horizontal order with two content groups.
        Horizontal();
    }

    void Horizontal()
    {
        m_Probe->SnapBag().SetSnapCreationSequence(CSSNAP_CREATION_SEQUENCE_HORIZONTAL);
        // "/other" leads no content group and is passed over.
        SetContent({"/data", "/other", "/home"}, {"/data", "/home"});
        // Each group's own record names its volume, as the classes that snapshot in this order
        // fill it before the first group.
        for (const char* path : {"/data", "/home"}) {
            // Each group's record gets the job id and one volume with its source path, which the
            // snapshot manager's requests then carry (checked as requests[0] and requests[3]).
            SMVolSnapInfoPtr record = RecordOf(path);
            record->setJobId(kJobId);
            SMVolumeInfo volume;
            volume.setSourcePath(path);
            volume.setJobId(kJobId);
            record->addVolume(volume, true);
        }
    }

    // The record of the item with the content string.
    SMVolSnapInfoPtr RecordOf(const std::string& content)
    {
        CsSnapContentPtr list = m_Probe->Bag().m_ptrBackupContent;
        // Linear search by the item's string; an empty pointer comes back when no item matches.
        for (CsSnapContent::ItemIterator it = list->ItemListBegin(); it != list->ItemListEnd(); ++it) {
            if ((*it)->AsString() == content) {
                return (*it)->GetSMVolSnap();
            }
        }
        return SMVolSnapInfoPtr();
    }
};

// The five phase counters in the order they follow the item counters.
const Strings kPhaseCounters = {"Prepare snap counter", "Quiesce counter", "Create snap counter",
                                "Unquiesce counter", "Post create snap counter"};

// Phases 0xc run before the first group and 0xa0 after the last; each group is quiesced and
// released on its own, with prepare, create and post-create at the manager per group.
TEST_F(HorizontalTest, TakesOneContentGroupAfterTheOther)
{
    CYqError result = m_Probe->SnapResources();

    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_EQ((Strings{"CreateShadow(0xc)", "QuiesceResources(/data,0)", "UnquiesceResources(/data,0)",
                       "QuiesceResources(/home,0)", "UnquiesceResources(/home,0)", "CreateShadow(0xa0)"}),
              m_Probe->calls);
    const Strings oneItem = {"prepareVolumeSnaps", "createVolumeSnaps", "postCreateVolumeSnaps"};
    Strings both = oneItem;
    both.insert(both.end(), oneItem.begin(), oneItem.end());
    EXPECT_EQ(both, SnapCalls());
    // The mode is set on the record the snapshot manager was handed, never on the job's record.
    std::vector<ZTSnapRequestRecord> requests = ZTSnapClientAPI::Requests();
    // Three operations times two groups gives six; index 3 is the first request for "/home".
    ASSERT_EQ(6u, requests.size());
    EXPECT_EQ(SMOPMODE_PREPARE, requests[0].opMode);
    EXPECT_EQ(SMOPMODE_EXECUTE, requests[1].opMode);
    EXPECT_EQ("/data", requests[0].volumes.at(0).getSourcePath());
    EXPECT_EQ("/home", requests[3].volumes.at(0).getSourcePath());
    EXPECT_EQ(2u, ZTSnapClientAPI::Snapshots(kJobId).size());
    // The job's own record stays at SMOPMODE_NONE, as the modes were set only on the records
    // handed over.
    EXPECT_EQ(SMOPMODE_NONE, m_Probe->SnapBag().m_ptrVolSnapInfo->getOpMode());
}

TEST_F(HorizontalTest, LeavesOneCounterPerGroupThenThePhaseCountersEachWithItsOwnName)
{
    ASSERT_FALSE(m_Probe->SnapResources().IsError());

    // Two item counters then five phase counters: seven in all.
    Strings expected = {"Item backup counter [/data]", "Item backup counter [/home]"};
    expected.insert(expected.end(), kPhaseCounters.begin(), kPhaseCounters.end());
    EXPECT_EQ(expected, CounterNames());
    for (const auto& counter : m_Probe->Bag().m_PerfCounters) {
        SCOPED_TRACE(counter->Name());
        EXPECT_EQ(kJobId, counter->JobId());
        // Every counter carries the job id, an interval of 30 and is stopped once the run returns.
        EXPECT_EQ(30, counter->LoggingInterval());
        EXPECT_FALSE(counter->IsRunning());
    }
    // Item counters time one group each; the phase counters one sample per group.
    EXPECT_EQ(1u, m_Probe->Bag().m_PerfCounters[0]->Count());
    EXPECT_EQ(2u, m_Probe->Bag().m_PerfCounters[2]->Count());
    EXPECT_EQ(2u, m_Probe->Bag().m_PerfCounters[6]->Count());
}

TEST_F(HorizontalTest, TheJobsStatisticsPrintEveryCounterApart)
{
    ASSERT_FALSE(m_Probe->SnapResources().IsError());
    // Completing the job prints the bag's counters into the log.
    ASSERT_FALSE(m_Probe->SetComplete(true).IsError());

    for (const char* name : {"Item backup counter [/data]", "Item backup counter [/home]", "Prepare snap counter",
                             "Quiesce counter", "Create snap counter", "Unquiesce counter", "Post create snap counter"}) {
        // Each counter must appear on exactly one log line, so none is merged with or hidden by
        // another.
        EXPECT_EQ(1u, m_Log->Count(std::string("Counter [") + name + "] JobId [42]: samples [")) << name;
    }
}

TEST_F(HorizontalTest, WithoutContentGroupsOnlyThePhasesRunAndTheIdleCountersAreKept)
{
    // A single item leading no group.
    SetContent({"/data"}, {});

    ASSERT_FALSE(m_Probe->SnapResources().IsError());

    EXPECT_EQ((Strings{"CreateShadow(0xc)", "CreateShadow(0xa0)"}), m_Probe->calls);
    // The snapshot manager is never called and no item counters appear, yet the five idle phase
    // counters are still kept.
    EXPECT_TRUE(SnapCalls().empty());
    EXPECT_EQ(kPhaseCounters, CounterNames());
}

TEST_F(HorizontalTest, OfflineMakesNoQuitPolls)
{
    // In offline mode the run must finish without asking the job manager whether to stop.
    GoOffline();

    ASSERT_FALSE(m_Probe->SnapResources().IsError());

    EXPECT_EQ(0u, Polls());
}

struct HorizontalFailure {
    const char* name;
    const char* probeStep;  // a probe step that fails, or ""
    const char* snapPoint;  // a snapshot-manager operation whose nth call fails, or ""
    // Which call of snapPoint fails, counting from 1; read only when snapPoint is set.
    unsigned int nth;
    const char* quitting;   // the probe step during which a stop comes, or ""
    Strings calls;          // the probe's steps
    Strings snapCalls;      // the snapshot manager's operations
    Strings counters;       // the job bag's counters afterwards
    const char* error;
};

TEST_F(HorizontalTest, EveryFailureEndsTheRunWithNothingLeftQuiesced)
{
    // Steps up to and including the release of "/data"; cases that stop before "/home" expect
    // exactly these.
    const Strings preAndData = {"CreateShadow(0xc)", "QuiesceResources(/data,0)", "UnquiesceResources(/data,0)"};
    const Strings dataDone = {"prepareVolumeSnaps", "createVolumeSnaps", "postCreateVolumeSnaps"};
    // Item counters appear only for groups whose snapshots went through, and phase counters only
    // when the post-snapshot phases were reached; a failed quiesce shows the release at once with
    // only the prepare at the manager.
    const HorizontalFailure cases[] = {
        {"pre-snapshot phases", "CreateShadow(0xc)", "", 0, "", {"CreateShadow(0xc)"}, {}, {},
         "Failed to execute pre-snapshot phases"},
        {"first prepare", "", "ZTSnapClientAPI::prepareVolumeSnaps", 1, "", {"CreateShadow(0xc)"},
         {"prepareVolumeSnaps"}, {}, "Failed to prepare volume snapshots for [/data]"},
        {"second prepare", "", "ZTSnapClientAPI::prepareVolumeSnaps", 2, "", preAndData,
         {"prepareVolumeSnaps", "createVolumeSnaps", "postCreateVolumeSnaps", "prepareVolumeSnaps"},
         {"Item backup counter [/data]"}, "Failed to prepare volume snapshots for [/home]"},
        {"quiesce, released at once", "QuiesceResources(/data,0)", "", 0, "", preAndData, {"prepareVolumeSnaps"}, {},
         "Failed to quiesce resources for [/data]"},
        {"create: release and post-create still run", "", "ZTSnapClientAPI::createVolumeSnaps", 1, "", preAndData,
         dataDone, {}, "Failure encountered during snap of select resources"},
        {"release after a created snapshot: post-create still runs", "UnquiesceResources(/data,0)", "", 0, "",
         preAndData, dataDone, {}, "Failure encountered during snap of select Meditech resources"},
        {"post-create", "", "ZTSnapClientAPI::postCreateVolumeSnaps", 1, "", preAndData, dataDone, {},
         "Post create volume snapshots failed for [/data]"},
        {"stop after the first group", "", "", 0, "UnquiesceResources(/data,0)", preAndData, dataDone,
         {"Item backup counter [/data]"}, "Snap backup interrupted"},
        {"post-snapshot phases", "CreateShadow(0xa0)", "", 0, "",
         {"CreateShadow(0xc)", "QuiesceResources(/data,0)", "UnquiesceResources(/data,0)",
          "QuiesceResources(/home,0)", "UnquiesceResources(/home,0)", "CreateShadow(0xa0)"},
         {"prepareVolumeSnaps", "createVolumeSnaps", "postCreateVolumeSnaps", "prepareVolumeSnaps",
          "createVolumeSnaps", "postCreateVolumeSnaps"},
         {"Item backup counter [/data]", "Item backup counter [/home]", kPhaseCounters[0], kPhaseCounters[1],
          kPhaseCounters[2], kPhaseCounters[3], kPhaseCounters[4]},
         "Failed to execute post-snapshot phases."},
    };
    for (const HorizontalFailure& c : cases) {
        SCOPED_TRACE(c.name);
        FreshJob(c.probeStep, c.quitting);
        Horizontal();
        // A manager failure is armed only where an operation is named; nth 2 of prepare fails
        // "/home" after "/data" completed.
        if (*c.snapPoint) {
            CallPoints::Instance().FailNth(c.snapPoint, c.nth);
        }

        CYqError result = m_Probe->SnapResources();

        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(Says(result, c.error)) << result.AsString();
        EXPECT_EQ(c.calls, m_Probe->calls);
        EXPECT_EQ(c.snapCalls, SnapCalls());
        EXPECT_EQ(c.counters, CounterNames());
        // Whatever fails, every quiesce has been released by the time the error returns.
        EXPECT_EQ(0, StillHeld());
    }
}

TEST_F(HorizontalTest, AFailedReleaseAfterAFailedCreateStillEndsAsAFailedCreate)
{
    // Creation fails for "/data" and the release that follows fails too.
    CallPoints::Instance().FailNth("ZTSnapClientAPI::createVolumeSnaps", 1);
    m_Probe->Fail("UnquiesceResources(/data,0)");

    CYqError result = m_Probe->SnapResources();

    ASSERT_TRUE(result.IsError());
    // The result keeps the creation failure's code and text, not the release's.
    EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
    EXPECT_TRUE(Says(result, "Failure encountered during snap of select resources")) << result.AsString();
    // Post-create still runs after the failed creation.
    EXPECT_EQ((Strings{"prepareVolumeSnaps", "createVolumeSnaps", "postCreateVolumeSnaps"}), SnapCalls());
    // The line is the step's own; the manager's reason follows on a line of its own.
    EXPECT_EQ(Strings{"Failed to create volume snapshots for [/data]"},
              Lines("Failed to create volume snapshots for [", LOG_ERROR));
    EXPECT_EQ(1u, Lines("The snapshot manager refused createVolumeSnaps", LOG_ERROR).size());
    // The failed release is logged at info level only.
    EXPECT_TRUE(m_Log->Contains("Failed to unquiesce resources for [/data]", LOG_INFO));
}

}  // namespace
