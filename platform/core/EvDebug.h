#pragma once

class EvDebugFileInstance;

// The platform's debug sink of a platform object; this system only builds it with no file.
class EvDebug {
public:
    explicit EvDebug(EvDebugFileInstance* file) : m_pFile(file) {}
    ~EvDebug() {}
    EvDebugFileInstance* File() const { return m_pFile; }

private:
    EvDebugFileInstance* m_pFile;
};
