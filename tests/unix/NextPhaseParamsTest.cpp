// The option text a UNIX job hands to its next phase.
#include <gtest/gtest.h>

#include "context/ZTPYMSnapJobConfig.h"
#include "tests/unix/UNIXSnapTest.h"

class NextPhaseParamsTest : public UNIXSnapTest {};

TEST_F(NextPhaseParamsTest, JoinsTheOptionTextsOfTheJob)
{
    // Each case sets one job's flags and gives the exact text expected; every option carries its
    // own spaces, so the "everything" case shows the double spaces that joining them produces.
    struct Case {
        const char* name;
        bool dataClassifier;
        bool dataClassifierFrozen;
        bool followMountPoints;
        long long startTime;
        bool blockLevel;
        bool blockLevelMetadata;
        const char* expected;
    };
    // From the cases: "--dcfreezed" appears only when the classifier is used and the freeze was
    // done, "-skipMountPath" when mount points are not followed, "--snapRefTime" only for a start
    // time above zero, and "-MetaDataEnabled" only together with "-BlockLevel".
    const std::vector<Case> cases = {
        {"nothing to say", false, false, true, 0, false, false, ""},
        {"everything", true, true, false, 1700000000, true, true,
         " --dcfreezed  -skipMountPath  --snapRefTime 1700000000 -BlockLevel  -MetaDataEnabled "},
        {"file level with a start time", false, false, false, 42, false, false, " -skipMountPath  --snapRefTime 42"},
        {"metadata never without block level", false, false, true, 0, false, true, ""},
        {"a negative start time counts as unset", false, false, true, -5, true, false, " -BlockLevel "},
        {"the data classifier in use but nothing frozen claims no freeze", true, false, true, 7, false, false,
         " --snapRefTime 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        CsJobBag& bag = m_Backup->Bag();
        bag.SetUseDataClassifier(c.dataClassifier);
        m_Backup->m_bDCFreezeDone = c.dataClassifierFrozen;
        bag.CBag::Write(ZTPYMSnapJobConfig::idJobOptionFollowMountPoints, c.followMountPoints);
        bag.SetJobStartTime(c.startTime);
        m_Backup->m_bBlockLevel = c.blockLevel;
        m_Backup->m_bBlockLevelMetadata = c.blockLevelMetadata;
        // The log is cleared so the count of "Job Ref Time start is not set" lines below belongs
        // to this case alone.
        m_Log->Clear();

        EXPECT_FALSE(m_Backup->UpdateJobPhaseInfo().IsError());

        EXPECT_EQ(c.expected, bag.GetNextPhaseParams());
        // The message is logged exactly once for a start time of zero or below (0 and -5 here) and
        // never for 7, 42 or 1700000000.
        EXPECT_EQ(c.startTime > 0 ? 0u : 1u, Lines("Job Ref Time start is not set").size());
    }
}

// Text already handed on stays in front and new options are appended to it: with none to add it is
// left as "-earlier", and with block level it becomes "-earlier -BlockLevel ".
TEST_F(NextPhaseParamsTest, AddsToWhatTheJobAlreadyHands)
{
    CsJobBag& bag = m_Backup->Bag();
    std::string earlier = "-earlier";
    bag.SetNextPhaseParams(earlier);
    bag.CBag::Write(ZTPYMSnapJobConfig::idJobOptionFollowMountPoints, true);
    bag.SetJobStartTime(0);

    ASSERT_FALSE(m_Backup->UpdateJobPhaseInfo().IsError());
    EXPECT_EQ("-earlier", bag.GetNextPhaseParams());

    m_Backup->m_bBlockLevel = true;
    ASSERT_FALSE(m_Backup->UpdateJobPhaseInfo().IsError());
    EXPECT_EQ("-earlier -BlockLevel ", bag.GetNextPhaseParams());
}
