#pragma once

namespace nimbrel::render
{

// A render that a batch started ends with the batch, however the batch ends
// (SIGKILL, the OOM killer): the batch passes its process ID in this
// variable, and the render asks the system for SIGTERM when its parent dies.
inline constexpr const char* batchParentVariable = "NIMBREL_RENDER_BATCH_PID";

// Called first thing in every run: in a render a batch started, ties it to
// the batch, and ends it at once, having written nothing, if the batch has
// already gone (it died before the tie was made).
void endWithTheBatchThatStartedThis();

// Whether this run is a render that a batch started. The batch itself
// clears its folder of what killed renders left, and names what earlier
// versions left, once for all its files.
bool isABatchRender();

} // namespace nimbrel::render
