/*
 * Builds an empty record tagged with the performance property type ids.
 */
#include "platform/messages/PymSubclientPerformanceProps.h"

Pym::SubclientPerformanceProps::SubclientPerformanceProps() : QMMessageBase(kTypeId1, kTypeId2) {}

Pym::SubclientPerformanceProps::~SubclientPerformanceProps() {}
