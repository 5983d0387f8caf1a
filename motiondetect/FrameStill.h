#pragma once
// A still of a frame channel for the profile setup's region editor: the newest frame in the
// channel's own geometry, as a packed DIB (a 40-byte header, top-down, 24 bits) whose rows are
// repacked to the DIB's own 4-byte stride in the order B, G, R.

#include "common/Dib.h"
#include "framechannel/FrameChannel.h"

// The still, or an empty block when the channel is closed, holds no frame yet, or the frame
// cannot be read (its geometry changing twice in a row). Any thread that owns the channel object.
DibBlock ReadChannelStill(CFrameChannel& channel);
