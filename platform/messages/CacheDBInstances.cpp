/*
 * Builds an empty record tagged with the instance-list type ids.
 */
#include "platform/messages/CacheDBInstances.h"

FileScan::CacheDBInstances::CacheDBInstances() : QMMessageBase(kTypeId1, kTypeId2) {}

FileScan::CacheDBInstances::~CacheDBInstances() {}
