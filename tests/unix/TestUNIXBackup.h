// The UNIX backup with its state in reach of the tests, shared by the UNIX fixtures
// (tests/unix/UNIXSnapTest.h fills its bags directly, tests/unix/UnixSetupTest.h runs the set-up
// steps against the framework's world).
//
// The subclient-property collection and the array check are the class's own unless a test
// scripts their answer: a scripted collection answers m_PropertyCollection, a scripted array check
// answers m_ArrayCheck and journals "test::ValidateArrayToClientAssociation". Every collection is
// counted, scripted or not.
#pragma once

#include <boost/optional.hpp>

#include "platform/core/CallPoints.h"
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

class TestUNIXBackup : public CsFileSystemUNIXSnapshotBackup {
public:
    using CsFileSystemUNIXSnapshotBackup::CheckVolumeContent;
    using CsFileSystemUNIXSnapshotBackup::m_bBlockLevel;
    using CsFileSystemUNIXSnapshotBackup::m_bBlockLevelMetadata;
    using CsFileSystemUNIXSnapshotBackup::m_bDCFreezeDone;
    using CsFileSystemUNIXSnapshotBackup::m_bDDRSnap;
    using CsFileSystemUNIXSnapshotBackup::m_bNasClient;
    using CsFileSystemUNIXSnapshotBackup::m_bUseCloneEngineOnly;
    using CsFileSystemUNIXSnapshotBackup::m_DDRDestMap;
    using CsFileSystemUNIXSnapshotBackup::m_DDRSrcDirs;
    using CsFileSystemUNIXSnapshotBackup::m_MountDetails;
    using CsFileSystemUNIXSnapshotBackup::m_nVolumeDirCount;
    using CsFileSystemUNIXSnapshotBackup::m_nVolumeFileCount;
    using CsFileSystemUNIXSnapshotBackup::m_PreSnapMountPathTimes;
    using CsFileSystemUNIXSnapshotBackup::m_ptrJobBag;
    using CsFileSystemUNIXSnapshotBackup::m_ptrPluginSequencer;
    using CsFileSystemUNIXSnapshotBackup::m_ptrSnapBag;
    using CsFileSystemUNIXSnapshotBackup::m_strErrorMessage;
    using CsFileSystemUNIXSnapshotBackup::m_UseSoftwareProvider;
    using CsFileSystemUNIXSnapshotBackup::VerifyVolumeContent;

    CsJobBag& Bag() { return *m_ptrJobBag; }
    SMVolSnapInfo& Record() { return *m_ptrSnapBag->m_ptrVolSnapInfo; }

    CYqError EnumerateSubClientProperties() override
    {
        ++m_nPropertyCollections;
        return m_PropertyCollection ? *m_PropertyCollection
                                    : CsFileSystemUNIXSnapshotBackup::EnumerateSubClientProperties();
    }
    CYqError ValidateArrayToClientAssociation() override
    {
        if (!m_ArrayCheck) {
            return CsFileSystemUNIXSnapshotBackup::ValidateArrayToClientAssociation();
        }
        CallPoints::Instance().Enter("test::ValidateArrayToClientAssociation");
        return *m_ArrayCheck;
    }

    int m_nPropertyCollections = 0;
    boost::optional<CYqError> m_PropertyCollection;
    boost::optional<CYqError> m_ArrayCheck;
};
