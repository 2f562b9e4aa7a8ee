// The platform's shared smart pointer. SPBase holds the shared ownership; SP<T> gives typed access.
// Copies share the object; the last one destroys it.
#pragma once

#include <memory>
#include <string>

class SPBase {
protected:
    SPBase() {}
    explicit SPBase(std::shared_ptr<void> holder) : m_Holder(std::move(holder)) {}
    ~SPBase() {}
    std::shared_ptr<void> m_Holder;
};

template <typename T>
class SP : private SPBase {
public:
    SP() : m_Ptr(nullptr) {}
    explicit SP(T* object) : SPBase(std::shared_ptr<T>(object)), m_Ptr(object) {}
    ~SP() {}
    SP(const SP&) = default;
    SP& operator=(const SP&) = default;

    T* get() const { return m_Ptr; }
    T* operator->() const { return m_Ptr; }
    T& operator*() const { return *m_Ptr; }
    explicit operator bool() const { return m_Ptr != nullptr; }
    long use_count() const { return m_Holder.use_count(); }

private:
    T* m_Ptr;
};

// A device of the platform's device layer, held through SP<ZtDevice>.
class ZtDevice {
public:
    explicit ZtDevice(const char* path = "") : m_Path(path ? path : "") {}
    const char* GetPath() const { return m_Path.c_str(); }

private:
    std::string m_Path;
};
