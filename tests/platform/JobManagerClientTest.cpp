/*
 * Drives ZTBkpJobClient, ZTJobCtrlClient and App_MiscOptions and then reads what ZTJobManagerStore
 * holds. The store keeps an ordered list of ZTJMRecord entries (connections, events, pending
 * causes, updates) and a state per job id. Arguments streamed with << are queued on the object
 * that received them, and that object's next event or pending cause uses them up. Phase parameters
 * and the level change are only staged until updateInfo succeeds. Calls().FailNth makes the nth
 * call at a named point fail, and the tests expect a failed call to return false and add no
 * record.
 */
#include "platform/jobmanager/App_MiscOptions.h"
#include "platform/jobmanager/ZTBkpJobClient.h"
#include "platform/jobmanager/ZTJobCtrlClient.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "tests/StandInTest.h"

namespace {

class JobManagerClientTest : public StandInTest {
protected:
    ZTJobManagerStore& Store() { return ZTJobManagerStore::Instance(); }
};

TEST_F(JobManagerClientTest, ArgumentsBelongToTheNextEventOfTheSameObjectOnly)
{
    EvEvent own;
    ZTBkpJobClient client;
    ASSERT_TRUE(client.init("tolvane01", 1203, 1, 4, false, "token"));

    own << "/filer1/vol/a" << "second";
    // Arguments queued on `own` are not attached to another object's event.
    EXPECT_TRUE(client.CriticalEvent(0x39000134, 0, 0));     // carries nothing of `own`
    EXPECT_TRUE(own.MinorEvent(0x270001a1, 0, 0));           // carries both, in order
    EXPECT_TRUE(own.MinorEvent(0x270001a1, 0, 0));           // consumed: carries none
    client << "File level metadata collection is not supported for ZFS volumes";
    // The nine numeric arguments, with each false stored as 0, appear in records[4].numbers in
    // call order: 3, 0, 0, 300, 0, 0, 0, 0, 0.
    EXPECT_TRUE(client.setPendingCauseAndEvent(0x600003a, 3, 0, false, 300, false, 0, 0, 0, 0));

    std::vector<ZTJMRecord> records = Store().Records();
    ASSERT_EQ(5u, records.size());  // the connection, three events, the pending cause
    EXPECT_EQ(ZTJMRecord::Connect, records[0].what);
    EXPECT_EQ(client.ObjectId(), records[1].object);
    EXPECT_EQ(ZTJM_EVENT_CRITICAL, records[1].kind);
    EXPECT_EQ(0x39000134, records[1].code);
    EXPECT_EQ(1203, records[1].jobId);
    EXPECT_TRUE(records[1].args.empty());
    EXPECT_EQ(own.ObjectId(), records[2].object);
    EXPECT_EQ((std::vector<std::string>{"/filer1/vol/a", "second"}), records[2].args);
    EXPECT_TRUE(records[3].args.empty());
    EXPECT_EQ(ZTJMRecord::PendingCause, records[4].what);
    EXPECT_EQ(2, records[4].kind);
    EXPECT_EQ(0x600003a, records[4].code);
    EXPECT_EQ((std::vector<std::string>{"File level metadata collection is not supported for ZFS volumes"}),
              records[4].args);
    EXPECT_EQ((std::vector<long long>{3, 0, 0, 300, 0, 0, 0, 0, 0}), records[4].numbers);
}

TEST_F(JobManagerClientTest, EventsAndPendingCausesAreRecordedInSendingOrder)
{
    ZTBkpJobClient client;
    client.init("tolvane01", 77, 1, 4, false, "token");
    // A kind of -1 marks a send that goes through setPendingCause instead of an event method.
    struct Send {
        int kind;
        int code;
        const char* arg;
    };
    const Send sends[] = {{ZTJM_EVENT_INFO, 0x13000359, "resetting"}, {ZTJM_EVENT_MAJOR, 0x11, nullptr},
                          {ZTJM_EVENT_MINOR, 0x12, "m"}, {-1, 0x3900011b, nullptr}, {-1, 0x3900011d, "x"}};
    for (const Send& s : sends) {
        if (s.arg) {
            client << s.arg;
        }
        switch (s.kind) {
        case ZTJM_EVENT_INFO: client.InfoEvent(s.code, 0, 0); break;
        case ZTJM_EVENT_MINOR: client.MinorEvent(s.code, 0, 0); break;
        case ZTJM_EVENT_MAJOR: client.MajorEvent(s.code, 0, 0); break;
        default: client.setPendingCause(s.code, NULL, false, 300, 0, 0, 0, false, 0, 0, 0, 0);
        }
    }
    std::vector<ZTJMRecord> records = Store().Records();
    // One connection record comes first, then one record for each of the five sends, so the loop
    // compares sends[i] with records[i + 1].
    ASSERT_EQ(6u, records.size());
    for (size_t i = 0; i < 5; ++i) {
        const ZTJMRecord& r = records[i + 1];
        EXPECT_EQ(sends[i].code, r.code);
        EXPECT_EQ(sends[i].kind < 0 ? ZTJMRecord::PendingCause : ZTJMRecord::Event, r.what);
        EXPECT_EQ(sends[i].arg ? std::vector<std::string>{sends[i].arg} : std::vector<std::string>{}, r.args);
    }
    EXPECT_EQ(-1, records[4].numbers[0]);  // no id list
    // The NULL list, false and 300 are the first three arguments after the code, so they land in
    // numbers[0], numbers[1] and numbers[2].
    EXPECT_EQ(300, records[4].numbers[2]);
}

TEST_F(JobManagerClientTest, QuitFlagFollowsTheScript)
{
    ZTJobCtrlClient control(0);
    std::vector<bool> answers;
    for (int i = 0; i < 3; ++i) {
        answers.push_back(control.checkQuitFlag());
    }
    // With no quit scripted, every poll answers false.
    EXPECT_EQ((std::vector<bool>{false, false, false}), answers);

    Calls().Reset();
    // From the third poll onward the answer is true, which gives false, false, true, true over
    // four polls, and every poll is counted.
    Store().SetQuitFromPoll(3);
    answers.clear();
    for (int i = 0; i < 4; ++i) {
        answers.push_back(control.checkQuitFlag());
    }
    EXPECT_EQ((std::vector<bool>{false, false, true, true}), answers);
    EXPECT_EQ(4u, Store().QuitPolls());

    Calls().Reset();
    EXPECT_FALSE(control.checkQuitFlag());
    // A direct request makes the very next poll answer true.
    Store().RequestQuit();
    EXPECT_TRUE(control.checkQuitFlag());

    Calls().Reset();
    // The second poll fails. A poll that cannot reach the job manager reads as a request to quit,
    // and the third poll is normal again.
    Calls().FailNth("ZTJobCtrlClient::checkQuitFlag", 2);
    EXPECT_FALSE(control.checkQuitFlag());
    EXPECT_TRUE(control.checkQuitFlag());  // the job manager cannot be asked: stop
    EXPECT_FALSE(control.checkQuitFlag());
}

TEST_F(JobManagerClientTest, PhaseParametersAndLevelChangeTakeEffectOnUpdateInfo)
{
    ZTBkpJobClient client;
    client.init("tolvane01", 55, 1, 4, false, "token");
    EXPECT_TRUE(client.concatPhaseParams(" --snapRefTime 1700000000 -ab 0", ZTJOB_STRCAT_APPEND));
    EXPECT_TRUE(client.changeBkpLevelToFull());
    // Staging alone leaves the stored job untouched.
    EXPECT_EQ("", Store().Job(55).phaseParams);
    EXPECT_FALSE(Store().Job(55).levelChangedToFull);

    bool changed = false;
    EXPECT_TRUE(client.updateInfo(false, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(" --snapRefTime 1700000000 -ab 0", Store().Job(55).phaseParams);
    EXPECT_TRUE(Store().Job(55).levelChangedToFull);

    client.concatPhaseParams(" -c 0", ZTJOB_STRCAT_APPEND);
    // The updateInfo at the top was the first call, so the next one is the second and fails. The
    // staged " -c 0" is kept for the following update.
    Calls().FailNth("ZTBkpJobClient::updateInfo", 2);
    EXPECT_FALSE(client.updateInfo(false, NULL));  // kept staged
    EXPECT_EQ(" --snapRefTime 1700000000 -ab 0", Store().Job(55).phaseParams);
    EXPECT_TRUE(client.updateInfo(false, &changed));
    EXPECT_EQ(" --snapRefTime 1700000000 -ab 0 -c 0", Store().Job(55).phaseParams);
    // REPLACE drops everything already sent and starts the parameters over.
    client.concatPhaseParams(" -new", ZTJOB_STRCAT_REPLACE);
    client.updateInfo(false, NULL);
    EXPECT_EQ(" -new", Store().Job(55).phaseParams);

    std::vector<ZTJMRecord> updates = Store().Records(ZTJMRecord::UpdateInfo);
    // Only the three successful updates are recorded, so updates[1] comes from the retry that sent
    // " -c 0".
    ASSERT_EQ(3u, updates.size());
    EXPECT_EQ(" --snapRefTime 1700000000 -ab 0 -c 0", updates[1].text);
    EXPECT_EQ(3u, Store().Records(ZTJMRecord::PhaseParams).size());
}

TEST_F(JobManagerClientTest, FailedCallsReturnFalseAndReachNothing)
{
    ZTBkpJobClient client;
    ZTJobCtrlClient control(0);
    ASSERT_TRUE(client.init("tolvane01", 9, 1, 4, false, "token"));
    ASSERT_TRUE(control.Init2(9, "tolvane01", 1, 4, "token", NULL));
    // Clears the journal so that it holds only the calls made after the two connections.
    Calls().ClearJournal();
    const char* points[] = {"ZTBkpJobClient::complete", "ZTJobCtrlClient::finishedWorkWithoutExit",
                            "ZTBkpJobClient::setFilesToXfer", "EvEvent::MajorEvent",
                            "ZTJobClient::setPendingCauseAndCriticalEvent"};
    for (const char* point : points) {
        // Fails the first call at each of the five points, so each call below is refused exactly
        // once.
        Calls().FailNth(point, 1);
    }
    client << "dropped with the failed send";
    EXPECT_FALSE(client.MajorEvent(0x10, 0, 0));
    EXPECT_FALSE(client.setPendingCauseAndCriticalEvent(0x27000178, 0, false, 300, false, 0, 0, 0, 0));
    EXPECT_FALSE(client.setFilesToXfer(3));
    EXPECT_FALSE(client.complete(ZTJOB_STATUS_SUCCESS, 1, 0, 0));
    EXPECT_FALSE(control.finishedWorkWithoutExit(120000));
    EXPECT_EQ(2u, Store().Records().size());  // the two connections only
    EXPECT_FALSE(Store().Job(9).completed);
    EXPECT_EQ(6u, Calls().Journal().size());  // the argument, then the five refused calls

    EXPECT_TRUE(client.MajorEvent(0x10, 0, 0));
    // The argument streamed before the refused event was dropped with it, so this retry carries
    // none.
    EXPECT_TRUE(Store().Records(ZTJMRecord::Event).back().args.empty());
    EXPECT_TRUE(client.complete(ZTJOB_STATUS_PARTIAL_SUCCESS, 1, 0, 0));
    EXPECT_TRUE(control.finishedWorkWithoutExit(120000));
    ZTJMJobState job = Store().Job(9);
    EXPECT_TRUE(job.completed);
    EXPECT_EQ(ZTJOB_STATUS_PARTIAL_SUCCESS, job.status);
    EXPECT_TRUE(job.workFinished);
    std::vector<ZTJMRecord> tail = Store().Records();
    // complete and finishedWorkWithoutExit are the last two records, in that order, and the 120000
    // passed in is kept as the first number.
    EXPECT_EQ(ZTJMRecord::Complete, tail[tail.size() - 2].what);
    EXPECT_EQ(ZTJMRecord::FinishedWork, tail.back().what);
    EXPECT_EQ(120000, tail.back().numbers[0]);
}

TEST_F(JobManagerClientTest, ConnectingNeedsJobHostAndTokenAndNeverShowsTheToken)
{
    ZTBkpJobClient client;
    // A job id of 0, an empty token and an empty host are each refused, and a failed init leaves
    // the client unconnected.
    EXPECT_FALSE(client.init("tolvane01", 0, 1, 4, false, "s3cr3t-token"));
    EXPECT_FALSE(client.init("tolvane01", 12, 1, 4, false, ""));
    EXPECT_FALSE(client.init("", 12, 1, 4, false, "s3cr3t-token"));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(client.init("tolvane01", 12, 1, 4, false, "s3cr3t-token"));
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(12, client.getJobId());
    ZTJobCtrlClient control(0);
    EXPECT_FALSE(control.Init2(12, "tolvane01", 1, 4, nullptr, nullptr));
    EXPECT_TRUE(control.Init2(12, "tolvane01", 1, 4, "s3cr3t-token", nullptr));

    // No journal detail may hold the token's text, and init logs it masked.
    for (const CallRecord& call : Calls().Journal()) {
        EXPECT_EQ(std::string::npos, call.detail.find("s3cr3t")) << call.point;
    }
    EXPECT_NE(std::string::npos, Calls().Journal("ZTBkpJobClient::init").back().detail.find("token=********"));
    for (const ZTJMRecord& record : Store().Records()) {
        EXPECT_EQ(std::string::npos, record.text.find("s3cr3t"));
    }
    // Only the two successful connections are recorded. The three refused inits add nothing.
    EXPECT_EQ(2u, Store().Records(ZTJMRecord::Connect).size());
}

TEST_F(JobManagerClientTest, MiscOptionsAreStoredPerJob)
{
    App_MiscOptions options;
    EXPECT_EQ(0, options.setMiscOption(1203, 77, 0, 1, NULL, 2, NULL));
    // A NULL and an empty string are both stored as an empty value, keyed by the option number.
    EXPECT_EQ(0, options.setMiscOption(1203, 40, 0, 1, "", 2, NULL));
    Calls().FailNth("App_MiscOptions::setMiscOption", 3, CallFailure{0x306, "down"});
    // The third call returns the injected code 0x306 and stores nothing, so option 41 is missing
    // from the map.
    EXPECT_EQ(0x306, options.setMiscOption(1203, 41, 0, 1, "x", 2, NULL));
    ZTJMJobState job = Store().Job(1203);
    EXPECT_EQ((std::map<int, std::string>{{40, ""}, {77, ""}}), job.miscOptions);

    // Reset empties both the record list and each job's state.
    Calls().Reset();
    EXPECT_TRUE(Store().Records().empty());
    EXPECT_TRUE(Store().Job(1203).miscOptions.empty());
}

}  // namespace
