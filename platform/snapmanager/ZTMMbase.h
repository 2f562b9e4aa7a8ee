// The common part of the media manager's clients: the platform kind they were made for.
//
// What holds: the kind given at construction is kept unchanged for the object's life. The engine
// passes 1, 2 or 4 (see ZTPI_Base::getPlatformType); the client does not interpret it.
#pragma once

class ZTMMbase {
public:
    explicit ZTMMbase(int platformKind) : m_nPlatformKind(platformKind) {}
    virtual ~ZTMMbase() {}

    int getPlatformKind() const { return m_nPlatformKind; }

private:
    int m_nPlatformKind;
};
