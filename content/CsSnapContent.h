// An ordered list of content items with the rules that decide which texts become items: two
// duplicate checks, a filter set and the search for nested content.
//
// What holds:
//   - items keep the order in which they were appended; nested content found for an item comes
//     before the item; every item in a list is a content-group master item;
//   - paths compare exactly: "/data" and "/Data" are two directories, so neither the duplicate
//     checks, nor RemoveItem, nor an exclude filter take one for the other;
//   - an exclude filter removes the items on its path and below it, at a path-component
//     boundary ("/data" removes "/data" and "/data/x", never "/data2" or "/x/data/y");
//   - the duplicate checks answer from an index of the raw and the content forms, so adding N
//     items costs time in proportion to N; the answer is the one a walk over the items would
//     give: the last matching item;
//   - an exclude filter list of F paths removes from N items in time proportional to N + F
//     (times the depth of the paths), with the duplicate checks on or off;
//   - a duplicate or filtered text is skipped with success and a level-0 line.
// Single-threaded: a list is built and read by the job's one thread.
#pragma once

#include <boost/container/small_vector.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CsSnapItem.h"
#include "platform/management/CFilterSet.h"
#include "platform/core/CYqError.h"

enum CSSNAP_CONTENT_OPTION {
    CSSNAP_CONTENT_OPTION_NESTED_CONTENT = 0x1,
    CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK = 0x4,
    CSSNAP_CONTENT_OPTION_APPLY_FILTERS = 0x8,
    CSSNAP_CONTENT_OPTION_ITEM_OPTION_1 = 0x20,
    CSSNAP_CONTENT_OPTION_ITEM_OPTION_2 = 0x40,
};

enum CSSNAP_FILTER_ACTION {
    CSSNAP_FILTER_ACTION_INCLUDE = 0,
    CSSNAP_FILTER_ACTION_EXCLUDE = 1,
};

class CsSnapContent;
typedef boost::shared_ptr<CsSnapContent> CsSnapContentPtr;

class CsSnapContent {
public:
    typedef std::vector<CsSnapItemPtr> ItemList;
    typedef ItemList::iterator ItemIterator;

    CsSnapContent();
    virtual ~CsSnapContent();

    // Adds one text as a new item of the list's kind: raw duplicate check (unless option 0x4),
    // filter check (under option 0x8), item creation and SetItem, nested content (under option
    // 0x1, for item types 2, 3, 7 and 8), content duplicate check (unless 0x4), append. The
    // caller's string holds the content form when an item was made; it is unchanged when the
    // text was skipped.
    virtual CYqError AddItem(std::string& text);
    // Removes the item at the position; an empty list is success, a position outside the list
    // fails with code 1 "Failed to erase content object.".
    virtual CYqError RemoveItem(ItemIterator& it);
    // Removes the last item whose content form is the text; none is success.
    virtual CYqError RemoveItem(std::string& text);
    // AddItem for a copy of each text, in order; stops at the first failure, earlier items stay.
    virtual CYqError Copy(std::vector<std::string>& texts);
    virtual ItemIterator ItemListBegin();
    virtual ItemIterator ItemListEnd();
    // Level 2: one line per item, or "Content list is empty.".
    virtual CYqError PrintContent();
    // A new, empty item of the list's kind; an empty pointer when allocation fails.
    virtual CsSnapItemPtr CreateItemObj();
    // Code 3 with `it` at the last item whose raw (or content) form is the text; code 2 "Item
    // not found." with `it` unchanged otherwise.
    virtual CYqError RawItemExists(std::string& text, ItemIterator& it);
    virtual CYqError ItemExists(std::string& text, ItemIterator& it);
    // The plain list has no nested content: an empty content text fails with code 1 "Invalid
    // argument.", anything else is success.
    virtual CYqError AddNestedContent(const std::string& content, const std::string& intermediate);

    // Include: AddItem of each content form of the other list. Exclude: removes the items of
    // this list on or below each content form of the other list.
    CYqError ApplyFilter(CsSnapContentPtr other, CSSNAP_FILTER_ACTION action);
    CYqError ApplyIncludeFilter(CsSnapContentPtr other);
    CYqError ApplyExcludeFilter(CsSnapContentPtr other);
    // Adds one filter line (trailing "/" and "\" removed from the caller's text) to the filter
    // set; a line the set refuses is logged and skipped.
    CYqError AddFilterItem(BFilterNodeState state, std::string& text);
    CYqError AddFilterItems(BFilterNodeState state, CsSnapContentPtr other);
    // Code 4 when the filter set covers the text entirely, code 5 otherwise; never success.
    CYqError IsItemFiltered(std::string& text);

    void AddOptions(unsigned int options) { m_nOptions |= options; }
    unsigned int GetOptions() const { return m_nOptions; }
    bool IsEmpty() const { return m_Items.empty(); }
    size_t Size() const { return m_Items.size(); }
    // For inspection.
    boost::shared_ptr<CFilterSet> GetFilterSet() const { return m_ptrFilterSet; }

private:
    // Each form's items by sequence, in order; nearly every form has one item, kept inline.
    typedef boost::container::small_vector<unsigned long long, 1> Sequences;
    typedef std::unordered_map<std::string, Sequences> FormIndex;

    CYqError FindLast(const FormIndex& index, const std::string& text, ItemIterator& it);
    static bool Indexed(const FormIndex& index, const std::string& text);
    void Append(const CsSnapItemPtr& item);
    // Removes the items on or below any of the filters' paths, at a path-component boundary.
    void RemoveAtOrBelow(const std::vector<std::string>& filters);
    void EraseAt(size_t position);
    static void Unindex(FormIndex& index, const std::string& key, unsigned long long sequence);
    static void UnindexAll(FormIndex& index, const std::unordered_set<std::string>& keys,
                           const std::unordered_set<unsigned long long>& sequences);

    ItemList m_Items;
    unsigned int m_nOptions;
    boost::shared_ptr<CFilterSet> m_ptrFilterSet;

    // The duplicate index: each item has a sequence number, rising in append order, kept in a
    // vector parallel to m_Items (so it stays sorted); the forms map to the sequence numbers of
    // the items that have them, oldest first.
    std::vector<unsigned long long> m_Sequences;
    unsigned long long m_nNextSequence;
    FormIndex m_RawIndex;
    FormIndex m_ContentIndex;
};
