/*
 * Tests CYqError and the FXErrorUtil makers and checks. Default and Success values are not errors,
 * and a Push on them keeps them so. Every maker gives an error whatever code it is given, even 0.
 * Each error carries its code in one space (Int, Win32, errno or ZT result), and IsInt and IsErrNo
 * match only within their own space. Push adds a frame and keeps the first code, and copies share
 * one details object, so a push through one copy shows in all of them.
 */
#include <gtest/gtest.h>

#include "platform/core/FXErrorUtil.h"

namespace {

// Copies the error and pushes one frame carrying this function's location. Called five times
// below, it adds five frames after the first.
CYqError PassedOn(const CYqError& inner)
{
    CYqError result = inner;
    return result.Push(FXLOC, "Failed to execute pre-snapshot phases");
}

TEST(CYqErrorTest, SuccessValuesAreNotErrors)
{
    EXPECT_FALSE(CYqError().IsError());
    EXPECT_FALSE(CYqError::Success().IsError());
    EXPECT_FALSE(FXErrorUtil::IsInt(CYqError::Success(), 2));
    EXPECT_FALSE(FXErrorUtil::IsErrNo(CYqError::Success(), 0));
    CYqError success;
    success.Push(FXLOC, "nothing to push on");
    EXPECT_FALSE(success.IsError());
}

TEST(CYqErrorTest, EveryMakerGivesAnErrorWhateverTheCode)
{
    EXPECT_TRUE(FXErrorUtil::ErrorInt(FXLOC, 0).IsError());
    EXPECT_TRUE(FXErrorUtil::IsInt(FXErrorUtil::ErrorInt(FXLOC, 0), 0));
    EXPECT_TRUE(FXErrorUtil::ErrorInt(FXLOC, 1, "Snap backup interrupted").IsError());
    EXPECT_TRUE(FXErrorUtil::ErrorWin32(FXLOC, 14).IsError());
    EXPECT_TRUE(FXErrorUtil::ErrorWin32(FXLOC, 87, "bad %s", "input").IsError());
    EXPECT_TRUE(FXErrorUtil::ErrorErrNo(FXLOC, 0, "errno zero").IsError());
    EXPECT_TRUE(FXErrorUtil::ErrorZTResult(FXLOC, 0, "rc %d", 0).IsError());
}

TEST(CYqErrorTest, CodesAreTestedInTheirOwnSpaceOnly)
{
    CYqError intError = FXErrorUtil::ErrorInt(FXLOC, 16);
    CYqError errnoError = FXErrorUtil::ErrorErrNo(FXLOC, 16, "busy");
    EXPECT_TRUE(FXErrorUtil::IsInt(intError, 16));
    EXPECT_FALSE(FXErrorUtil::IsErrNo(intError, 16));
    EXPECT_TRUE(FXErrorUtil::IsErrNo(errnoError, 16));
    EXPECT_FALSE(FXErrorUtil::IsInt(errnoError, 16));
    EXPECT_FALSE(FXErrorUtil::IsInt(intError, 3));
}

TEST(CYqErrorTest, PushKeepsTheOriginalCodeAndAddsFrames)
{
    CYqError error = FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_EXISTS, "Item exists [%s]", "/data");
    for (int i = 0; i < 5; ++i) {
        error = PassedOn(error);
    }
    EXPECT_TRUE(FXErrorUtil::IsInt(error, CSSNAP_ERR_EXISTS));
    // One frame from ErrorInt plus five pushes gives six. Frame 0 holds the original message, and
    // frame 1 holds the first push's file and function.
    ASSERT_EQ(6u, error.Details()->m_Frames.size());
    EXPECT_EQ("Item exists [/data]", error.Details()->m_Frames[0].message);
    EXPECT_EQ("CYqErrorTest.cpp", error.Details()->m_Frames[1].file);
    EXPECT_NE(std::string::npos, error.Details()->m_Frames[1].function.find("PassedOn"));
    const std::string text = error.AsString();
    // The text shows the code of CSSNAP_ERR_EXISTS as [Int 3].
    EXPECT_NE(std::string::npos, text.find("[Int 3]"));
    EXPECT_NE(std::string::npos, text.find("Item exists [/data]"));
    EXPECT_NE(std::string::npos, text.find("Failed to execute pre-snapshot phases"));
}

TEST(CYqErrorTest, CopiesShareTheirDetails)
{
    CYqError original = FXErrorUtil::ErrorWin32(FXLOC, 774, "lookup failed");
    CYqError copy(original);
    CYqError assigned;
    assigned = original;
    EXPECT_TRUE(copy.IsError());
    EXPECT_EQ(original.Details(), copy.Details());
    EXPECT_EQ(original.Details(), assigned.Details());
    copy.Push(FXLOC, "seen by every copy");
    // Two frames: the Win32 error's own frame and the push made through the copy.
    EXPECT_EQ(2u, original.Details()->m_Frames.size());
}

}  // namespace
