/*
 * Builds an empty record tagged with the file-extent property type ids.
 */
#include "platform/messages/PymFileExtentProps.h"

Pym::FileExtentProps::FileExtentProps() : QMMessageBase(kTypeId1, kTypeId2) {}

Pym::FileExtentProps::~FileExtentProps() {}
