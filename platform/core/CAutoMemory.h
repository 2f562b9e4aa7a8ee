// Owner of one heap buffer: a pointer and its allocated size (in elements).
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

template <typename T>
class CAutoMemory {
public:
    CAutoMemory() : m_Ptr(nullptr), m_Size(0) {}
    ~CAutoMemory() { delete[] m_Ptr; }
    CAutoMemory(const CAutoMemory&) = delete;
    CAutoMemory& operator=(const CAutoMemory&) = delete;

    // Replaces the buffer by one of `count` elements, zeroed; false when the allocation failed
    // (the old buffer is then kept).
    bool Allocate(size_t count)
    {
        T* fresh = new (std::nothrow) T[count]();
        if (fresh == nullptr) {
            return false;
        }
        delete[] m_Ptr;
        m_Ptr = fresh;
        m_Size = count;
        return true;
    }
    T* Ptr() { return m_Size == 0 ? nullptr : m_Ptr; }
    // Null when nothing is allocated.
    const T* Ptr_const() const { return m_Size == 0 ? nullptr : m_Ptr; }
    size_t Size() const { return m_Size; }

private:
    T* m_Ptr;
    size_t m_Size;
};
