#include "media/tags.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "media/tag_file.h"
#include "support/text.h"

namespace app_lib::media {

namespace {

// The format's main tag when the file has it, else the first other tag it holds.
const TagLib::Tag* choose_tag(TagLib::File* file) {
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
    if (mpeg->hasID3v2Tag()) return mpeg->ID3v2Tag();
    if (mpeg->hasAPETag()) return mpeg->APETag();
    if (mpeg->hasID3v1Tag()) return mpeg->ID3v1Tag();
    return nullptr;
  }
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    if (flac->hasXiphComment()) return flac->xiphComment();
    if (flac->hasID3v2Tag()) return flac->ID3v2Tag();
    if (flac->hasID3v1Tag()) return flac->ID3v1Tag();
    return nullptr;
  }
  if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    if (wav->hasID3v2Tag()) return wav->ID3v2Tag();
    if (wav->hasInfoTag()) return wav->InfoTag();
    return nullptr;
  }
  if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
    return aiff->hasID3v2Tag() ? aiff->tag() : nullptr;
  }
  if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
    return mp4->hasMP4Tag() ? mp4->tag() : nullptr;
  }
  if (auto* ogg = dynamic_cast<TagLib::Ogg::File*>(file)) {
    auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(ogg->tag());
    return comment && !comment->isEmpty() ? comment : nullptr;
  }
  const TagLib::Tag* tag = file->tag();
  return tag && !tag->isEmpty() ? tag : nullptr;
}

std::optional<std::string> text_of(const TagLib::String& s) {
  if (s.isEmpty()) return std::nullopt;
  return s.to8Bit(true);
}

// TagLib's Tag::properties is not virtual: ask the concrete tag for its item map.
TagLib::PropertyMap properties_of(const TagLib::Tag* tag) {
  if (auto* t = dynamic_cast<const TagLib::ID3v2::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::Ogg::XiphComment*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::MP4::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::APE::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::RIFF::Info::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::ID3v1::Tag*>(tag)) return t->properties();
  return tag->properties();
}

std::optional<std::string> first_property(const TagLib::PropertyMap& properties, const char* key) {
  auto it = properties.find(key);
  if (it == properties.end() || it->second.isEmpty()) return std::nullopt;
  return it->second.front().to8Bit(true);
}

std::optional<float> parse_tempo(std::string_view text) {
  text = support::trim_view(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0.0f;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

RawTags read_tags(const std::string& path) {
  RawTags tags;
  auto file = TagFile::open(path, TagFile::Access::Read);
  if (!file || !(*file)->valid()) return tags;
  const TagLib::Tag* tag = choose_tag((*file)->ref().file());
  if (!tag) return tags;

  const TagLib::PropertyMap properties = properties_of(tag);
  if (auto key = first_property(properties, "INITIALKEY")) {
    auto trimmed = support::trim_view(*key);
    if (!trimmed.empty()) tags.key = std::string(trimmed);
  }
  if (auto bpm = first_property(properties, "BPM")) tags.tempo = parse_tempo(*bpm);
  tags.title = text_of(tag->title());
  tags.artist = text_of(tag->artist());
  tags.album = text_of(tag->album());
  tags.genre = text_of(tag->genre());
  if (tag->year() != 0) tags.year = tag->year();
  return tags;
}

}  // namespace app_lib::media
