/*
 * Opens one FLAC file per call through TagLib, either to copy its tag values, length and front
 * cover into the caller's buffers, or to change one field and save. The buffers and the running
 * totals belong to the caller and carry over from file to file, so the totals are added to and not
 * reset here.
 */
#include "bench/taglib_reader.h"

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <cstring>

#include "core/tag_table.h"

bool ReadWithTaglib(const std::string& path, HostBuffers& buffers, ReadTotals& totals) {
  TagLib::FLAC::File file(path.c_str(), true, TagLib::AudioProperties::Average);
  if (!file.isValid()) return false;
  if (file.hasXiphComment()) {
    const TagLib::Ogg::FieldListMap& fields = file.xiphComment()->fieldListMap();
    // The fields behind the plug-in's text and number tags, in the table's order.
    for (const TagInfo& tag : KnownTags()) {
      const bool integer = tag.tagClass == TagClass::kInteger;
      if (tag.tagClass != TagClass::kText && !integer) continue;
      const auto found = fields.find(tag.name);
      if (found == fields.end() || found->second.isEmpty()) continue;
      // Only the first value of a field that occurs several times is copied and counted.
      const TagLib::String& value = found->second.front();
      if (value.isEmpty()) continue;
      if (integer) {
        bool ok = false;
        const int32_t number = value.toInt(&ok);
        // Text that does not parse as a number is skipped without counting; the file as a whole
        // still succeeds.
        if (!ok) continue;
        std::memcpy(buffers.text.data(), &number, sizeof number);
        totals.valueBytes += sizeof number;
      } else {
        const TagLib::ByteVector units = value.data(TagLib::String::UTF16LE);
        // The buffer grows but never shrinks, so its size says nothing about the current value's
        // length.
        if (units.size() > buffers.text.size()) buffers.text.resize(units.size());
        std::memcpy(buffers.text.data(), units.data(), units.size());
        totals.valueBytes += units.size();
      }
      ++totals.values;
    }
  }
  if (const TagLib::AudioProperties* properties = file.audioProperties()) {
    totals.durationMs += static_cast<uint64_t>(properties->lengthInMilliseconds());
  }
  for (TagLib::FLAC::Picture* picture : file.pictureList()) {
    if (picture->type() != TagLib::FLAC::Picture::FrontCover) continue;
    const TagLib::ByteVector data = picture->data();
    if (data.size() > buffers.cover.size()) buffers.cover.resize(data.size());
    std::memcpy(buffers.cover.data(), data.data(), data.size());
    ++totals.covers;
    totals.coverBytes += data.size();
    // A second front cover is ignored, so one file adds at most 1 to covers.
    break;
  }
  ++totals.files;
  return true;
}

bool SetWithTaglib(const std::string& path, const char* field, const std::string& value) {
  TagLib::FLAC::File file(path.c_str(), false);
  if (!file.isValid()) return false;
  // The first true creates a comment block if the file has none; the last one replaces the field's
  // existing values instead of adding another.
  file.xiphComment(true)->addField(field, TagLib::String(value, TagLib::String::UTF8), true);
  return file.save();
}
