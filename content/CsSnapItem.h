// One entry of a job's content: a content path, a filter path or a path of the backup content.
//
// SetItem runs the text through a fixed pipeline of virtual steps (the kinds replace single
// steps) and leaves four forms and a type:
//   raw           the text exactly as given;
//   intermediate  after type discovery and normalisation;
//   content       the final form (for a UNIX item the mount point that holds the path); the
//                 list compares, filters and reports items by it;
//   logical       equal to the content form after SetItem; SetLogicalItem may replace it.
// Calling order: construct, SetItem once, then read. Afterwards only the logical form, the
// master flag, the options, the archive file id and the volume-snapshot record change; an item
// held by a list must not be given another text (the list indexes its forms).
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

#include "platform/core/CYqError.h"
#include "platform/snapmanager/SMVolSnapInfo.h"

enum CSSNAP_ITEM_TYPE {
    CSSNAP_ITEM_TYPE_UNKNOWN = 0,
    CSSNAP_ITEM_TYPE_ROOT = 1,
    CSSNAP_ITEM_TYPE_DIRECTORY = 7,
    CSSNAP_ITEM_TYPE_FILE = 16,
    CSSNAP_ITEM_TYPE_BLOCK_DEVICE = 17,
    CSSNAP_ITEM_TYPE_CHAR_DEVICE = 18,
    CSSNAP_ITEM_TYPE_OTHER = 19,
    CSSNAP_ITEM_TYPE_NAS_SHARE = 22,
};

// Item options; only stored.
enum {
    CSSNAP_ITEM_OPTION_1 = 0x1,
    CSSNAP_ITEM_OPTION_2 = 0x2,
};

class CsSnapItem;
typedef boost::shared_ptr<CsSnapItem> CsSnapItemPtr;

class CsSnapItem {
public:
    CsSnapItem();
    virtual ~CsSnapItem();

    // Runs the pipeline on the caller's string, which holds the content form afterwards. An
    // empty text fails with code 1 "Invalid parameter" and changes nothing; a failing step's
    // error is returned with this frame pushed, and the forms set before it stay set.
    virtual CYqError SetItem(std::string& text);
    virtual CYqError SetRawItem(const std::string& text, std::string& raw);
    virtual CYqError SetIntermediateItem(const std::string& text, std::string& intermediate);
    virtual CYqError SetContentItem(const std::string& text, std::string& content);
    virtual CYqError DiscoverType(const std::string& text, int& type);
    virtual CYqError NormalizeItem(std::string& text);
    virtual CYqError ExpandItem(std::string& text);
    virtual CYqError ContractItem(std::string& text);
    virtual CYqError DiscoverAttributes(const std::string& text);
    virtual CYqError ValidateItem(const std::string& text);
    // Takes the raw, intermediate and content forms and the type of the other item; the
    // logical form, flag, options, archive file id and record stay. A null item fails, code 1.
    virtual CYqError Copy(CsSnapItemPtr other);
    virtual CYqError SetLogicalItem(const std::string& text, std::string& logical);
    virtual CYqError SetLogicalItem(const std::string& text);

    std::string AsString() const { return m_strContent; }
    std::string AsIntermediateString() const { return m_strIntermediate; }
    std::string AsRawString() const { return m_strRaw; }
    std::string AsLogicalString() const { return m_strLogical; }

    int GetType() const { return m_nType; }
    void SetType(int type) { m_nType = type; }

    void SetContentGroupMasterItem(bool master) { m_bContentGroupMaster = master; }
    bool IsContentGroupMasterItem() const { return m_bContentGroupMaster; }

    void AddOptions(unsigned int options) { m_nOptions |= options; }
    unsigned int GetOptions() const { return m_nOptions; }

    void SetArchFileID(unsigned long long id) { m_nArchFileId = id; }
    unsigned long long GetArchFileID() const { return m_nArchFileId; }

    // The item's own record, created on first use; every call after a successful one returns
    // the same record. An allocation failure is logged and gives an empty pointer; the next
    // call tries again.
    SMVolSnapInfoPtr GetSMVolSnap();
    // A new empty record, or an empty pointer when the allocation fails.
    SMVolSnapInfoPtr CreateSMVolSnapItemObj();

    // A UNC volume path by the platform's test, or a text beginning with "UNC-NT_" or
    // "/UNC-NT_" (case counts). The pipeline never asks; the framework's test is this one.
    static bool IsUncPath(const std::string& path);

protected:
    // The leading-delimiter rule of the kinds that take UNIX-style paths: a "+" in front is
    // dropped (the path stays relative), anything else but "/" gets a "/" in front. An empty
    // text stays empty.
    static void NormalizeLeadingDelimiter(std::string& text);

private:
    std::string m_strRaw;
    std::string m_strIntermediate;
    std::string m_strContent;
    std::string m_strLogical;
    int m_nType;
    bool m_bContentGroupMaster;
    SMVolSnapInfoPtr m_ptrSMVolSnap;
    unsigned long long m_nArchFileId;
    unsigned int m_nOptions;
};
