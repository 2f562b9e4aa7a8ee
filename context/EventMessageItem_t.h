// One job event queued in the job bag, sent to the job manager when the job completes:
// type 0 information, 1 minor, 2 major (events), 3 a pending cause of the job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A 32-bit type: values outside the four arrive as casts and must be representable to be refused.
enum ZTFSS_EVENT_MESSAGE_TYPE : int32_t {
    FSS_EVENT_INFO = 0,
    FSS_EVENT_MINOR = 1,
    FSS_EVENT_MAJOR = 2,
    FSS_EVENT_PENDING_CAUSE = 3,
};
typedef ZTFSS_EVENT_MESSAGE_TYPE EventMessageType;

// Pending causes queued by the engine.
enum {
    CFSS_PENDING_EVENT_JOB_INIT_FAILED = 0x3900011b,
    CFSS_PENDING_EVENT_JOB_OPTIONS_FAILED = 0x3900011c,
    CFSS_PENDING_EVENT_CONTENT_FAILED = 0x3900011d,
    CFSS_PENDING_EVENT_ARCHIVE_RESERVE_FAILED = 0x39000136,
    CFSS_PENDING_EVENT_SNAPSHOT_UPDATE_FAILED = 0x3900012e,
    CFSS_PENDING_EVENT_INVALID_CONTENT = 0x3900014b,
};

struct EventMessageItem_t {
    EventMessageType m_Type = FSS_EVENT_INFO;
    int m_EventId = 0;                  // the job-manager event code; never 0 once queued
    std::vector<std::string> m_Args;    // text arguments, in order

    EventMessageItem_t() = default;
    EventMessageItem_t(EventMessageType type, int eventId, const std::vector<std::string>& args)
        : m_Type(type), m_EventId(eventId), m_Args(args)
    {
    }
};
