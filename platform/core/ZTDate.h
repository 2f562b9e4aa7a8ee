// A point in time of the management database, made from Unix seconds. A plain value: no call
// points.
#pragma once

class ZTDate {
public:
    explicit ZTDate(const long& unixSeconds) : m_UnixSeconds(unixSeconds) {}

    long asUnixTime() const { return m_UnixSeconds; }
    bool operator==(const ZTDate& other) const { return m_UnixSeconds == other.m_UnixSeconds; }

private:
    long m_UnixSeconds;
};
