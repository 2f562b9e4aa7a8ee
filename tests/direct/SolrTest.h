// The fixture of the Solr replication tests: emptied stand-ins, a captured log, an installation
// base directory holding the search-operation fixture library, a client and subclient in the
// management store, and a factory that builds the backup object after the test's settings, with
// its job bag filled as the set-up steps would have left it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "content/CsSnapContentFactory.h"
#include "context/ZTPYMSnapJobConfig.h"
#include "direct/CsFileSystemDirectSOLRReplicationBackup.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/management/ApplicationId.h"
#include "platform/management/ZTManagementStore.h"
#include "platform/search/SearchOperationService.h"
#include "tests/StandInTest.h"
#include "tests/platform/SearchOperationBaseDir.h"

class TestSOLRBackup : public CsFileSystemDirectSOLRReplicationBackup {
public:
    using CsFileSystemDirectSOLRReplicationBackup::m_ptrJobBag;
    using CsFileSystemDirectSOLRReplicationBackup::m_ptrSnapBag;
    CsJobBag& Bag() { return *m_ptrJobBag; }
};

class SolrTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        Prepare();
    }
    void TearDown() override
    {
        m_Backup.reset();
        m_Base.reset();
        StandInTest::TearDown();
    }

    // The fixture's installation, client and subclient, into emptied stand-ins; for each row of
    // a table after CallPoints::Reset().
    void Prepare()
    {
        m_Base.reset(new SearchOperationBaseDir);
        ZTManagementStore& store = ZTManagementStore::Instance();
        ZTClientRecord client;
        client.name = "client1";
        client.clientId = 2;
        store.PutClient(client);
        ZTSubclientRecord subclient;
        subclient.tarnholdId = 2;
        subclient.appId = 35;
        subclient.clientId = 2;
        store.PutSubclient(subclient);
    }

    static void Setting(const char* name, long long value)
    {
        ZTConfigStore::Instance().SetNumber("FileSystemAgent", name, value);
    }
    static void Setting(const char* name, const std::string& value)
    {
        ZTConfigStore::Instance().SetString("FileSystemAgent", name, value);
    }
    static void Setting(const char* name, const std::vector<std::string>& value)
    {
        ZTConfigStore::Instance().SetList("FileSystemAgent", name, value);
    }

    // Builds the object (its settings are read now) with job 1001 of application 2:35, the given
    // subclient content and an empty backup content.
    TestSOLRBackup& Build(const std::vector<std::string>& subclientContent = {"//%AUTOINDEX%core1"})
    {
        m_Backup.reset(new TestSOLRBackup);
        CsJobBag& bag = m_Backup->Bag();
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoJobID, 1001);
        bag.m_ptrApplicationId.reset(new ApplicationId(2, 35));
        CsSnapContentFactory factory;
        bag.m_ptrSubclientContent = factory.GetSnapContentObjAuto(CSSNAP_CONTENT_TYPE_PLAIN);
        bag.m_ptrBackupContent = factory.GetSnapContentObjAuto(CFSS_SNAPSHOT_BACKUP_TYPE_FILE_SYSTEM);
        for (std::string text : subclientContent) {
            CYqError added = bag.m_ptrSubclientContent->AddItem(text);
            EXPECT_FALSE(added.IsError()) << added.AsString();
        }
        return *m_Backup;
    }

    // The raw texts of the backup content, in order (the content form is the mount point).
    std::vector<std::string> Content() const
    {
        std::vector<std::string> out;
        CsSnapContent& content = *m_Backup->Bag().m_ptrBackupContent;
        for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
            out.push_back((*it)->AsRawString());
        }
        return out;
    }

    static SearchOperationService& Search() { return SearchOperationService::Instance(); }
    unsigned int LibraryLoads() const { return CallPoints::Instance().Count("CYqLibrary::Load"); }
    std::vector<std::string> Unlocks() const
    {
        std::vector<std::string> details;
        for (const CallRecord& call : CallPoints::Instance().Journal("SearchOperationService::UnlockAndResumeIndex")) {
            details.push_back(call.detail);
        }
        return details;
    }

    std::unique_ptr<SearchOperationBaseDir> m_Base;
    std::unique_ptr<TestSOLRBackup> m_Backup;
};
