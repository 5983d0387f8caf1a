#pragma once
// The screen media source as the wizard saves it, for the tests that capture a private X server's
// screen: media source 1 with one input, "Desktop".
#include <string>

#include <gtest/gtest.h>

#include "mediasource/CaptureDeviceText.h"
#include "mediasource/MediaSourceTree.h"
#include "mediasource/PrivateStruct.h"
#include "platform/registry/Registry.h"

namespace mediasourcetest {

// Saves media source 1 under `productKey` (an earlier one is deleted first), its input's "Window"
// being `window` ("left top width height served-width served-height scale").
inline void SaveScreenMediaSource(const std::string& productKey, const std::string& window) {
  using namespace platform;
  const std::string mediaKey = productKey + "\\MediaSource1";
  RegDeleteTree(HKEY_LOCAL_MACHINE, mediaKey.c_str());
  CMediaSourceTree tree;
  tree.Settings().SetBaseKey(productKey);
  tree.Load();
  MediaSourceRecord* screen = tree.NewMediaSource();
  ASSERT_EQ(screen->number, 1);
  screen->GroupTitle = "Desk";
  screen->CaptureDevice = kScreenCaptureDeviceText;
  SourceRecord* input = tree.NewInput();
  input->vidType = 0;
  input->Title = "Desktop";
  ASSERT_EQ(tree.InsertInput(input, 1), 1);
  // Inserting an input renews the record, as the wizard does once the inputs are set.
  InitPrivateStruct(screen->PrivateStruct, kScreenPrivate.type, kScreenPrivate.subtype);
  ASSERT_EQ(tree.SaveMediaSource(), 1);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, (mediaKey + "\\Source0").c_str(), 0, KEY_ALL_ACCESS, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValue(key, "Window", REG_SZ, reinterpret_cast<const BYTE*>(window.c_str()), static_cast<DWORD>(window.size() + 1));
  RegCloseKey(key);
}

}  // namespace mediasourcetest
