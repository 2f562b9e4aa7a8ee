// The platform's string class: a CAutoMemory<char> buffer and a length.
//
// What holds: c_str() is never null (a static empty text when the length is 0); the text may
// hold no NUL byte of its own (one given is where the text ends).
#pragma once

#include <string>
#include <vector>

#include "platform/core/CAutoMemory.h"

class CYqString {
public:
    CYqString() : m_Length(0) {}
    CYqString(const char* text) : m_Length(0) { Assign(text ? text : ""); }  // NOLINT: implicit by design
    CYqString(const std::string& text) : m_Length(0) { Assign(text.c_str()); }  // NOLINT
    CYqString(const CYqString& other) : m_Length(0) { Assign(other.c_str()); }
    CYqString& operator=(const CYqString& other)
    {
        if (this != &other) {
            Assign(other.c_str());
        }
        return *this;
    }
    ~CYqString() {}

    const char* c_str() const
    {
        static const char kEmpty[] = "";
        return m_Length == 0 ? kEmpty : m_Buffer.Ptr_const();
    }
    operator const char*() const { return c_str(); }
    bool IsEmpty() const { return m_Length == 0; }
    size_t GetLength() const { return m_Length; }

    // Removes white space (space, tab, CR, LF) at the left / right end.
    void LTrimAll();
    void RTrimAll();
    // Splits at every character of `separators`; empty pieces are dropped.
    std::vector<CYqString> Tokenize(const char* separators) const;

private:
    void Assign(const char* text);

    CAutoMemory<char> m_Buffer;
    size_t m_Length;
};

// One entry of a directory read: its name.
struct SYqDirEntry {
    SYqDirEntry() {}
    ~SYqDirEntry() {}
    CYqString m_Name;
};
