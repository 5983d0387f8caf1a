#pragma once
// Where a network camera's settings dialog reads and writes: the camera catalogue of the
// installation, and the camera's source key.

#include <optional>
#include <string>

#include "capture/netcam/NetCamCameraType.h"

// "<Installed Dir>\programs\netcams.ini" on disk ("Installed Dir" of the product key, "." when
// it is not set).
std::string NetCamCataloguePath();

// Reads the catalogue and the camera section of the type and subtype (not loaded when either
// is missing).
NetCamCameraType LoadNetCamCameraType(std::uint32_t cameraType, std::uint32_t cameraSubtype);

// "URISize", "URIQuality" and "URIGray" of the source key (HKEY_LOCAL_MACHINE\path); none when
// the key does not open.
std::optional<NetCamStoredChoices> ReadNetCamStoredChoices(const std::string& sourceKeyPath);

// Writes "URISize", "URIQuality", "URIGray" and "URI" into the existing source key and, when its
// "PrivateStruct" can be read and the settings give a picture size, that size at offsets 212
// and 216. False (nothing written) when the key does not open for writing.
bool StoreNetCamSettings(const std::string& sourceKeyPath, const NetCamSettings& settings);
