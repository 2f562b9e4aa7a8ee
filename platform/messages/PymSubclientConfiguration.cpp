/*
 * Builds an empty record tagged with the subclient configuration type ids.
 */
#include "platform/messages/PymSubclientConfiguration.h"

Pym::SubclientConfiguration::SubclientConfiguration() : QMMessageBase(kTypeId1, kTypeId2) {}

Pym::SubclientConfiguration::~SubclientConfiguration() {}
