#pragma once
// The texts the detection engine shows or writes: those of the program's string table that it
// uses (ids in the comments) and its own.

// 2023: the name of an engine before its profile is loaded.
inline constexpr char kNoProfileName[] = "None";
// 2009 and 2010: the capture window did not take the detector as a client in time.
inline constexpr char kUnableToConnectText[] = "Unable to connect to Tamrel software.";
inline constexpr char kTimeoutCaption[] = "Timeout Error";
// 2024 and 2025: the frame ring could not be allocated.
inline constexpr char kNoMemoryText[] = "Unable to allocate needed memory.";
inline constexpr char kAllocationCaption[] = "Allocation Error";
// A profile that watches the audio device, which never delivers a frame.
inline constexpr char kAudioSourceText[] =
    "The source of this profile is an audio device. Choose a video source to detect motion.";
inline constexpr char kAudioSourceCaption[] = "Motion Detection";
// In the preview of a running profile whose source's capture program is gone.
inline constexpr char kNoPictureText[] = "No picture: the source is not running";
