/*
 * Keeps a content list of snapshot items in insertion order, with a parallel vector of increasing
 * sequence numbers and two indexes that map the raw form and the content form to the sequences of
 * the items holding them. AddItem runs the duplicate and filter rules, builds the item through
 * CreateItemObj, may call AddNestedContent, and appends the item. Append, EraseAt and
 * RemoveAtOrBelow keep the vectors and both indexes in step. A lookup turns an index's last
 * sequence into a position by binary search in m_Sequences, which stays sorted because sequences
 * only grow and removals keep the order.
 */
#include "CsSnapContent.h"

#include <algorithm>
#include <cstddef>
#include <list>
#include <new>
#include <unordered_set>

#include "platform/management/CContentItem.h"
#include "platform/management/CContentPreprocessor.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/os/ComparePath.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"

namespace {
// The content forms of a list's items, taken before the caller changes any list: the other list
// may be the one being changed.
std::vector<std::string> ContentForms(CsSnapContent& list)
{
    std::vector<std::string> forms;
    for (CsSnapContent::ItemIterator it = list.ItemListBegin(); it != list.ItemListEnd(); ++it) {
        forms.push_back((*it)->AsString());
    }
    return forms;
}
}  // namespace

// Filters are applied by default. The filter set is allocated without throwing and may be null:
// AddFilterItem rebuilds it, and IsItemFiltered treats a null set as not filtered. Sequences start
// at 1.
CsSnapContent::CsSnapContent()
    : m_nOptions(CSSNAP_CONTENT_OPTION_APPLY_FILTERS), m_ptrFilterSet(new (std::nothrow) CFilterSet), m_nNextSequence(1)
{
    ZTLOG_TRACE_IN();
}

CsSnapContent::~CsSnapContent() {}

CYqError CsSnapContent::AddItem(std::string& text)
{
    // The duplicate checks ask the indexes directly: most texts are new, and a miss is an answer,
    // not an error to build.
    const bool checkDuplicates = (m_nOptions & CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK) == 0;
    // The raw-text check runs before any item is created, so a text that was already added is
    // skipped at once.
    if (checkDuplicates && Indexed(m_RawIndex, text)) {
        ZTLOG(LOG_INFO, "Item [%s] already exists, skipping due to duplicate item rule.", text.c_str());
        return CYqError::Success();
    }
    if ((m_nOptions & CSSNAP_CONTENT_OPTION_APPLY_FILTERS) != 0 &&
        FXErrorUtil::IsInt(IsItemFiltered(text), CSSNAP_ERR_FILTERED)) {
        ZTLOG(LOG_INFO, "Item [%s] filtered, skipping.", text.c_str());
        return CYqError::Success();
    }
    CsSnapItemPtr item = CreateItemObj();
    // The nothrow allocation yields an empty pointer on failure.
    if (!item) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to allocate snap content object.");
    }
    unsigned int itemOptions = 0;
    // Only these two options pass from the list to the item.
    if ((m_nOptions & CSSNAP_CONTENT_OPTION_ITEM_OPTION_1) != 0) {
        itemOptions |= CSSNAP_ITEM_OPTION_1;
    }
    if ((m_nOptions & CSSNAP_CONTENT_OPTION_ITEM_OPTION_2) != 0) {
        itemOptions |= CSSNAP_ITEM_OPTION_2;
    }
    item->AddOptions(itemOptions);

    // Nothing has been indexed or searched yet, so a failed SetItem leaves the list unchanged.
    CYqError result = item->SetItem(text);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    const int type = item->GetType();
    // The nested search runs before the item is appended, so the mount points below it are listed
    // ahead of it, and it runs even when the content check below then drops the item as a
    // duplicate.
    if ((m_nOptions & CSSNAP_CONTENT_OPTION_NESTED_CONTENT) != 0 &&
        (type == 2 || type == 3 || type == CSSNAP_ITEM_TYPE_DIRECTORY || type == 8)) {
        result = AddNestedContent(text, item->AsIntermediateString());
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    // The second check uses the content form: two different raw texts that resolve to the same
    // content form, such as two paths on one mount point, keep only the first item.
    if (checkDuplicates) {
        const std::string content = item->AsString();
        if (Indexed(m_ContentIndex, content)) {
            ZTLOG(LOG_INFO, "Item [%s] already exists, skipping due to duplicate item rule.", content.c_str());
            return CYqError::Success();
        }
    }
    item->SetContentGroupMasterItem(true);
    ZTLOG(LOG_INFO, "Adding [%s] to content.", text.c_str());
    // Append gives the item its sequence and indexes both of its forms.
    Append(item);
    return CYqError::Success();
}

CYqError CsSnapContent::RemoveItem(ItemIterator& it)
{
    // An empty list answers success without looking at the iterator.
    if (m_Items.empty()) {
        return CYqError::Success();
    }
    // The iterator is turned into a position, so one that points outside the list fails instead of
    // erasing.
    const ptrdiff_t position = it - m_Items.begin();
    if (position < 0 || static_cast<size_t>(position) >= m_Items.size()) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Failed to erase content object.");
    }
    EraseAt(static_cast<size_t>(position));
    return CYqError::Success();
}

CYqError CsSnapContent::RemoveItem(std::string& text)
{
    ItemIterator found = m_Items.end();
    // ItemExists reports a hit as CSSNAP_ERR_EXISTS; any other answer means there is nothing to
    // remove, which is success. On a hit, the newest item with that content form is the one
    // removed.
    if (!FXErrorUtil::IsInt(ItemExists(text, found), CSSNAP_ERR_EXISTS)) {
        return CYqError::Success();
    }
    CYqError result = RemoveItem(found);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    return CYqError::Success();
}

CYqError CsSnapContent::Copy(std::vector<std::string>& texts)
{
    // AddItem takes a non-const reference, so each text is copied and the caller's vector stays as
    // given. The loop stops at the first failure, and the texts before it stay added.
    for (const std::string& text : texts) {
        std::string copy = text;
        CYqError result = AddItem(copy);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    return CYqError::Success();
}

CsSnapContent::ItemIterator CsSnapContent::ItemListBegin() { return m_Items.begin(); }

CsSnapContent::ItemIterator CsSnapContent::ItemListEnd() { return m_Items.end(); }

CYqError CsSnapContent::PrintContent()
{
    if (m_Items.empty()) {
        ZTLOG(LOG_DETAIL, "Content list is empty.");
        return CYqError::Success();
    }
    for (const CsSnapItemPtr& item : m_Items) {
        ZTLOG(LOG_DETAIL, "Item [%s], intermediate item [%s], raw item [%s].", item->AsString().c_str(),
              item->AsIntermediateString().c_str(), item->AsRawString().c_str());
    }
    return CYqError::Success();
}

CsSnapItemPtr CsSnapContent::CreateItemObj() { return CsSnapItemPtr(new (std::nothrow) CsSnapItem); }

CYqError CsSnapContent::RawItemExists(std::string& text, ItemIterator& it)
{
    // FindLast picks the newest item that has the form.
    return FindLast(m_RawIndex, text, it);
}

CYqError CsSnapContent::ItemExists(std::string& text, ItemIterator& it)
{
    return FindLast(m_ContentIndex, text, it);
}

CYqError CsSnapContent::AddNestedContent(const std::string& content, const std::string&)
{
    ZTLOG_TRACE_IN();
    // The base list only rejects empty content; the UNIX list overrides this and treats empty
    // content as success.
    if (content.empty()) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid argument.");
    }
    return CYqError::Success();
}

CYqError CsSnapContent::ApplyFilter(CsSnapContentPtr other, CSSNAP_FILTER_ACTION action)
{
    ZTLOG_TRACE_IN();
    if (!other) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid argument.");
    }
    std::vector<std::string> filters = ContentForms(*other);
    if (action == CSSNAP_FILTER_ACTION_EXCLUDE) {
        // Exclusion removes every item that lies at or below any of the other list's content
        // forms.
        RemoveAtOrBelow(filters);
        return CYqError::Success();
    }
    if (action == CSSNAP_FILTER_ACTION_INCLUDE) {
        // Each form is added through the full AddItem rules, and the loop stops at the first
        // failure. Actions other than include and exclude do nothing and succeed.
        for (std::string& filter : filters) {
            CYqError result = AddItem(filter);
            if (result.IsError()) {
                return result.Push(FXLOC);
            }
        }
    }
    return CYqError::Success();
}

void CsSnapContent::RemoveAtOrBelow(const std::vector<std::string>& filters)
{
    // The result and the log lines are those of applying the filters one after the other: an
    // item goes with the first filter, in filter order, on or above it. Found in one pass over
    // the items, each looking up its own path and its ancestors among the filters, so the work
    // grows with the items plus the filters, never with their product.
    std::unordered_map<std::string, size_t> byPath;
    for (size_t i = 0; i < filters.size(); ++i) {
        std::string normal = ComparePath::Normalize(filters[i]);
        // A filter that normalises to empty can match nothing and is left out.
        if (!normal.empty()) {
            byPath.emplace(normal, i);  // the first filter on a path wins
        }
    }
    // If every filter normalised to empty, byPath is empty too.
    if (byPath.empty() || m_Items.empty()) {
        return;
    }
    struct Removal {
        size_t filter;
        size_t position;
    };
    std::vector<Removal> removals;
    std::string node;
    for (size_t position = 0; position < m_Items.size(); ++position) {
        // filters.size() stands for "no filter matched"; any real index is lower than it.
        size_t filter = filters.size();
        // The path and its ancestors are its prefixes that end at a component boundary.
        const std::string path = ComparePath::Normalize(m_Items[position]->AsString());
        // The walk visits the path and each of its ancestors: "/data/a/b" gives lengths 9, 7, 5
        // and 1, that is "/data/a/b", "/data/a", "/data" and "/", and then 0 ends the loop. A
        // relative "data/a" gives "data/a", then "data".
        for (size_t length = path.size(); length > 0;) {
            node.assign(path, 0, length);
            auto found = byPath.find(node);
            // The lowest filter index among the path and its ancestors wins, as in one-by-one
            // application, where the earliest filter would already have removed the item.
            if (found != byPath.end() && found->second < filter) {
                filter = found->second;
            }
            size_t slash = path.rfind('/', length - 1);
            length = slash == std::string::npos ? 0 : (slash == 0 && length > 1 ? 1 : slash);
        }
        if (filter < filters.size()) {
            removals.push_back(Removal{filter, position});
        }
    }
    if (removals.empty()) {
        return;
    }
    // The stable sort keeps item order within each filter, so the log lines come out in the same
    // order as when the filters are applied one after another.
    std::stable_sort(removals.begin(), removals.end(),
                     [](const Removal& a, const Removal& b) { return a.filter < b.filter; });
    // Removed items are recognised by sequence, which stays unique, because positions shift during
    // the compaction below.
    std::unordered_set<unsigned long long> removed;
    std::unordered_set<std::string> rawKeys;
    std::unordered_set<std::string> contentKeys;
    for (const Removal& removal : removals) {
        const CsSnapItemPtr& item = m_Items[removal.position];
        ZTLOG(LOG_DETAIL, "Filtering item [%s] due to filter [%s].", item->AsString().c_str(),
              filters[removal.filter].c_str());
        removed.insert(m_Sequences[removal.position]);
        rawKeys.insert(item->AsRawString());
        contentKeys.insert(item->AsString());
    }
    UnindexAll(m_RawIndex, rawKeys, removed);
    UnindexAll(m_ContentIndex, contentKeys, removed);
    size_t kept = 0;
    // The compaction keeps the surviving items in order, so m_Sequences stays sorted for FindLast.
    for (size_t position = 0; position < m_Items.size(); ++position) {
        if (removed.count(m_Sequences[position]) == 0) {
            m_Items[kept] = m_Items[position];
            m_Sequences[kept] = m_Sequences[position];
            ++kept;
        }
    }
    m_Items.resize(kept);
    m_Sequences.resize(kept);
}

CYqError CsSnapContent::ApplyIncludeFilter(CsSnapContentPtr other)
{
    return ApplyFilter(other, CSSNAP_FILTER_ACTION_INCLUDE);
}

CYqError CsSnapContent::ApplyExcludeFilter(CsSnapContentPtr other)
{
    return ApplyFilter(other, CSSNAP_FILTER_ACTION_EXCLUDE);
}

CYqError CsSnapContent::AddFilterItem(BFilterNodeState state, std::string& text)
{
    if (!m_ptrFilterSet) {
        m_ptrFilterSet.reset(new (std::nothrow) CFilterSet);
        if (!m_ptrFilterSet) {
            return FXErrorUtil::ErrorWin32(FXLOC, 14);
        }
    }
    // Trailing slashes and backslashes are stripped from the caller's own text.
    FXString::RemoveRight(text, "\\/");
    CContentPreprocessor preprocessor("");
    boost::shared_ptr<CContentItem> item(new (std::nothrow) CContentItem);
    if (!item) {
        return FXErrorUtil::ErrorWin32(FXLOC, 14);
    }
    item->SetContent(text);
    std::list<boost::shared_ptr<CContentItem>> lines;
    // One legacy content text can turn into several filter lines, and each line is added on its
    // own.
    CYqError result = preprocessor.TranslateLegacyContent(item, lines);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    for (const boost::shared_ptr<CContentItem>& line : lines) {
        ZTLOG(LOG_TRACE, "Adding Filter: [%s]", line->GetContent().c_str());
        CYqError added = m_ptrFilterSet->AddFilterItem(state, line->GetContent());
        // A line the set rejects is logged and skipped, and the call still succeeds.
        if (added.IsError()) {
            ZTLOG(LOG_ERROR, "Failed to add filter [%s], Skipping. Error [%s]", line->GetContent().c_str(),
                  added.AsString().c_str());
        }
    }
    return CYqError::Success();
}

CYqError CsSnapContent::AddFilterItems(BFilterNodeState state, CsSnapContentPtr other)
{
    ZTLOG_TRACE_IN();
    if (!other) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Invalid argument.");
    }
    std::vector<std::string> texts = ContentForms(*other);
    // Stops at the first text that fails; the filters added before it stay in the set.
    for (std::string& text : texts) {
        CYqError result = AddFilterItem(state, text);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    return CYqError::Success();
}

CYqError CsSnapContent::IsItemFiltered(std::string& text)
{
    // Without a filter set nothing is ever filtered.
    if (!m_ptrFilterSet) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FILTERED);
    }
    if (m_ptrFilterSet->IsMatchEntireFolder(text)) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FILTERED);
    }
    return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FILTERED);
}

bool CsSnapContent::Indexed(const FormIndex& index, const std::string& text)
{
    auto found = index.find(text);
    // An empty sequence list counts as absent, the same as a missing key.
    return found != index.end() && !found->second.empty();
}

CYqError CsSnapContent::FindLast(const FormIndex& index, const std::string& text, ItemIterator& it)
{
    auto found = index.find(text);
    if (found == index.end() || found->second.empty()) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND, "Item not found.");
    }
    // The last sequence in the list is the newest; a binary search over the sorted m_Sequences
    // gives its position. With sequences [1, 4, 6] and newest 4, the position is 1.
    auto position = std::lower_bound(m_Sequences.begin(), m_Sequences.end(), found->second.back());
    it = m_Items.begin() + (position - m_Sequences.begin());
    // A hit is reported as the code CSSNAP_ERR_EXISTS, and callers test for that code rather than
    // for success.
    return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_EXISTS);
}

void CsSnapContent::Append(const CsSnapItemPtr& item)
{
    // Sequences only ever grow and are never reused after an erase, so a sequence left in an index
    // can never match a later item.
    const unsigned long long sequence = m_nNextSequence++;
    m_Items.push_back(item);
    m_Sequences.push_back(sequence);
    m_RawIndex[item->AsRawString()].push_back(sequence);
    m_ContentIndex[item->AsString()].push_back(sequence);
}

void CsSnapContent::EraseAt(size_t position)
{
    // The item pointer is held so its forms can be read for unindexing before the vectors drop it.
    const CsSnapItemPtr item = m_Items[position];
    const unsigned long long sequence = m_Sequences[position];
    Unindex(m_RawIndex, item->AsRawString(), sequence);
    Unindex(m_ContentIndex, item->AsString(), sequence);
    m_Items.erase(m_Items.begin() + static_cast<ptrdiff_t>(position));
    m_Sequences.erase(m_Sequences.begin() + static_cast<ptrdiff_t>(position));
}

void CsSnapContent::UnindexAll(FormIndex& index, const std::unordered_set<std::string>& keys,
                               const std::unordered_set<unsigned long long>& sequences)
{
    // One pass per key, however many of its items go: items that share a form (the mount point
    // of many paths when the duplicate check is off) would otherwise cost a pass each.
    for (const std::string& key : keys) {
        auto found = index.find(key);
        if (found == index.end()) {
            continue;
        }
        Sequences& list = found->second;
        // Removes every sequence in the set from this key's list in one pass.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](unsigned long long sequence) { return sequences.count(sequence) != 0; }),
                   list.end());
        if (list.empty()) {
            // Empty lists are erased, so the index holds only the forms still present in the list.
            index.erase(found);
        }
    }
}

void CsSnapContent::Unindex(FormIndex& index, const std::string& key, unsigned long long sequence)
{
    auto found = index.find(key);
    if (found == index.end()) {
        return;
    }
    Sequences& sequences = found->second;
    sequences.erase(std::remove(sequences.begin(), sequences.end(), sequence), sequences.end());
    // An emptied list is dropped, as in UnindexAll, so a missing key and an empty list never both
    // stand for absence.
    if (sequences.empty()) {
        index.erase(found);
    }
}
