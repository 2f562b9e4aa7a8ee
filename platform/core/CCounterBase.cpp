/*
 * Holds the name, job and logging interval shared by the timing counters. Each setter passes a
 * call point first and changes nothing on failure.
 */
#include "platform/core/CCounterBase.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"

CCounterBase::CCounterBase(EvDebug* debug) : m_pDebug(debug), m_JobId(0), m_IntervalSeconds(0) {}

CCounterBase::~CCounterBase() {}

bool CCounterBase::EnableLogging(long long intervalSeconds)
{
    if (CallPoints::Instance().Enter("CCounterBase::EnableLogging", FXFormat("%lld", intervalSeconds))) {
        return false;
    }
    // Zero or a negative interval turns logging off.
    m_IntervalSeconds = intervalSeconds > 0 ? intervalSeconds : 0;
    return true;
}

bool CCounterBase::SetName(const char* name, long long jobId)
{
    // A null name shows as "(null)" in the detail and is stored as the empty name.
    if (CallPoints::Instance().Enter("CCounterBase::SetName", name ? name : "(null)")) {
        return false;
    }
    m_Name = name ? name : "";
    m_JobId = jobId;
    return true;
}
