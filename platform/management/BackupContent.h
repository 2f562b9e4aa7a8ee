// The result of one filter query of a subclient (Subclient::getFilters): a list of pointers to
// strings, in the order the subclient holds them.
//
// A plain value, not a service: it has no call points. The strings belong to the list and live as
// long as it does; begin and end give const iterators over the pointers, never null ones.
#pragma once

#include <boost/shared_ptr.hpp>
#include <list>
#include <string>

class BackupContent {
public:
    typedef std::list<boost::shared_ptr<const std::string>> List;
    typedef List::const_iterator const_iterator;

    BackupContent();
    ~BackupContent();

    const_iterator begin() const { return m_List.begin(); }
    const_iterator end() const { return m_List.end(); }
    size_t size() const { return m_List.size(); }
    bool empty() const { return m_List.empty(); }

    // The platform's side: what a filter query fills.
    void add(const std::string& text);
    void clear();

private:
    List m_List;
};
