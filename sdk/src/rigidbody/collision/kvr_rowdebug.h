#pragma once

#include "kvr_remotedebug.h"

namespace kvr {

/// Shows a viewer whether a contact row takes part in the current step ("Enabled"). Rows come
/// and go every step, so they travel under the row mask.
inline void publishRowEnabled(const void* row, bool enabled)
{
    KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, writeParameter(enabled, row, true, "Enabled", RemoteDebug::kRowMask));
}

} // namespace kvr
