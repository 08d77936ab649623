// The record files of "\tmp\": exact bytes written, the readers' fall-backs
// (the "\tmp\" file, the factory copy, the default record) and their codes.
#include "records_fixture.h"

#include <tqv/record_files.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <utility>

namespace recordtest {
namespace {

// The record files under test. Paths are relative to the fixture's root folder, and kFactory is
// joined with a bare file name such as "MID.bin" to place a factory copy.
constexpr char kMidFile[] = "tmp/MID.bin";
constexpr char kPidFile[] = "tmp/PID.bin";
constexpr char kCalibrationFile[] = "tmp/RemoteCalibration.bin";
constexpr char kVerdimarkBin[] = "tmp/Verdimark.bin";
constexpr char kFactory[] = "user/TQV_Pelmaris/Config/";

// The checksum runs over the first `length` bytes only. Callers pass the offset of the stored
// checksum as the length, so the stored value is never part of its own input.
uint32_t ZlibCrc(const Bytes& bytes, size_t length) {
  return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(length)));
}

// An identifier file as a peer writes it: marker, zeros, identifier, CRC.
Bytes IdentifierFile(const std::string& marker, uint32_t identifier) {
  // The marker fills 33 UTF-16 units, which is 66 bytes; two zero bytes bring the identifier to
  // offset 68 and the checksum to 72, 76 bytes in all.
  Bytes bytes = Concat({Utf16(marker, 33), Bytes(2, 0), Bytes(4, 0), Bytes(4, 0)});
  PutLe32(bytes, 68, identifier);
  // The checksum goes in last because it covers the identifier as well as the marker.
  PutLe32(bytes, 72, ZlibCrc(bytes, 72));
  return bytes;
}

// Gives the raw memory of a record, padding included, so that one comparison with a file's bytes
// checks layout, size and content together.
Bytes Image(const void* record, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(record);
  return Bytes(bytes, bytes + size);
}

using RecordFiles = RecordsTest;

// Neither the "\tmp\" file nor a factory copy exists here, so the reader has to build the default
// record, write it and hand it back in the same call.
TEST_F(RecordFiles, FirstReadOfTheMissionIdentifierWritesTheDefaultRecord) {
  IdentifierRecord record{};
  ASSERT_EQ(BinaryIdentifierDataDeserialize(IDENTIFIER_TYPE_MISSION, &record), RECORD_OK);

  // The checksum is spelled out as bytes (0xD1B4067D, lowest byte first), so this check does not
  // lean on the ZlibCrc helper that the other expected files use.
  const Bytes expected = Concat({Utf16("_.-^-._MISSION_IDENTIFIER_.-^-._", 33), {0x00, 0x00},
                                 {0x01, 0x00, 0x00, 0x00}, {0x7D, 0x06, 0xB4, 0xD1}});
  EXPECT_EQ(Read(kMidFile), expected);
  EXPECT_EQ(Image(&record, sizeof record), expected);
  EXPECT_EQ(record.identifier.Get(), 1u);

  // The program counter likewise, with its own marker.
  IdentifierRecord program{};
  ASSERT_EQ(BinaryIdentifierDataDeserialize(IDENTIFIER_TYPE_PROGRAM, &program), RECORD_OK);
  EXPECT_EQ(Read(kPidFile), IdentifierFile("_.-^-._PROGRAM_IDENTIFIER_.-^-._", 1));
}

// The factory copy holds 4711 while a default record would hold 1, so the identifier read back
// tells which source was used.
TEST_F(RecordFiles, AFactoryCopyIsCopiedInsteadOfTheDefault) {
  const Bytes factory = IdentifierFile("_.-^-._MISSION_IDENTIFIER_.-^-._", 4711);
  Write(std::string(kFactory) + "MID.bin", factory);
  IdentifierRecord record{};
  ASSERT_EQ(BinaryIdentifierDataDeserialize(IDENTIFIER_TYPE_MISSION, &record), RECORD_OK);
  EXPECT_EQ(record.identifier.Get(), 4711u);
  EXPECT_EQ(Read(kMidFile), factory);
  // The factory file must survive: it is copied, not moved, and can serve again when "\tmp\" is
  // emptied.
  EXPECT_TRUE(Exists(std::string(kFactory) + "MID.bin"));
}

// Both places hold a file with different identifiers. The one in "\tmp\" has to win (77, not 4711)
// and must keep its bytes.
TEST_F(RecordFiles, AnExistingTmpFileIsReadAsItIs) {
  const Bytes present = IdentifierFile("_.-^-._MISSION_IDENTIFIER_.-^-._", 77);
  Write(kMidFile, present);
  Write(std::string(kFactory) + "MID.bin", IdentifierFile("_.-^-._MISSION_IDENTIFIER_.-^-._", 4711));
  IdentifierRecord record{};
  ASSERT_EQ(BinaryIdentifierDataDeserialize(IDENTIFIER_TYPE_MISSION, &record), RECORD_OK);
  EXPECT_EQ(record.identifier.Get(), 77u);
  EXPECT_EQ(Read(kMidFile), present);
}

// Flips the lowest bit of one byte at a time. A CRC-32 detects every single-bit change, so marker,
// padding and values must all lead to the same error code.
TEST_F(RecordFiles, EveryFlippedByteBeforeTheChecksumIsReported) {
  const struct {
    const char* file;
    // Offset of the stored checksum, which is also the number of bytes it covers; the loop below
    // stops just before it.
    size_t crcOffset;
    // Each call reads into a fresh record, so nothing left by an earlier read can influence the
    // result.
    std::function<DWORD()> read;
  } rows[] = {
      {kMidFile, 72,
       [] {
         IdentifierRecord record{};
         return BinaryIdentifierDataDeserialize(IDENTIFIER_TYPE_MISSION, &record);
       }},
      {kVerdimarkBin, 104,
       [] {
         VerdimarkBFileRecord record{};
         return BinaryVerdimarkBInfoDataDeserialize(&record);
       }},
      {kCalibrationFile, 168,
       [] {
         RemoteCalibrationRecord record{};
         return BinaryRemoteCalibrationDataDeserialize(5, 9, 3, 9, &record);
       }},
  };
  // Good files first, written by the serializers.
  IdentifierRecord mission{};
  // The identifier and calibration markers are placed here by the caller. The Verdimark record
  // gets none, since its serializer puts the marker in itself.
  PlaceRecordMarker(mission.marker, kMissionIdentifierMarker);
  mission.identifier.Set(12);
  ASSERT_EQ(BinaryIdentifierDataSerialize(IDENTIFIER_TYPE_MISSION, &mission), RECORD_OK);
  VerdimarkBFileRecord verdimark{};
  verdimark.odometer.Set(1234.5);
  ASSERT_EQ(BinaryVerdimarkBInfoDataSerialize(&verdimark), RECORD_OK);
  RemoteCalibrationRecord calibration{};
  PlaceRecordMarker(calibration.marker, kRemoteCalibrationMarker);
  ASSERT_EQ(BinaryRemoteCalibrationDataSerialize(&calibration, 1, 1), RECORD_OK);

  for (const auto& row : rows) {
    const Bytes good = Read(row.file);
    // The untouched file has to read well first; otherwise the errors counted below would say
    // nothing about the flipped byte.
    ASSERT_EQ(row.read(), RECORD_OK) << row.file;
    for (size_t at = 0; at < row.crcOffset; ++at) {
      // Starts again from the good bytes each time, so exactly one bit differs from a valid file.
      Bytes flipped = good;
      flipped[at] ^= 0x01;
      Write(row.file, flipped);
      EXPECT_EQ(row.read(), RECORD_ERR_CRC) << row.file << " byte " << at;
    }
    Write(row.file, good);
  }
}

// One byte is missing from the end: 75 of 76 arrive. The reader must report the fault instead of
// falling back to a factory copy or the default.
TEST_F(RecordFiles, AShortFileIsAReadFaultAndTheRecordHoldsWhatWasRead) {
  Bytes bytes = IdentifierFile("_.-^-._MISSION_IDENTIFIER_.-^-._", 0x01020304);
  bytes.pop_back();
  Write(kMidFile, bytes);
  IdentifierRecord record{};
  // The fill pattern shows which bytes the reader touched: the first 75 must come from the file,
  // and the last must still be 0xEE.
  std::memset(&record, 0xEE, sizeof record);
  EXPECT_EQ(BinaryIdentifierDataDeserialize(IDENTIFIER_TYPE_MISSION, &record), RECORD_ERR_READ_FAULT);
  const Bytes image = Image(&record, sizeof record);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin()));
  EXPECT_EQ(image.back(), 0xEE);
  // Never replaced by the reader.
  EXPECT_EQ(Read(kMidFile), bytes);
}

// Neither 0 nor 3 is an accepted identifier type, and a null record is refused for each record
// kind, by writers and readers alike.
TEST_F(RecordFiles, BadArgumentsAnswer160AndWriteNothing) {
  IdentifierRecord record{};
  EXPECT_EQ(BinaryIdentifierDataSerialize(3, &record), RECORD_ERR_BAD_ARGUMENT);
  EXPECT_EQ(BinaryIdentifierDataSerialize(0, &record), RECORD_ERR_BAD_ARGUMENT);
  EXPECT_EQ(BinaryIdentifierDataSerialize(IDENTIFIER_TYPE_MISSION, nullptr), RECORD_ERR_BAD_ARGUMENT);
  EXPECT_EQ(BinaryIdentifierDataDeserialize(3, &record), RECORD_ERR_BAD_ARGUMENT);
  EXPECT_EQ(BinaryIdentifierDataDeserialize(IDENTIFIER_TYPE_PROGRAM, nullptr), RECORD_ERR_BAD_ARGUMENT);
  EXPECT_EQ(BinaryVerdimarkBInfoDataSerialize(nullptr), RECORD_ERR_BAD_ARGUMENT);
  EXPECT_EQ(BinaryVerdimarkBInfoDataDeserialize(nullptr), RECORD_ERR_BAD_ARGUMENT);
  EXPECT_EQ(BinaryRemoteCalibrationDataSerialize(nullptr, 1, 1), RECORD_ERR_BAD_ARGUMENT);
  EXPECT_EQ(BinaryRemoteCalibrationDataDeserialize(5, 9, 3, 9, nullptr), RECORD_ERR_BAD_ARGUMENT);
  // The readers create a missing file on first use, so an empty folder proves that they check
  // their arguments before that step.
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "tmp"));
}

// With a plain file in place of the folder no path below it can be opened. The arguments are valid
// here, so a caller gets the same code for a failed open as for a bad argument.
TEST_F(RecordFiles, AWriterThatCannotOpenItsFileAnswers160) {
  ReplaceFolderByFile("tmp");
  IdentifierRecord identifier{};
  VerdimarkBFileRecord verdimark{};
  RemoteCalibrationRecord calibration{};
  EXPECT_EQ(BinaryIdentifierDataSerialize(IDENTIFIER_TYPE_PROGRAM, &identifier), RECORD_ERR_BAD_ARGUMENT);
  EXPECT_EQ(BinaryVerdimarkBInfoDataSerialize(&verdimark), RECORD_ERR_BAD_ARGUMENT);
  EXPECT_EQ(BinaryRemoteCalibrationDataSerialize(&calibration, 0, 0), RECORD_ERR_BAD_ARGUMENT);
}

// The second argument lands at offset 88 and the third at 84. The record starts with 7 in
// `pending` to show that the arguments replace what the caller had set.
TEST_F(RecordFiles, CalibrationFlagsLandInTheFileAndInTheCallersRecord) {
  RemoteCalibrationRecord record{};
  PlaceRecordMarker(record.marker, kRemoteCalibrationMarker);
  record.pending.Set(7);
  record.block.words[0].Set(0xA5A5A5A5u);
  ASSERT_EQ(BinaryRemoteCalibrationDataSerialize(&record, 1, 0), RECORD_OK);
  const Bytes file = Read(kCalibrationFile);
  ASSERT_EQ(file.size(), 172u);
  EXPECT_EQ(GetLe32(file, 88), 1u);
  EXPECT_EQ(GetLe32(file, 84), 0u);
  EXPECT_EQ(GetLe32(file, 92), 0xA5A5A5A5u);
  EXPECT_EQ(GetLe32(file, 168), ZlibCrc(file, 168));
  // The writer completes the caller's own record, flags and checksum included, so its memory
  // equals the 172 bytes of the file.
  EXPECT_EQ(Image(&record, sizeof record), file);
}

TEST_F(RecordFiles, FirstReadOfTheCalibrationWritesTheVersionedDefault) {
  RemoteCalibrationRecord record{};
  ASSERT_EQ(BinaryRemoteCalibrationDataDeserialize(5, 9, 3, 9, &record), RECORD_OK);
  const Bytes file = Read(kCalibrationFile);
  // Marker 66 bytes, padding 2, version 16, flags 8, block 76 and checksum 4 make 172 bytes.
  Bytes expected = Concat({Utf16("_.-^-._REMOTE_CALIBRATION_.-^-._", 33), Bytes(2 + 16 + 8 + 76 + 4, 0)});
  // The four version arguments become little-endian words at offsets 68, 72, 76 and 80.
  for (uint32_t i = 0, version[] = {5, 9, 3, 9}; i < 4; ++i) PutLe32(expected, 68 + 4 * i, version[i]);
  // A literal checksum again, so the expected bytes do not depend on the helper.
  PutLe32(expected, 168, 0x33234872);
  EXPECT_EQ(file, expected);
  EXPECT_EQ(Image(&record, sizeof record), expected);
}

TEST_F(RecordFiles, VerdimarkWriterPlacesItsMarkerAndItsReaderHasNoFallBack) {
  VerdimarkBFileRecord record{};
  // Fills the marker with a wrong pattern, so the comparison below passes only if the writer
  // overwrites it.
  std::memset(record.marker, 0x41, sizeof record.marker);
  record.fuel.Set(-2.25);
  record.fuelValid.Set(1);
  ASSERT_EQ(BinaryVerdimarkBInfoDataSerialize(&record), RECORD_OK);
  const Bytes file = Read(kVerdimarkBin);
  ASSERT_EQ(file.size(), 112u);
  const Bytes marker = Utf16("_.-^-.__VERDIMARK_B_INFO__.-^-._", 33);
  EXPECT_TRUE(std::equal(marker.begin(), marker.end(), file.begin()));
  // The checksum sits at 104 and covers what precedes it; four more bytes follow it in the
  // 112-byte file.
  EXPECT_EQ(GetLe32(file, 104), ZlibCrc(file, 104));
  double fuel = 0;
  // Copied out bytewise because a byte buffer may not be read through a double pointer. The value
  // -2.25 is exact in binary, so plain equality is enough.
  std::memcpy(&fuel, file.data() + 88, 8);
  EXPECT_EQ(fuel, -2.25);

  VerdimarkBFileRecord back{};
  ASSERT_EQ(BinaryVerdimarkBInfoDataDeserialize(&back), RECORD_OK);
  EXPECT_EQ(back.fuel.Get(), -2.25);

  // Only a factory copy is left now. Unlike the other two readers, this one must neither use it
  // nor create a file.
  std::filesystem::remove(root_ / kVerdimarkBin);
  Write(std::string(kFactory) + "Verdimark.bin", file);
  EXPECT_EQ(BinaryVerdimarkBInfoDataDeserialize(&back), RECORD_ERR_CANNOT_OPEN);
  EXPECT_FALSE(Exists(kVerdimarkBin));
}

// A factory copy whose medium fails after its first 40 bytes; `onFailure`
// runs once when it does.
class FailingFactoryFile : public hu::DeviceFile {
 public:
  explicit FailingFactoryFile(std::function<void()> onFailure) : onFailure_(std::move(onFailure)) {}
  // Serves at most 40 bytes in total: a request for 76 gets 40, and the next call fails. It fails
  // instead of returning TRUE with 0 bytes, which would mean end of file and make the copy look
  // complete.
  BOOL Read(void* buffer, DWORD toRead, DWORD* read) override {
    *read = 0;
    if (served_ >= 40) {
      // The callback is taken out of the member before it runs, so a repeated read after the
      // failure cannot run it twice.
      if (onFailure_) std::exchange(onFailure_, nullptr)();
      // Set after the callback, so that file work done there cannot replace the code the copier
      // finds.
      SetLastError(ERROR_READ_FAULT);
      return FALSE;
    }
    const DWORD n = std::min<DWORD>(toRead, 40 - served_);
    std::memset(buffer, 0x5A, n);
    served_ += n;
    *read = n;
    return TRUE;
  }
  DWORD Served() const { return served_; }

 private:
  std::function<void()> onFailure_;
  DWORD served_ = 0;
};

// Puts the failing device in the place of the factory's MID.bin and keeps hold of it, so a test
// can ask how far the copy got.
class FailingCopy : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // `onFailure_` is read when the file is opened, not when the opener is registered, so a test
    // may set it any time before it calls the reader.
    hu::RegisterDeviceOpener(kFactoryPath, [this](std::wstring_view, DWORD, DWORD, DWORD, DWORD) {
      factory_ = std::make_shared<FailingFactoryFile>(onFailure_);
      return factory_;
    });
  }
  void TearDown() override {
    // The opener captures `this`, so it has to be gone before the fixture is destroyed.
    hu::UnregisterDeviceOpener(kFactoryPath);
    RecordsTest::TearDown();
  }

  static constexpr wchar_t kFactoryPath[] = L"\\user\\TQV_Pelmaris\\Config\\MID.bin";
  std::function<void()> onFailure_;
  std::shared_ptr<FailingFactoryFile> factory_;
};

TEST_F(FailingCopy, TheDefaultRecordIsBuiltInsteadOfAPartialCopy) {
  IdentifierRecord record{};
  EXPECT_EQ(BinaryIdentifierDataDeserialize(IDENTIFIER_TYPE_MISSION, &record), RECORD_OK);
  ASSERT_NE(factory_, nullptr);
  // Shows that the copy was really tried and broke off after 40 bytes. Without this check,
  // identifier 1 could just as well come from a factory file that was never opened.
  EXPECT_EQ(factory_->Served(), 40u);
  EXPECT_EQ(record.identifier.Get(), 1u);
  EXPECT_EQ(Read(kMidFile), IdentifierFile("_.-^-._MISSION_IDENTIFIER_.-^-._", 1));
}

TEST_F(FailingCopy, LeavesNoFileInTmpWhenTheDefaultCannotBeWrittenEither) {
  // When the medium fails, "\tmp\" is moved aside (with the copy's
  // temporary file, then out of its writer's reach) and a plain file takes
  // its place, so no default can be written.
  onFailure_ = [this] {
    std::filesystem::rename(root_ / "tmp", root_ / "tmp.aside");
    std::ofstream(root_ / "tmp") << "not a folder";
  };
  IdentifierRecord record{};
  // With both ways blocked the answer is the error of the copy, not that of the default record's
  // writer.
  EXPECT_EQ(BinaryIdentifierDataDeserialize(IDENTIFIER_TYPE_MISSION, &record), static_cast<DWORD>(ERROR_READ_FAULT));
  ASSERT_TRUE(std::filesystem::is_directory(root_ / "tmp.aside"));
  // The partial copy must not carry the final name even in the folder moved aside, or a later read
  // would take it for a complete record.
  EXPECT_FALSE(std::filesystem::exists(root_ / "tmp.aside/MID.bin"));
}

// A factory copy exists but "\tmp\" does not, so the copy and the default both fail at their
// destination.
TEST_F(RecordFiles, WhenNeitherCopyNorDefaultCanBeWrittenTheCopysErrorIsAnswered) {
  Write(std::string(kFactory) + "RemoteCalibration.bin", Bytes(172, 0));
  std::filesystem::remove_all(root_ / "tmp");
  RemoteCalibrationRecord record{};
  std::memset(&record, 0x33, sizeof record);
  EXPECT_EQ(BinaryRemoteCalibrationDataDeserialize(5, 9, 3, 9, &record), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // The caller's record must keep its fill pattern when no file could be produced.
  EXPECT_EQ(Image(&record, sizeof record), Bytes(172, 0x33));
}

}  // namespace
}  // namespace recordtest
