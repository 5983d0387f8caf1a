#pragma once
// The FTP action: the event's picture uploaded in binary mode, in active mode, under its own
// file name into the profile's folder; and the page's Test, which uploads and removes a small
// test file. Every connection goes through the internet layer, which encodes the URL's parts,
// allows the ftp protocol only and never logs the password.

#include <string>

#include "platform/inet/FtpConnection.h"
#include "platform/inet/InetResult.h"
#include "response/ResponseProfile.h"

// Result codes (0 success).
inline constexpr int kFtpOk = 0;
inline constexpr int kFtpNoDirectory = 1;   // the folder cannot be entered  ("Unable to find directory.")
inline constexpr int kFtpCannotWrite = 2;   // the upload failed             ("Unable to write file.")
inline constexpr int kFtpCannotRemove = 3;  // the test file stays           ("Unable to remove test file.")
inline constexpr int kFtpNoLocalFile = 4;   // the file to send cannot be read ("Unable to create local file.")
inline constexpr int kFtpNoProfileKey = 5;  // "FTP File" could not be read
inline constexpr int kFtpNoFile = 6;        // "FTP File" is empty
inline constexpr int kFtpInternetError = 7; // connection or login failed: see FtpOutcome::inet
inline constexpr int kFtpNotEventFile = 8;  // "FTP File" is missing or not an event file of the profile

// What a run shows for kFtpNotEventFile (the file's path follows the text).
inline constexpr const char kFtpNotEventFileText[] = "Unable to open file to upload: ";
inline constexpr const char kFtpErrorCaption[] = "FTP Error";

struct FtpOutcome {
  int code = kFtpOk;
  platform::InetResult inet;  // the internet layer's result for kFtpInternetError
  std::string file;           // "FTP File" as the record names it, for kFtpNotEventFile
};

// The Test file: "test_file_<n>.txt" with the first n from 1 that the folder does not list.
inline constexpr int kMaxTestFileNumber = 1000;
inline constexpr const char kTestFileText[] = "test text";

// The page's Test with the values on screen: connects, enters the folder, finds a free test
// name, uploads "test text" under it (from memory) and removes it again.
FtpOutcome RunFtpTest(const FtpSettings& settings, const platform::FtpOptions& options = {});

// The action, on a worker thread: reads "FTP File" under the profile's key mutex, checks it is
// an event file of this profile (EventFile.h), connects and uploads it under its file name.
FtpOutcome RunFtpAction(int profileId, const FtpSettings& settings, const platform::FtpOptions& options = {});

// The remote name of a local path: its file name and extension.
std::string RemoteFileName(const std::string& localPath);
