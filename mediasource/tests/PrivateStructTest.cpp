// The PrivateStruct record of every kind and version, and NetCamSourcePrivate.
#include "mediasource/PrivateStruct.h"

#include <gtest/gtest.h>

#include "MediaSourceTestSupport.h"

using namespace platform;
using mediasource_test::Hex;

namespace {

// The first 48 bytes of a record as hex, the named part of the layout.
std::string Head(const PrivateStructBytes& record) { return Hex(record.data(), 48); }

bool ZeroFrom(const PrivateStructBytes& record, std::size_t offset) {
  for (std::size_t i = offset; i < record.size(); ++i) {
    if (record[i]) return false;
  }
  return true;
}

TEST(PrivateStruct, InitWritesTheHeaderAndTheDefaultsOfEachKind) {
  // Bytes 0-47 as twelve little-endian words: version, size, type, subtype, 0, (unnamed),
  // settle, precapture, width, height, AvgTimePerFrame (two words).
  struct Case {
    PrivateStructKind kind;
    const char* head;
  } const cases[] = {
      {kNetCamPrivate, "08000000" "00010000" "01000000" "01010000" "00000000" "00000000"
                       "00000000" "00000000" "00000000" "00000000" "00000000" "00000000"},
      {kDShowPrivate,  "08000000" "00010000" "02000000" "01020000" "00000000" "00000000"
                       "32000000" "00000000" "40010000" "f0000000" "15160500" "00000000"},
      {kVfwPrivate,    "08000000" "00010000" "03000000" "01030000" "00000000" "00000000"
                       "32000000" "00000000" "00000000" "00000000" "00000000" "00000000"},
      {kScreenPrivate, "08000000" "00010000" "04000000" "02000000" "00000000" "00000000"
                       "00000000" "00000000" "00000000" "00000000" "00000000" "00000000"},
  };
  for (const Case& c : cases) {
    PrivateStructBytes record;
    record.fill(0xAB);
    InitPrivateStruct(record, c.kind.type, c.kind.subtype);
    EXPECT_EQ(Head(record), c.head) << c.kind.type;
    EXPECT_TRUE(ZeroFrom(record, 48)) << c.kind.type;
  }
  // The DirectShow defaults, decoded.
  PrivateStructBytes record;
  InitPrivateStruct(record, 2, 0x201);
  const PrivateStructFields fields = PrivateStructFields::Decode(record);
  EXPECT_EQ(fields.settleMs, 50u);
  EXPECT_EQ(fields.precapture, 0u);
  EXPECT_EQ(fields.width, 320u);
  EXPECT_EQ(fields.height, 240u);
  EXPECT_EQ(fields.avgTimePerFrame, 333333u);
}

TEST(PrivateStruct, NormaliseKeepsVersion8AndRebuildsOlderVersionsForTheKind) {
  // Version 8 stays as it is, whatever kind is asked for.
  PrivateStructBytes v8;
  InitPrivateStruct(v8, 2, 0x201);
  WriteLeU32(v8, private_struct::kWidth, 640);
  v8[200] = 7;
  PrivateStructBytes copy = v8;
  EXPECT_EQ(NormalizePrivateStruct(&copy, 3, 0x301), &copy);
  EXPECT_EQ(copy, v8);

  // Version 7 kept the settle time and the precapture at offsets 4 and 8.
  PrivateStructBytes v7{};
  WriteLeU32(v7, 0, 7);
  WriteLeU32(v7, 4, 120);
  WriteLeU32(v7, 8, 3);
  v7[100] = 1;
  PrivateStructBytes vfw = v7;
  NormalizePrivateStruct(&vfw, 3, 0x301);
  PrivateStructFields f = PrivateStructFields::Decode(vfw);
  EXPECT_EQ(f.version, 8u);
  EXPECT_EQ(f.size, 256u);
  EXPECT_EQ(f.Kind(), kVfwPrivate);
  EXPECT_EQ(f.settleMs, 120u);
  EXPECT_EQ(f.precapture, 3u);
  EXPECT_TRUE(ZeroFrom(vfw, 32));

  PrivateStructBytes dshow = v7;
  NormalizePrivateStruct(&dshow, 2, 0x201);
  PrivateStructBytes expected;
  InitPrivateStruct(expected, 2, 0x201);
  EXPECT_EQ(dshow, expected);

  // Any other version (an invalidated record, a corrupt one) is initialised.
  PrivateStructBytes invalid = v8;
  InvalidatePrivateStructVersion(invalid);
  EXPECT_EQ(PrivateStructVersion(invalid), 0u);
  NormalizePrivateStruct(&invalid, 4, 2);
  InitPrivateStruct(expected, 4, 2);
  EXPECT_EQ(invalid, expected);
  WriteLeU32(invalid, 0, 0xFFFFFFFF);
  NormalizePrivateStruct(&invalid, 1, 0x101);
  InitPrivateStruct(expected, 1, 0x101);
  EXPECT_EQ(invalid, expected);

  EXPECT_EQ(NormalizePrivateStruct(nullptr, 2, 0x201), nullptr);
}

TEST(PrivateStruct, StoredBytesOfAnyLengthDecodeSafely) {
  const BYTE shortValue[] = {8, 0, 0, 0, 0, 1};
  const PrivateStructBytes padded = PrivateStructFromBytes(shortValue);
  EXPECT_EQ(PrivateStructVersion(padded), 8u);
  EXPECT_EQ(ReadLeU32(padded, 4), 256u);
  EXPECT_TRUE(ZeroFrom(padded, 6));

  std::vector<BYTE> longValue(300, 0x11);
  const PrivateStructBytes cut = PrivateStructFromBytes(longValue);
  EXPECT_EQ(cut[255], 0x11);

  // Fields past the end of a short value read as 0.
  const PrivateStructFields fields = PrivateStructFields::Decode(std::span(shortValue, 6));
  EXPECT_EQ(fields.size, 256u);
  EXPECT_EQ(fields.type, 0u);
  EXPECT_EQ(fields.avgTimePerFrame, 0u);
}

TEST(NetCamSourcePrivate, FieldsSitAtTheirOffsets) {
  NetCamSourcePrivate camera;
  camera.kind = 257;
  camera.cameraType = 3;
  camera.cameraSubtype = 9;
  camera.port = 8081;
  camera.host = "camera.local";
  camera.user = "viewer";
  camera.password = std::string(40, 'p');  // longer than its field: cut to 31
  camera.width = 0;
  camera.height = 480;
  const PrivateStructBytes bytes = camera.Encode();
  EXPECT_EQ(ReadLeU32(bytes, 0), 257u);
  EXPECT_EQ(ReadLeU32(bytes, 4), 3u);
  EXPECT_EQ(ReadLeU32(bytes, 8), 9u);
  EXPECT_EQ(ReadLeU32(bytes, 12), 8081u);
  EXPECT_EQ(ReadLeU32(bytes, 16), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[20])), "camera.local");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[148])), "viewer");
  EXPECT_EQ(bytes[180 + 30], 'p');
  EXPECT_EQ(bytes[180 + 31], 0);
  EXPECT_EQ(ReadLeU32(bytes, 216), 480u);
  EXPECT_TRUE(ZeroFrom(bytes, 220));

  const NetCamSourcePrivate back = NetCamSourcePrivate::Decode(bytes);
  EXPECT_TRUE(back.Usable());
  EXPECT_EQ(back.host, "camera.local");
  EXPECT_EQ(back.password, std::string(31, 'p'));
  EXPECT_EQ(back.PictureWidth(), 320u);   // 0 means 320
  EXPECT_EQ(back.PictureHeight(), 480u);

  // A host that fills its whole field without a zero stops at the field's end.
  PrivateStructBytes full{};
  WriteLeU32(full, 0, 258);
  for (std::size_t i = 20; i < 148; ++i) full[i] = 'h';
  const NetCamSourcePrivate unusable = NetCamSourcePrivate::Decode(full);
  EXPECT_FALSE(unusable.Usable());
  EXPECT_EQ(unusable.host, std::string(128, 'h'));
  EXPECT_EQ(unusable.user, "");
}

}  // namespace
