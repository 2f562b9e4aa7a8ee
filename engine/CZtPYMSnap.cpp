/*
 * Initialize ignores its arguments, Run logs one information line, and both always succeed;
 * construction does nothing.
 */
#include "engine/CZtPYMSnap.h"

#include "platform/core/CLogWriterInterface.h"

CZtPYMSnap::CZtPYMSnap() {}

CZtPYMSnap::~CZtPYMSnap() {}

CYqError CZtPYMSnap::Initialize(boost::shared_ptr<CCommandLineArguments>)
{
    return CYqError::Success();
}

CYqError CZtPYMSnap::Run()
{
    ZTLOG(LOG_INFO, "Hello World!");
    return CYqError::Success();
}
