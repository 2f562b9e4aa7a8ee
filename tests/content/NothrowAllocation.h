// Makes non-throwing allocations fail, for the allocation-failure paths of the content model.
// The test binary replaces `operator new(size_t, const std::nothrow_t&)`; while no failure is
// asked for, it allocates as usual.
#pragma once

namespace NothrowAllocation {
// The next `count` non-throwing allocations return null.
void FailNext(int count);
// The next `skip` non-throwing allocations succeed, then the `count` after them return null.
void FailAfter(int skip, int count);
// Stops failing.
void Clear();
}  // namespace NothrowAllocation
