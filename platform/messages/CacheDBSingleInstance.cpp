/*
 * Builds an empty record tagged with the single-instance type ids.
 */
#include "platform/messages/CacheDBSingleInstance.h"

FileScan::CacheDBSingleInstance::CacheDBSingleInstance() : QMMessageBase(kTypeId1, kTypeId2) {}

FileScan::CacheDBSingleInstance::~CacheDBSingleInstance() {}
