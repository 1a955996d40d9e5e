// The flush of a polling thread's received values (TReceiveVariables) through the installed
// routing index into the static tags.
#pragma once

#include "core/driver/ReceiveVariables.h"

// Writes every queued value, oldest first, through the installed index into the static tags and
// empties the queue. A value whose address is not indexed is dropped silently; a value that
// cannot be written is reported (-21) and the rest are still written. False when no index or
// channel is installed (reported, -20) or a value could not be written. The caller holds TagLock.
bool FlushReceived(TReceiveVariables& received);
