#pragma once
// A TIFF file is an EXIF block's own structure: its first directory holds the camera's
// words (make, model, date...) and points at the Exif and GPS directories. Between the two
// a directory is copied entry by entry, everything it points to laid out anew, so that
// neither side's offsets are trusted beyond the bytes they can be checked against.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vorlix {

// Reads n bytes at offset; false where they are not all there.
using TExifReader = std::function<bool(uint64_t offset, uint8_t* out, size_t n)>;

// The tags of a first directory that an EXIF block carries and a TIFF file keeps beside its
// own (description, make, model, orientation, software, date, artist, copyright, and the
// Exif and GPS directories).
bool IsExifFirstDirectoryTag(uint16_t tag);

// One directory of a source in byte order bigEndian, and which of its entries to take (all
// when keep is empty).
struct TExifDirectoryFrom {
    const TExifReader* Source = nullptr;
    uint64_t Offset = 0;
    std::function<bool(uint16_t tag)> Keep;
};

// The entries of the directories from (an earlier one's tag wins over a later one's), as one
// directory appended to out (whose first byte is offset 0, in the same byte order), with
// every value they point to and the Exif, GPS and interoperability directories they lead
// to laid out anew. Returns the new directory's offset; raises EBadMetadata for a directory
// that cannot be read or that leads back to itself.
uint32_t MergeExifDirectories(const std::vector<TExifDirectoryFrom>& from, bool bigEndian, std::vector<uint8_t>& out);

// An EXIF block (TIFF header on, in the file's byte order) of a TIFF file's first directory
// at offset: its EXIF tags, the Exif and GPS directories. Empty when it has none of them.
std::vector<uint8_t> ExifBlockOfTiff(const TExifReader& file, uint64_t firstDirectory, bool bigEndian);

}  // namespace vorlix
