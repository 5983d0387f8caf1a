#pragma once
// What the store holds of one network camera (its "Source<n>" key): its "PrivateStruct" record,
// with the address and credentials taken from the "Host", "Port", "Username" and "Password"
// values where the key has them (a camera added by hand carries them so, beside a short record
// that gives only its kind and type). The capture program and the console's Properties box read
// a camera through this one reader, so both see the same address.

#include "mediasource/PrivateStruct.h"
#include "platform/registry/Registry.h"

// The camera of an open key; a missing record reads as zeros, a value missing or of another
// type leaves the record's field.
NetCamSourcePrivate ReadNetCamSource(platform::HKEY sourceKey);
