/*
 * Holds one snapshot's settings on top of CsOptionBag, with a fresh SMVolSnapInfo object.
 * Construction seeds the defaults: empty resource-file names and shadow-set ID, provider type 1,
 * writable, mount, mounted, quiesce, quiesced and crash-consistent flags all false, and the
 * vertical creation sequence. The accessors use the inherited typed setters and getters, so write
 * failures come back as errors and read failures are logged and read as 0 or false.
 */
#include "CsSnapBag.h"

#include "platform/core/CLogWriterInterface.h"

CsSnapBag::CsSnapBag()
{
    ZTLOG_TRACE_IN();
    Init();
}

CsSnapBag::~CsSnapBag() {}

void CsSnapBag::Init()
{
    ZTLOG_TRACE_IN();
    m_ptrVolSnapInfo.reset(new SMVolSnapInfo());
    // The defaults go in through CBag::Write directly rather than the typed setters, and their
    // results are not checked.
    Write(ZTPYMSnapInfo::idSnapInfoDCResourceFile, "");
    Write(ZTPYMSnapInfo::idSnapInfoVolumeResourceFile, "");
    Write(ZTPYMSnapInfo::idSnapInfoShadowSetID, "");
    Write(ZTPYMSnapInfo::idSnapInfoProviderType, 1);
    Write(ZTPYMSnapInfo::idSnapOptionWritableSnap, false);
    Write(ZTPYMSnapInfo::idSnapOptionMountSnapshots, false);
    Write(ZTPYMSnapInfo::idSnapOptionSnapshotsMounted, false);
    Write(ZTPYMSnapInfo::idSnapOptionQuiesceResources, false);
    Write(ZTPYMSnapInfo::idSnapOptionResourcesQuiesced, false);
    Write(ZTPYMSnapInfo::idSnapOptionCreateCrashConsistentSnap, false);
    // The sequence is stored as an int number, and GetSnapCreationSequence reads it through the
    // number getter.
    Write(ZTPYMSnapInfo::idSnapOptionSnapshotCreationSequence, static_cast<int>(CSSNAP_CREATION_SEQUENCE_VERTICAL));
}

CYqError CsSnapBag::SetSnapCreationSequence(long long value)
{
    return SetValue(ZTPYMSnapInfo::idSnapOptionSnapshotCreationSequence, value);
}

long long CsSnapBag::GetSnapCreationSequence() { return GetValue(ZTPYMSnapInfo::idSnapOptionSnapshotCreationSequence); }

bool CsSnapBag::IsMountSnapshots() { return GetBool(ZTPYMSnapInfo::idSnapOptionMountSnapshots); }

CYqError CsSnapBag::SetSnapshotsMounted(bool value)
{
    return SetBool(ZTPYMSnapInfo::idSnapOptionSnapshotsMounted, value);
}

bool CsSnapBag::IsSnapshotsMounted() { return GetBool(ZTPYMSnapInfo::idSnapOptionSnapshotsMounted); }

CYqError CsSnapBag::SetCreateCrashConsistentSnap(bool value)
{
    return SetBool(ZTPYMSnapInfo::idSnapOptionCreateCrashConsistentSnap, value);
}

bool CsSnapBag::IsCreateCrashConsistentSnap() { return GetBool(ZTPYMSnapInfo::idSnapOptionCreateCrashConsistentSnap); }

std::string CsSnapBag::GetVolumeResourceFile() { return GetString(ZTPYMSnapInfo::idSnapInfoVolumeResourceFile); }
