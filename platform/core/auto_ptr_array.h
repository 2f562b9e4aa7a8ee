#pragma once

#include <cstddef>

class __ptr_base_xx {
protected:
    explicit __ptr_base_xx(void* p = nullptr) : m_Ptr(p) {}
    void __set(void* p) { m_Ptr = p; }
    void* m_Ptr;
};

// Owns one array allocated with new[].
template <typename T>
class auto_ptr_array : private __ptr_base_xx {
public:
    explicit auto_ptr_array(T* p = nullptr) : __ptr_base_xx(p) {}
    ~auto_ptr_array() { reset(nullptr); }
    auto_ptr_array(const auto_ptr_array&) = delete;
    auto_ptr_array& operator=(const auto_ptr_array&) = delete;

    T* get() const { return static_cast<T*>(m_Ptr); }
    // Deletes the held array unless it is the one given, then holds p.
    void reset(T* p)
    {
        T* held = get();
        if (held != nullptr && held != p) {
            delete[] held;
        }
        __set(p);
    }

private:
};
