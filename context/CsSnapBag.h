// The snapshot side of one backup job: the snapshot operation record (SMVolSnapInfo) that the
// engine, the backup families and the plugins share, the metadata-file map, the collected
// subclient properties, and a few keyed settings (ZTPYMSnapInfo).
//
// What holds:
//   - a new bag has an empty, non-null record, which is never replaced: every holder of the bag
//     (or of the record pointer) sees the same one;
//   - the 11 defaults: texts empty, "SnapInfoProviderType" and
//     "SnapOptionSnapshotCreationSequence" 1 (stored as int), flags false;
//   - accessors are the typed operations of CsOptionBag on their key.
// Used by the job's thread only.
#pragma once

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

#include "context/CSubclientProperties.h"
#include "context/CsOptionBag.h"
#include "context/DataClassifierResource_t.h"
#include "context/VolumeResource_t.h"
#include "context/ZTPYMSnapInfo.h"
#include "platform/snapmanager/SMVolSnapInfo.h"

class CsSnapBag : public CsOptionBag {
public:
    CsSnapBag();
    ~CsSnapBag() override;

    CYqError SetSnapCreationSequence(long long value);
    long long GetSnapCreationSequence();
    bool IsMountSnapshots();
    CYqError SetSnapshotsMounted(bool value);
    bool IsSnapshotsMounted();
    CYqError SetCreateCrashConsistentSnap(bool value);
    bool IsCreateCrashConsistentSnap();
    std::string GetVolumeResourceFile();

    boost::shared_ptr<SMVolSnapInfo> m_ptrVolSnapInfo;
    std::map<std::string, std::string> m_MetadataFiles;  // path -> metadata kind
    std::vector<DataClassifierResource_t> m_DataClassifierResources;
    std::vector<VolumeResource_t> m_VolumeResources;
    CSubclientProperties m_SubclientProperties;

private:
    CsSnapBag(const CsSnapBag&) = delete;
    CsSnapBag& operator=(const CsSnapBag&) = delete;

    void Init();
};

typedef boost::shared_ptr<CsSnapBag> CsSnapBagPtr;
