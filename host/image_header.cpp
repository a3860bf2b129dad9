#include "host/image_header.h"

namespace {

uint32_t ByteAt(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

uint32_t BigEndian16(const std::string& bytes, size_t at) {
  return (ByteAt(bytes, at) << 8) | ByteAt(bytes, at + 1);
}

uint32_t BigEndian32(const std::string& bytes, size_t at) {
  return (BigEndian16(bytes, at) << 16) | BigEndian16(bytes, at + 2);
}

uint32_t LittleEndian16(const std::string& bytes, size_t at) {
  return ByteAt(bytes, at) | (ByteAt(bytes, at + 1) << 8);
}

// Signature, then the IHDR chunk: length, "IHDR", width and height.
bool ReadPng(const std::string& bytes, ImageHeader& out) {
  static const std::string signature("\x89PNG\r\n\x1a\n", 8);
  if (bytes.compare(0, 8, signature) != 0) return false;
  if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) return false;
  out = {"image/png", BigEndian32(bytes, 16), BigEndian32(bytes, 20), true};
  return true;
}

bool ReadGif(const std::string& bytes, ImageHeader& out) {
  if (bytes.compare(0, 6, "GIF87a") != 0 && bytes.compare(0, 6, "GIF89a") != 0) return false;
  if (bytes.size() < 10) return false;
  out = {"image/gif", LittleEndian16(bytes, 6), LittleEndian16(bytes, 8), true};
  return true;
}

// A start-of-frame marker: C0 to CF except DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameMarker(uint32_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the marker segments after SOI up to the first frame header, which holds the
// height and then the width.
bool ReadJpeg(const std::string& bytes, ImageHeader& out) {
  if (bytes.size() < 2 || ByteAt(bytes, 0) != 0xFF || ByteAt(bytes, 1) != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (ByteAt(bytes, at) != 0xFF) return false;
    const uint32_t marker = ByteAt(bytes, at + 1);
    if (marker == 0xFF) {  // fill byte before a marker
      ++at;
      continue;
    }
    const uint32_t length = BigEndian16(bytes, at + 2);
    if (IsFrameMarker(marker)) {
      if (length < 7 || at + 9 > bytes.size()) return false;
      out = {"image/jpeg", BigEndian16(bytes, at + 7), BigEndian16(bytes, at + 5), true};
      return true;
    }
    if (length < 2) return false;
    at += 2 + length;
  }
  return false;
}

// Recognised by signature alone, without a pixel size: the plug-in reads their headers
// and judges them itself.
bool ReadWebp(const std::string& bytes, ImageHeader& out) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WEBP") != 0) {
    return false;
  }
  out = {"image/webp", 0, 0, false};
  return true;
}

// The first box is "ftyp": its major brand, then (after the minor version) its compatible
// brands, as far as they lie inside both the box and the bytes.
bool ReadAvif(const std::string& bytes, ImageHeader& out) {
  if (bytes.size() < 12 || bytes.compare(4, 4, "ftyp") != 0) return false;
  uint64_t boxSize = BigEndian32(bytes, 0);
  size_t major = 8;
  if (boxSize == 1) {  // a 64-bit size follows the type
    if (bytes.size() < 16) return false;
    boxSize = (uint64_t{BigEndian32(bytes, 8)} << 32) | BigEndian32(bytes, 12);
    major = 16;
  }
  const size_t end =
      boxSize == 0 || boxSize > bytes.size() ? bytes.size() : static_cast<size_t>(boxSize);
  for (size_t at = major; at + 4 <= end; at += at == major ? 8 : 4) {
    if (bytes.compare(at, 4, "avif") == 0 || bytes.compare(at, 4, "avis") == 0) {
      out = {"image/avif", 0, 0, false};
      return true;
    }
  }
  return false;
}

}  // namespace

bool ReadImageHeader(const std::string& bytes, ImageHeader& out) {
  out = ImageHeader();
  return ReadPng(bytes, out) || ReadGif(bytes, out) || ReadJpeg(bytes, out) ||
         ReadWebp(bytes, out) || ReadAvif(bytes, out);
}
